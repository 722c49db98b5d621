#include "data/schedule.h"

#include "data/listing.h"

QStringList ScheduleRows(const QString& weekFolder, const QString& channelName, int tab) {
    // No channel has no listing: the empty name would match the folder's first file, whichever
    // channel that is.
    if (tab != 1)
        return channelName.isEmpty() ? QStringList() : ViewTvList(weekFolder, channelName, tab - 2);
    // One lookup and one read serve all seven days.
    QStringList rows;
    const QString file = channelName.isEmpty() ? QString() : GetTvFileName(weekFolder, channelName);
    const QStringList lines = file.isEmpty() ? QStringList() : ReadListingLines(weekFolder + u'/' + file);
    for (int d = 0; d < 7; ++d) {
        rows += DaySection(lines, d);
        rows.append(QString());
    }
    return rows;
}

int FindOnAir(const QStringList& rows, const QString& today, const QString& now) {
    int dateRow = -1;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).left(8) == today) {
            dateRow = i;
            break;
        }
    }
    if (dateRow < 0)
        return -1;
    for (int r = dateRow + 1; r < rows.size(); ++r) {
        const QString start = rows.at(r).left(5);
        const QString next = r + 1 < rows.size() ? rows.at(r + 1).left(5) : QString();
        if (start <= now && next > now)
            return r;
    }
    return -1;
}
