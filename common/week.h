#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

// The week the guide shows and the date/time texts shared by listings and reminder records.

// "星期一" … "星期日" and the end mark "星期周" that closes Sunday's section.
const QStringList& DayNames();

// Today's day tab: Monday 2 … Sunday 8 (tab 1 is the week view).
int CurrentTabFor(QDate today);

// This week's Monday as the folder name, "yyyy-M-d" (2008-1-14).
QString WeekStartFor(QDate today);

// The date a WeekStart text names; invalid when it names none.
QDate WeekStartDate(const QString& weekStart);

// programDir + "/kvet/" + weekStart.
QString KvetFolder(const QString& programDir);
QString WeekFolderFor(const QString& programDir, const QString& weekStart);

// "YY/MM/DD" and "HH:MM", whatever the locale says.
QString DateText(QDate date);
QString TimeText(QTime time);

// The programme details of a week (an SQLite file inside the week folder, written with the week's
// listing files and swapped in with them). Hidden, so no channel's lookup ever finds it; never
// carried over from an old week, so a week never pairs with another week's details.
inline constexpr char kDetailsFileName[] = ".details.sqlite";
