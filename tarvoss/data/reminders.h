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

// The alarm check. Each check fires the entries due in the minutes since the previous check
// (the current one included), as far back as kCatchUpMinutes: minutes the guide could not check
// (the machine suspended, the process stopped, the clock stepped forward) are made up for once.
// Nothing ever fires twice: the check remembers what fired, so a second check in the same minute,
// or a minute met again after the clock went back, is silent for it. Equal entries are counted
// apart, so two equal entries fire twice in their first check and never again; an entry added
// later in the current minute still fires once. A minute already checked is not checked again
// for entries added since, so a reminder added for a time already past never fires.
class AlarmCheck {
public:
    static constexpr int kCatchUpMinutes = 60;

    // The guide starts: the first check covers `start`'s minute onwards. Without it the first
    // check covers only its own minute.
    void Begin(const QDateTime& start);

    // Entries fire `minutes` before the minute their record names (0: at that minute). What fired
    // stays fired when the lead changes, so a shorter lead never brings an entry back.
    void SetLead(int minutes) { m_lead = minutes; }

    // The start of the first minute no check has covered yet (`now` before any check or Begin):
    // every entry due before it has had its chance to fire.
    QDateTime CheckedUntil(const QDateTime& now) const;

    // The positions of the entries that fire now, in list order. `now` is read again for every
    // entry, as the time may pass into the next minute during a check.
    QList<int> Check(const QStringList& entries, const std::function<QDateTime()>& now);

private:
    struct Fired {
        int copies = 0;     // how many equal entries have fired
        qint64 minute = 0;  // the minute they were due in
    };
    bool m_begun = false;
    int m_lead = 0;
    qint64 m_checked = 0;  // the minute of the previous check (local clock)
    QHash<QString, Fired> m_fired;
};
