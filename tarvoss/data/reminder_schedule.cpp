/*
 * Works out from the date and start time written in each record which reminders are due, past or
 * missed. Due times are compared by whole minute through MinuteOf. While the guide runs,
 * ReminderSchedule::Check joins the entries its AlarmCheck reports with the queued snoozes. For
 * the time between two runs, LastExitText and ParseLastExit carry the end of one run to the next,
 * MissedReminders picks the records that fell due, and the digest functions word them.
 */
#include "data/reminder_schedule.h"

#include "common/settings.h"

#include <algorithm>

namespace {
// Counts calendar minutes from the date and clock fields, so 23:50 to 00:10 the next day is 20.
// Both times of a comparison must be in the same zone.
qint64 MinuteOf(const QDateTime& t) {
    return t.date().toJulianDay() * 1440 + t.time().hour() * 60 + t.time().minute();
}

// A whole number in lo..hi, else `def`.
int ReadRange(const QString& path, const char* key, int lo, int hi, int def) {
    const std::optional<int> n =
        ToWholeNumber(ReadSetting(QLatin1String(kReminderSection), QLatin1String(key), QString::number(def), path));
    // A value out of range gives the default and is not clamped: a lead of 2000 reads as 0, not
    // 1440.
    return n && *n >= lo && *n <= hi ? *n : def;
}

bool Digits(QStringView s) {
    // Takes ASCII digits only. An empty view passes, so ReminderStart checks the lengths first.
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}
}  // namespace

ReminderOptions ReadReminderOptions(const QString& settingsPath) {
    ReminderOptions o;
    o.leadMinutes = ReadRange(settingsPath, kRemindLeadKey, 0, kMaxRemindLead, 0);
    o.kind = ReminderKind(ReadRange(settingsPath, kRemindKindKey, 0, 2, 0));
    o.snoozeMinutes = ReadRange(settingsPath, kSnoozeMinutesKey, 1, kMaxSnoozeMinutes, kDefaultSnoozeMinutes);
    return o;
}

std::optional<QDateTime> ReminderStart(const QString& record, const QDateTime& near) {
    const QStringList f = record.split(u',');
    if (f.size() < 2)
        return std::nullopt;
    // The alarm compares "YY/MM/DD" and "HH:MM" exactly, so only what it could match has a start.
    const QString& d = f.at(0);
    const QStringView t = QStringView(f.at(1)).left(5);
    if (d.size() != 8 || d.at(2) != u'/' || d.at(5) != u'/' || !Digits(QStringView(d).mid(0, 2)) ||
        !Digits(QStringView(d).mid(3, 2)) || !Digits(QStringView(d).mid(6, 2)))
        return std::nullopt;
    if (t.size() != 5 || t.at(2) != u':' || !Digits(t.left(2)) || !Digits(t.mid(3, 2)))
        return std::nullopt;
    const int yy = d.left(2).toInt();
    const int nearYear = near.isValid() ? near.date().year() : 2000;
    int year = (nearYear / 100) * 100 + yy;
    // Near 2026, "99" first becomes 2099, 73 years ahead, and so 1999. Near 1999, "01" becomes
    // 1901, 98 years back, and so 2001.
    if (year - nearYear > 50)
        year -= 100;
    else if (nearYear - year > 50)
        year += 100;
    const QDate date(year, d.mid(3, 2).toInt(), d.mid(6, 2).toInt());
    const QTime time(t.left(2).toInt(), t.mid(3, 2).toInt());
    // Digits alone let month 13 or hour 25 through; this is where they are turned down.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

std::optional<int> MinutesToStart(const QString& record, const QDateTime& now) {
    const std::optional<QDateTime> start = ReminderStart(record, now);
    if (!start || !now.isValid())
        return std::nullopt;
    // Holds the result to about 694 days either way before it is narrowed to int. The sign, which
    // ReminderPast goes by, is kept.
    return int(std::clamp<qint64>(MinuteOf(*start) - MinuteOf(now), -1000000, 1000000));
}

QString StartsInText(int minutesToStart) {
    return minutesToStart > 0 ? QStringLiteral("%1 分钟后开始").arg(minutesToStart) : QString();
}

bool ReminderPast(const QString& record, const QDateTime& now) {
    const std::optional<int> m = MinutesToStart(record, now);
    return m && *m < 0;
}

QList<int> PastReminders(const QStringList& entries, const QDateTime& now) {
    QList<int> past;
    for (int i = 0; i < entries.size(); ++i) {
        if (ReminderPast(entries.at(i), now))
            past.append(i);
    }
    return past;
}

QList<int> MissedReminders(const QStringList& entries, const QDateTime& lastExit, const QDateTime& start,
                           int leadMinutes) {
    QList<int> missed;
    if (!lastExit.isValid() || !start.isValid())
        return missed;
    const qint64 to = MinuteOf(start);  // the start's own minute is the first check's
    const qint64 from = std::max(MinuteOf(lastExit), to - kMissedHours * 60);
    // Nothing is missed when the guide comes back within the same minute, or when the clock now
    // reads earlier than the last exit.
    if (from >= to)
        return missed;
    for (int i = 0; i < entries.size(); ++i) {
        const std::optional<QDateTime> s = ReminderStart(entries.at(i), start);
        if (!s)
            continue;
        const qint64 due = MinuteOf(*s) - leadMinutes;
        // With an exit at 19:50, a start at 20:00 and a lead of 10, a 20:05 programme (due 19:55)
        // was missed. A 20:10 one is due at 20:00 and is left to the first check.
        if (due >= from && due < to)
            missed.append(i);
    }
    return missed;
}

QString MissedTitle(int count) {
    return QStringLiteral("你错过了 %1 个提醒").arg(count);
}

QString MissedBody(const QStringList& records) {
    QStringList lines;
    for (const QString& r : records) {
        const QStringList f = r.split(u',');
        QString line = f.value(0) + u' ' + f.value(1);
        if (f.size() >= 3 && !f.at(2).isEmpty())
            line += QStringLiteral(" (") + f.at(2) + u')';
        lines << line;
    }
    return lines.join(u'\n');
}

QString MissedPopupText(const QStringList& records) {
    constexpr qsizetype kRoom = 3;  // record lines below the title that the pop-up's label holds
    // The closing count needs a line too: three records are all shown, while five give two lines
    // and "还有 3 个".
    const qsizetype shown = records.size() <= kRoom ? records.size() : kRoom - 1;
    QStringList lines = {MissedTitle(int(records.size())), QString()};
    for (qsizetype i = 0; i < shown; ++i) {
        const QStringList f = records.at(i).split(u',');
        const QString date = f.value(0).size() == 8 ? f.value(0).mid(3) : f.value(0);
        lines << date + u' ' + f.value(1);
    }
    if (shown < records.size())
        lines << QStringLiteral("…… 还有 %1 个").arg(records.size() - shown);
    return lines.join(QStringLiteral("\r\n"));
}

QString LastExitText(const QDateTime& t) {
    // With the zone's offset, as the key says: a local time alone reads differently once the
    // clocks have changed (daylight saving, a journey).
    const QDateTime local = t.toLocalTime();
    // Qt::ISODate writes no offset for a plain local time, so the time is first given its offset
    // explicitly.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

std::optional<QDateTime> ParseLastExit(const QString& text) {
    const QDateTime t = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    if (!t.isValid())
        return std::nullopt;
    // MinuteOf reads the clock fields as they stand, so the stored time must be local again before
    // MissedReminders compares it.
    return t.toLocalTime();
}

void ReminderSchedule::SetLead(int minutes) {
    // Lead() and the alarm must hold the same clamped value, or the lead reported would differ
    // from the one applied.
    m_lead = std::clamp(minutes, 0, kMaxRemindLead);
    m_alarm.SetLead(m_lead);
}

QList<DueReminder> ReminderSchedule::Check(const QStringList& entries, const std::function<QDateTime()>& now) {
    QList<DueReminder> due;
    // The clock is read afresh for each entry after the alarm's check, so the minutes shown go by
    // the time at that point.
    for (const int i : m_alarm.Check(entries, now))
        due.append({entries.at(i), i, MinutesToStart(entries.at(i), now())});
    const QDateTime t = now();
    // The earliest first; equal times keep the order they were asked for.
    std::stable_sort(m_snoozes.begin(), m_snoozes.end(),
                     [](const Snoozed& a, const Snoozed& b) { return a.due < b.due; });
    // Compared by minute: a snooze for 20:05:40 comes at a check at 20:05:02. Taking it off the
    // list makes it come once, and an invalid clock leaves the list waiting.
    while (t.isValid() && !m_snoozes.isEmpty() && MinuteOf(m_snoozes.first().due) <= MinuteOf(t)) {
        const Snoozed s = m_snoozes.takeFirst();
        due.append({s.record, -1, MinutesToStart(s.record, t)});
    }
    return due;
}

void ReminderSchedule::Snooze(const QString& record, const QDateTime& now, int minutes) {
    // An unreadable clock gives the snooze the next check's time rather than losing it.
    if (!now.isValid()) {
        // Year 1 sorts ahead of real snoozes and is already past for the next check that has a
        // valid clock.
        m_snoozes.append({record, QDateTime(QDate(1, 1, 1), QTime(0, 0))});
        return;
    }
    m_snoozes.append({record, now.addSecs(qint64(minutes > 0 ? minutes : kDefaultSnoozeMinutes) * 60)});
}
