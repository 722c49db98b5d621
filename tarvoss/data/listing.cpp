#include "listing.h"

#include "cp936.h"
#include "week.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
    listing.m_starts.reserve(listing.m_names.size());
    for (const QString& name : listing.m_names) {
        listing.m_starts.append(listing.m_joined.size());
        listing.m_joined += name;
        listing.m_joined += QChar(0);
    }
    return listing;
}

QString WeekListing::Find(const QString& channelName) const {
    const QString lookup = LookupText(channelName);
    if (lookup.contains(QChar(0)))  // in no file name, and would match across two of them
        return QString();
    const qsizetype at = m_joined.indexOf(lookup, 0, Qt::CaseSensitive);
    if (at < 0 || m_names.isEmpty())
        return QString();
    // The name the first occurrence lies in: the last one that begins at or before it.
    const auto it = std::upper_bound(m_starts.cbegin(), m_starts.cend(), at);
    return m_names.at(std::distance(m_starts.cbegin(), it) - 1);
}

QString GetTvFileName(const QString& weekFolder, const QString& channelName) {
    return WeekListing::Read(weekFolder).Find(channelName);
}

QByteArray ReadListingBytes(const QString& path) {
#ifdef Q_OS_UNIX
    // Straight system calls: a search reads a thousand files. Non-blocking, and ordinary files
    // only, so that a pipe or device in the week folder can never hold the window up.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    QByteArray bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        bytes.resize(qsizetype(qMin<qint64>(st.st_size, kMaxListingBytes)));
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        bytes.truncate(done);  // a file that shrank while we read it
    }
    ::close(fd);
    return bytes;
#else
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    // read(n) would reserve n bytes up front: ask only for what the file holds.
    const qint64 size = file.size();
    return size > 0 ? file.read(qMin(size, kMaxListingBytes)) : file.read(kMaxListingBytes);
#endif
}

QString ReadListingText(const QString& path) { return cp936::Decode(ReadListingBytes(path)); }

QStringList ReadListingLines(const QString& path) {
    const QString text = ReadListingText(path);
    QStringList lines;
    ForEachLine(text, [&lines](QStringView line) { lines.append(line.toString()); });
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
