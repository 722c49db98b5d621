#pragma once

#include <QString>
#include <QStringList>

// The rows of the schedule list for a tab: tab 1 the week (each day's section followed by one
// empty row, so seven empty rows in all), tabs 2..8 one day's section. No channel name, no
// listing.
QStringList ScheduleRows(const QString& weekFolder, const QString& channelName, int tab);

// The row of the programme on air: below the first row that begins with `today` (a DateText),
// the first row r with r[0..5) <= now < next row[0..5), the row after the last counting as "".
// -1 when there is no date row for today or no row qualifies.
int FindOnAir(const QStringList& rows, const QString& today, const QString& now);
