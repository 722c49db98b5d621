#include "reminders.h"

#include "week.h"

bool IsProgrammeLine(const QString& line) { return line.size() >= 3 && line.at(2) == u':'; }

int TxWeek(const QStringList& rows, int row) {
    int empty = 0;
    for (int i = 0; i <= row; ++i) {
        if (i >= rows.size() || rows.at(i).isEmpty())
            ++empty;
    }
    return static_cast<qint16>(empty);
}

QString ReminderDate(const QString& weekStart, int offset) {
    const QDate monday = WeekStartDate(weekStart);
    return monday.isValid() ? DateText(monday.addDays(offset)) : QString();
}

QString MakeReminderRecord(const QString& date, const QString& line, const QString& channelName, int channel) {
    return date + u',' + line + u',' + channelName + u',' + QString::number(channel);
}

bool ReminderDue(const QString& record, const QDateTime& now) {
    const QStringList fields = record.split(u',');
    if (fields.size() < 2)
        return false;
    return fields.at(0) == DateText(now.date()) && fields.at(1).left(5) == TimeText(now.time());
}

QList<int> AlarmCheck::Check(const QStringList& entries, const std::function<QDateTime()>& now) {
    QList<int> due;
    QHash<QString, int> seen;  // copies of each entry met in this check so far
    for (int i = 0; i < entries.size(); ++i) {
        const QString& entry = entries.at(i);
        const QDateTime t = now();
        if (!ReminderDue(entry, t))
            continue;
        const QString minute = DateText(t.date()) + u' ' + TimeText(t.time());
        if (minute != m_minute) {
            m_minute = minute;
            m_fired.clear();
            seen.clear();
        }
        const int copy = ++seen[entry];
        int& fired = m_fired[entry];
        if (copy <= fired)
            continue;
        fired = copy;
        due.append(i);
    }
    return due;
}
