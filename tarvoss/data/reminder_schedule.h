#pragma once

#include "data/reminder_keys.h"
#include "data/reminders.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// When reminders come: the lead time, snoozes, the reminders missed while the guide was not
// running, and which ones are past. Records are never changed; everything is worked out from
// their date and start time.

// The options of section "system" (reminder_keys.h), each read as its key says.
struct ReminderOptions {
    int leadMinutes = 0;
    ReminderKind kind = ReminderKind::Both;
    int snoozeMinutes = kDefaultSnoozeMinutes;
};
ReminderOptions ReadReminderOptions(const QString& settingsPath);

// The programme's start a record names: field 1 "YY/MM/DD" (the century nearest `near`), field 2
// beginning with "HH:MM". Nothing for a record the alarm could never fire.
std::optional<QDateTime> ReminderStart(const QString& record, const QDateTime& near);

// Whole minutes from `now`'s minute to the start's; nothing for a record without a start.
std::optional<int> MinutesToStart(const QString& record, const QDateTime& now);

// "N 分钟后开始" for a start still ahead, "" otherwise.
QString StartsInText(int minutesToStart);

// The record's programme has started before `now`'s minute: drawn dimmed, and taken by
// "清除过期提醒". A record without a readable start is never past: nothing removes it unasked.
bool ReminderPast(const QString& record, const QDateTime& now);

// The positions of the past entries, in list order.
QList<int> PastReminders(const QStringList& entries, const QDateTime& now);

// The entries (by position, in list order) whose reminder (start less `leadMinutes`) fell in the
// minutes from `lastExit`'s up to, not including, `start`'s, and no further back than
// kMissedHours: the ones due while the guide was not running.
inline constexpr int kMissedHours = 24;
QList<int> MissedReminders(const QStringList& entries, const QDateTime& lastExit, const QDateTime& start,
                           int leadMinutes);

// "你错过了 N 个提醒", and the digest's lines: one per missed record, "YY/MM/DD 节目行 (电视台)".
QString MissedTitle(int count);
QString MissedBody(const QStringList& records);
// The digest as the small pop-up holds it (lines end in CR LF, as its messages do): the title,
// an empty line, then "MM/DD 节目行" for up to three records, or for two and "…… 还有 N 个".
QString MissedPopupText(const QStringList& records);

// config.ini's lastexit value for `t`, and back; an unreadable value reads as nothing.
QString LastExitText(const QDateTime& t);
std::optional<QDateTime> ParseLastExit(const QString& text);

// One reminder that comes now.
struct DueReminder {
    QString record;
    int position = -1;  // in the entries checked; -1 for a snooze
    std::optional<int> minutesToStart;
};

// The alarm check with the lead time and snoozes on top: the entries keep the once-per-minute
// guarantee of AlarmCheck; a snooze comes once, at the first check at or after its time.
class ReminderSchedule {
public:
    void SetLead(int minutes);
    int Lead() const { return m_lead; }

    // The guide starts; reminders due before `start`'s minute are the digest's, not the check's.
    void Begin(const QDateTime& start) { m_alarm.Begin(start); }

    // Entries due now (in list order), then the snoozes due (in the order they fell due).
    QList<DueReminder> Check(const QStringList& entries, const std::function<QDateTime()>& now);

    // The record again `minutes` after `now` (kDefaultSnoozeMinutes when not positive).
    void Snooze(const QString& record, const QDateTime& now, int minutes);
    int PendingSnoozes() const { return int(m_snoozes.size()); }

    // What to keep as lastexit when the guide ends at `now`: the first minute no check covered,
    // so the next start's digest takes up exactly where the checks stopped.
    QDateTime HandledUntil(const QDateTime& now) const { return m_alarm.CheckedUntil(now); }

private:
    struct Snoozed {
        QString record;
        QDateTime due;
    };
    AlarmCheck m_alarm;
    int m_lead = 0;
    QList<Snoozed> m_snoozes;
};
