/*
 * Maps a date to its day tab and its week's folder, and writes dates and times with fixed digits.
 * WeekStartFor builds on CurrentTabFor, and WeekStartDate reads its text back.
 */
#include "common/week.h"

#include <QDir>

const QStringList& DayNames() {
    static const QStringList names = {
        QStringLiteral("星期一"), QStringLiteral("星期二"), QStringLiteral("星期三"), QStringLiteral("星期四"),
        QStringLiteral("星期五"), QStringLiteral("星期六"), QStringLiteral("星期日"), QStringLiteral("星期周"),
    };
    return names;
}

int CurrentTabFor(QDate today) {
    return today.dayOfWeek() + 1;
}

QString WeekStartFor(QDate today) {
    // Tab minus 2 is the days since Monday: Wednesday 2008-1-16 has tab 4, so it goes back 2 days
    // to 2008-1-14; Sunday goes back 6.
    const QDate monday = today.addDays(-(CurrentTabFor(today) - 2));
    // Month and day stay unpadded, matching the "yyyy-M-d" that WeekStartDate parses.
    return QStringLiteral("%1-%2-%3").arg(monday.year()).arg(monday.month()).arg(monday.day());
}

QDate WeekStartDate(const QString& weekStart) {
    return QDate::fromString(weekStart, QStringLiteral("yyyy-M-d"));
}

QString KvetFolder(const QString& programDir) {
    return programDir + QStringLiteral("/kvet");
}

QString WeekFolderFor(const QString& programDir, const QString& weekStart) {
    return KvetFolder(programDir) + u'/' + weekStart;
}

QString DateText(QDate date) {
    return QStringLiteral("%1/%2/%3")
        .arg(date.year() % 100, 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString TimeText(QTime time) {
    return QStringLiteral("%1:%2")
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}
