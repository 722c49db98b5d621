#include "listing.h"

#include "cp936.h"
#include "week.h"

#include <QDir>
#include <QFile>

#include <algorithm>

QString LookupText(const QString& channelName) {
    if (channelName.size() >= 6 && channelName.startsWith(QLatin1String("cctv-"))) {
        const char16_t sixth = channelName[5].unicode();
        if (sixth >= 47 && sixth <= 58)
            return channelName.mid(5);
    }
    return channelName;
}

WeekListing WeekListing::Read(const QString& weekFolder) {
    WeekListing listing;
    QDir dir(weekFolder);
    if (weekFolder.isEmpty() || !dir.exists())
        return listing;
    listing.m_names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    // Plain code-unit order: the same on every locale, and "1" before "10".
    std::sort(listing.m_names.begin(), listing.m_names.end());
    return listing;
}

QString WeekListing::Find(const QString& channelName) const {
    const QString lookup = LookupText(channelName);
    for (const QString& name : m_names)
        if (name.contains(lookup, Qt::CaseSensitive))
            return name;
    return QString();
}

QString GetTvFileName(const QString& weekFolder, const QString& channelName) {
    return WeekListing::Read(weekFolder).Find(channelName);
}

QStringList ReadListingLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.read(kMaxListingBytes);
    const QString text = cp936::Decode(bytes);
    QStringList lines;
    const qsizetype n = text.size();
    const QChar* p = text.constData();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && p[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

bool IsBlankLine(QStringView line) {
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c == u' '; });
}

QStringList DaySection(const QStringList& lines, int day) {
    QStringList out;
    if (day < 0 || day > 6)
        return out;
    const QString& begin = DayNames().at(day);
    const QString& end = DayNames().at(day + 1);
    bool inSection = false;
    for (const QString& line : lines) {
        if (IsBlankLine(line))
            continue;
        if (!inSection) {
            if (line.contains(begin)) {
                inSection = true;
                out.append(line);
            }
            continue;
        }
        if (line.contains(end))
            break;
        out.append(line);
    }
    return out;
}

QStringList ViewTvList(const QString& weekFolder, const QString& channelName, int day) {
    const QString file = GetTvFileName(weekFolder, channelName);
    if (file.isEmpty())
        return {};
    return DaySection(ReadListingLines(weekFolder + u'/' + file), day);
}
