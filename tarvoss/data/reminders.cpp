#include "data/reminders.h"

#include "common/week.h"

#include <algorithm>

bool IsProgrammeLine(const QString& line) {
    return line.size() >= 3 && line.at(2) == u':';
}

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

namespace {
// Minutes counted on the local wall clock, which is what reminder records name.
qint64 MinuteOf(const QDateTime& t) {
    return t.date().toJulianDay() * 1440 + t.time().hour() * 60 + t.time().minute();
}

// The "date,HH:MM" a record due in `minute` begins with.
QString MinuteKey(qint64 minute) {
    const QDate day = QDate::fromJulianDay(minute / 1440);
    const int inDay = int(minute % 1440);
    return DateText(day) + u',' + TimeText(QTime(inDay / 60, inDay % 60));
}

// How long what fired is remembered: long enough that the clock set back by up to a day
// does not fire it again.
constexpr qint64 kRememberMinutes = 24 * 60;
}  // namespace

void AlarmCheck::Begin(const QDateTime& start) {
    m_begun = true;
    m_checked = MinuteOf(start) - 1;
}

QDateTime AlarmCheck::CheckedUntil(const QDateTime& now) const {
    if (!m_begun)
        return now;
    const qint64 next = m_checked + 1;
    const int inDay = int(next % 1440);
    return QDateTime(QDate::fromJulianDay(next / 1440), QTime(inDay / 60, inDay % 60));
}

QList<int> AlarmCheck::Check(const QStringList& entries, const std::function<QDateTime()>& now) {
    QList<int> due;
    QHash<QString, int> seen;       // copies of each entry met in this check so far
    QHash<QString, qint64> window;  // "date,HH:MM" of every minute this check covers
    qint64 from = 0, to = 0;
    bool first = true;
    const auto cover = [&](const QDateTime& t) {
        const qint64 m = MinuteOf(t);
        if (first) {
            first = false;
            // After the previous check's minute, back to kCatchUpMinutes ago; only this minute
            // at the first check, a second check in the same minute or a clock set back.
            from = m_begun && m_checked < m ? std::max(m_checked + 1, m - kCatchUpMinutes) : m;
            to = from - 1;
        }
        for (; to < m; ++to)
            window.insert(MinuteKey(to + 1 + m_lead), to + 1);
    };
    if (entries.isEmpty())
        cover(now());  // the minutes are checked all the same: an entry added later for them is past
    for (int i = 0; i < entries.size(); ++i) {
        const QString& entry = entries.at(i);
        cover(now());
        const QStringList fields = entry.split(u',');
        if (fields.size() < 2)
            continue;
        const auto minute = window.constFind(fields.at(0) + u',' + fields.at(1).left(5));
        if (minute == window.cend())
            continue;
        const int copy = ++seen[entry];
        Fired& fired = m_fired[entry];
        if (copy <= fired.copies)
            continue;
        fired.copies = copy;
        fired.minute = *minute;
        due.append(i);
    }
    if (!first) {
        m_begun = true;
        m_checked = to;
        for (auto it = m_fired.begin(); it != m_fired.end();)
            it = it->minute < from - kRememberMinutes || it->minute > to + kRememberMinutes ? m_fired.erase(it) : ++it;
    }
    return due;
}
