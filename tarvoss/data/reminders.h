#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Reminder records: "date,schedule line,channel name,channel index", no quoting. Readers split at
// every ",", so a comma inside the line or the name shifts the later fields.

// A schedule line that can become a reminder: it begins with its start time "HH:MM".
bool IsProgrammeLine(const QString& line);

// The week view's day offset of `row`: the empty rows from row 0 through `row`, both included.
// Rows past the end count as empty, as an unreadable row does.
int TxWeek(const QStringList& rows, int row);

// The DateText of the day `weekStart` names plus `offset` days; "" when weekStart names no date.
QString ReminderDate(const QString& weekStart, int offset);

// date + "," + line + "," + channelName + "," + channel.
QString MakeReminderRecord(const QString& date, const QString& line, const QString& channelName, int channel);

// Field 1 equals today's DateText and field 2 begins with the current TimeText. A record with
// fewer than two fields never is.
bool ReminderDue(const QString& record, const QDateTime& now);

// The alarm check with its memory of the minute: a reminder fires once in its minute however
// often the check runs in it. Equal entries are counted apart, so two equal entries fire twice
// in their first check and never again in that minute; an entry added later in the minute
// still fires once.
class AlarmCheck {
public:
    // The positions of the entries that fire now, in list order. `now` is read again for every
    // entry, as the time may pass into the next minute during a check.
    QList<int> Check(const QStringList& entries, const std::function<QDateTime()>& now);

private:
    QString m_minute;             // DateText + " " + TimeText of the minute remembered
    QHash<QString, int> m_fired;  // how many copies of each entry have fired in that minute
};
