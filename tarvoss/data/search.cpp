#include "search.h"

#include "channels.h"
#include "listing.h"

void SearchLines(const QStringList& lines, const QString& tvs, int tv, const std::function<QString()>& channelName,
                 QStringList& out) {
    QString date;
    QString tail;  // "," + name + "," + index, made at the first match
    bool named = false;
    for (const QString& raw : lines) {
        const QString line = TrimSpaces(raw);
        if (line.isEmpty())
            continue;
        if (line.size() >= 3 && line[2] == u'/') {
            date = line.left(8);
            continue;
        }
        if (!line.contains(tvs))
            continue;
        if (!named) {
            tail = u',' + channelName() + u',' + QString::number(tv);
            named = true;
        }
        out.append(date + u',' + line + tail);
    }
}

void SearchChannel(const WeekListing& listing, const QString& weekFolder, const QString& tvname, int tv,
                   const QString& tvs, const std::function<QString()>& channelName, QStringList& out) {
    const QString file = listing.Find(TrimSpaces(tvname));
    if (file.isEmpty())
        return;
    SearchLines(ReadListingLines(weekFolder + u'/' + file), tvs, tv, channelName, out);
}

QString ResultText(const QStringList& records) {
    QString text;
    for (const QString& r : records)
        text += QStringLiteral("\r\n") + r;
    return text;
}
