#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// The reminders as an iCalendar file (RFC 5545): one VEVENT per reminder that names a start,
// with the channel as its location, its end where the channel's listing tells it, and an alarm
// at the lead time. Times are written in UTC, converted from the machine's local time as the
// alarm reads the records.

// The end of the record's programme: the start of the next programme of its channel's listing
// in the week folder of the record's date (the next day's first when it is the day's last).
// Nothing when the listing does not tell.
std::optional<QDateTime> ProgrammeEnd(const QString& programDir, const QString& record, const QDateTime& start);

// The calendar for `records`; records without a readable start are left out and counted in
// `skipped`. `stamp` is every event's DTSTAMP.
QByteArray RemindersIcs(const QStringList& records, const QString& programDir, int leadMinutes, const QDateTime& stamp,
                        int* skipped = nullptr);

// A TEXT value escaped (backslash, ";", ",", line breaks; other control characters become blanks).
QString IcsEscape(const QString& text);
// One content line as UTF-8, folded at 75 octets (never inside a character), ending in CR LF.
QByteArray IcsFold(const QString& line);

// Writes the calendar to `file` ("-": standard output), replacing it whole; false with `error`
// set when it could not be written.
bool WriteIcsFile(const QString& file, const QStringList& records, const QString& programDir, int leadMinutes,
                  QString* error = nullptr);

// `tarvoss --export-ics FILE`: the reminders config.ini holds, with its lead time. 0 when
// written, 1 when not (one line on standard error says why).
int ExportIcsMain(const QString& programDir, const QString& file);
