#include "data/listing.h"

#include "common/cp936.h"
#include "common/week.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

QString LookupText(const QString& channelName) {
    if (channelName.size() >= 6 && channelName.startsWith(QLatin1String("cctv-"))) {
        const char16_t sixth = channelName[5].unicode();
        if (sixth >= 47 && sixth <= 58)
            return channelName.mid(5);
    }
    return channelName;
}

namespace {

// A text's code units, compared as the names are sorted (inline, and without allocating).
std::u16string_view Units(QStringView s) {
    return {reinterpret_cast<const char16_t*>(s.data()), size_t(s.size())};
}

}  // namespace

#ifdef Q_OS_UNIX
namespace {

// A reading of the open `folder`: the entries that QDir::Files lists (ordinary files, also
// through a link; not hidden ones), at a tenth of its cost, which start-up pays for a thousand
// files.
WeekListing ListedThrough(const ListingFolder& folder) {
    const int folderFd = folder.Fd();
    if (folderFd < 0)
        return WeekListing();
    const int fd = ::dup(folderFd);  // the stream owns its own
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return WeekListing();
    }
    QStringList names;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        bool file = e->d_type == DT_REG;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st {};
            file = ::fstatat(folderFd, e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        if (file)
            names.append(QFile::decodeName(e->d_name));
    }
    ::closedir(dir);
    return WeekListing::FromNames(std::move(names));
}

}  // namespace
#endif

WeekListing WeekListing::Read(const QString& weekFolder) {
    if (weekFolder.isEmpty())
        return WeekListing();
#ifdef Q_OS_UNIX
    return ListedThrough(ListingFolder(weekFolder));
#else
    QDir dir(weekFolder);
    if (!dir.exists())
        return WeekListing();
    return FromNames(dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted));
#endif
}

WeekListing WeekListing::FromNames(QStringList names) {
    WeekListing listing;
    listing.m_names = std::move(names);
    // Plain code-unit order: the same on every locale, and "1" before "10".
    std::sort(listing.m_names.begin(), listing.m_names.end(),
              [](const QString& a, const QString& b) { return Units(a) < Units(b); });
    listing.m_fileNameAt.reserve(size_t(listing.m_names.size()));
    for (const QString& name : listing.m_names) {
        listing.m_fileNameAt.push_back(listing.m_fileNames.size());
        listing.m_fileNames.append(QFile::encodeName(name)).append('\0');
    }
    listing.m_found = std::make_shared<Found>();
    return listing;
}

// Which names hold each pair of neighbouring code units (and each single unit): the names that
// hold a text are among those that hold its rarest pair. Built in one pass over the names, so a
// fresh reading of a large week costs about as much as listing it, not a sort of its suffixes.
struct WeekListing::Index {
    // Key: a unit pair (first << 16 | second), or 1 << 32 | unit for a single unit. Value: the
    // names holding it, in ascending order, each once.
    QHash<quint64, std::vector<qint32>> postings;

    explicit Index(const QStringList& names);
    static quint64 Pair(char16_t a, char16_t b) { return quint64(a) << 16 | b; }
    static quint64 Single(char16_t a) { return quint64(1) << 32 | a; }
};

struct WeekListing::Found {
    QMutex mutex;                  // a snapshot may be shared between threads
    QHash<QString, qsizetype> at;  // -1: no file
    // Walking the names costs their length; building the index costs a few times that, and pays
    // once a reading has been asked about as many names.
    static constexpr int kWalksBeforeIndex = 8;
    static constexpr qsizetype kIndexAheadFrom = 512;  // names in a kept reading
    int walks = 0;
    std::unique_ptr<const Index> index;  // set once, under the mutex; never changed after
};

WeekListing::Index::Index(const QStringList& names) {
    const auto add = [this](quint64 key, qint32 name) {
        std::vector<qint32>& list = postings[key];
        if (list.empty() || list.back() != name)
            list.push_back(name);
    };
    for (qint32 i = 0; i < qint32(names.size()); ++i) {
        const QString& name = names.at(i);
        const char16_t* p = reinterpret_cast<const char16_t*>(name.constData());
        for (qsizetype k = 0; k < name.size(); ++k) {
            add(Single(p[k]), i);
            if (k + 1 < name.size())
                add(Pair(p[k], p[k + 1]), i);
        }
    }
}

qsizetype WeekListing::FirstContaining(QStringView text) const {
    for (qsizetype i = 0; i < m_names.size(); ++i)
        if (m_names.at(i).contains(text))
            return i;
    return -1;
}

qsizetype WeekListing::FirstContaining(const Index& index, QStringView text) const {
    if (text.isEmpty())
        return m_names.isEmpty() ? -1 : 0;
    const char16_t* t = reinterpret_cast<const char16_t*>(text.data());
    const std::vector<qint32>* rarest = nullptr;
    const auto consider = [&](quint64 key) {
        const auto it = index.postings.constFind(key);
        if (it == index.postings.cend())
            return false;  // no name holds this part of the text
        if (!rarest || it->size() < rarest->size())
            rarest = &*it;
        return true;
    };
    if (text.size() == 1) {
        if (!consider(Index::Single(t[0])))
            return -1;
    } else {
        for (qsizetype k = 0; k + 1 < text.size(); ++k)
            if (!consider(Index::Pair(t[k], t[k + 1])))
                return -1;
    }
    for (const qint32 name : *rarest)
        if (text.size() <= 2 || m_names.at(name).contains(text))
            return name;
    return -1;
}

qsizetype WeekListing::ExactlyNamed(QStringView text) const {
    if (text.isEmpty())
        return -1;  // ".txt" would be hidden, "" is no name: the rule's first file stands
    // The names are in code-unit order: the one that is `text` + `suffix`, by binary search.
    const std::u16string_view t = Units(text);
    const auto named = [this, t](std::u16string_view suffix) -> qsizetype {
        const auto less = [t, suffix](const QString& name) {
            const std::u16string_view n = Units(name);
            const size_t head = std::min(n.size(), t.size());
            if (const int c = n.substr(0, head).compare(t.substr(0, head)))
                return c < 0;
            if (n.size() < t.size())
                return true;
            return n.substr(t.size()) < suffix;
        };
        const auto it = std::partition_point(m_names.cbegin(), m_names.cend(), less);
        if (it == m_names.cend())
            return -1;
        const std::u16string_view n = Units(*it);
        return n.size() == t.size() + suffix.size() && n.substr(0, t.size()) == t && n.substr(t.size()) == suffix
                   ? qsizetype(it - m_names.cbegin())
                   : -1;
    };
    const qsizetype withSuffix = named(u".txt");
    return withSuffix >= 0 ? withSuffix : named(u"");
}

QString WeekListing::Find(const QString& channelName) const {
    const qsizetype at = FindIndex(channelName);
    return at < 0 ? QString() : m_names.at(at);
}

qsizetype WeekListing::FindIndex(const QString& channelName) const {
    const QString lookup = LookupText(channelName);
    if (lookup.contains(QChar(0)))
        return -1;  // NUL: in no file name
    // A file named after the text itself wins over one that merely holds it (2.txt, not 12.txt);
    // then one named after the whole channel name, as an XMLTV import names its files
    // (cctv-1.txt for cctv-1, not 11.txt). Found in logarithmic time, so not kept.
    if (const qsizetype exact = ExactlyNamed(lookup); exact >= 0)
        return exact;
    if (lookup.size() != channelName.size())
        if (const qsizetype exact = ExactlyNamed(channelName); exact >= 0)
            return exact;
    const Index* index = nullptr;
    if (m_found) {
        QMutexLocker lock(&m_found->mutex);
        const auto it = m_found->at.constFind(channelName);
        if (it != m_found->at.cend())
            return *it;
        if (!m_found->index && ++m_found->walks > Found::kWalksBeforeIndex)
            m_found->index = std::make_unique<const Index>(m_names);
        index = m_found->index.get();
    }
    const qsizetype at = index ? FirstContaining(*index, lookup) : FirstContaining(lookup);
    if (m_found) {
        QMutexLocker lock(&m_found->mutex);
        // Names come from the channel list; a caller asking for endless others starts afresh.
        if (m_found->at.size() >= 65536)
            m_found->at.clear();
        m_found->at.insert(channelName, at);
    }
    return at;
}

namespace {

#ifdef Q_OS_UNIX
// What tells a folder's listing changed: another folder at that path, or a new modification time.
struct FolderStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime {};
    struct timespec ctime {};
    off_t size = 0;
    bool operator==(const FolderStamp& o) const {
        return dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec && size == o.size;
    }
};

std::optional<FolderStamp> StampOf(const QString& folder) {
    struct stat st {};
    if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FolderStamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim, st.st_size};
}

// A folder changed this recently may change again without its time moving on (timestamps are
// coarser than the clock, two seconds on some file systems): its listing is not kept.
bool SettledBefore(const FolderStamp& stamp, const struct timespec& listedAt) {
    return stamp.mtime.tv_sec + 2 < listedAt.tv_sec;
}
#endif

}  // namespace

std::shared_ptr<const WeekListing> WeekListing::Snapshot(const QString& weekFolder) {
#ifdef Q_OS_UNIX
    static QMutex mutex;
    static QString keptFolder;
    static FolderStamp keptStamp;
    static std::shared_ptr<const WeekListing> kept;
    QMutexLocker lock(&mutex);
    const auto before = StampOf(weekFolder);
    if (kept && before && keptFolder == weekFolder && *before == keptStamp)
        return kept;
    struct timespec listedAt {};
    ::clock_gettime(CLOCK_REALTIME, &listedAt);
    // Listed through the folder it then holds open, so both are the same folder.
    auto folder = std::make_shared<const ListingFolder>(weekFolder);
    WeekListing reading = ListedThrough(*folder);
    const auto after = StampOf(weekFolder);
    if (!before || !after || !(*before == *after) || !SettledBefore(*after, listedAt)) {
        kept.reset();
        return std::make_shared<const WeekListing>(std::move(reading));
    }
    // And the folder at the path now.
    struct stat st {};
    if (folder->Fd() >= 0 && ::fstat(folder->Fd(), &st) == 0 && st.st_dev == after->dev && st.st_ino == after->ino)
        reading.m_folder = std::move(folder);
    keptFolder = weekFolder;
    keptStamp = *after;
    // A large week's name index is built at once on a thread of its own, so the first search
    // after start-up or after a new week finds it ready instead of building it.
    if (reading.m_names.size() >= Found::kIndexAheadFrom) {
        std::thread([found = reading.m_found, names = reading.m_names] {
            QMutexLocker building(&found->mutex);
            if (!found->index)
                found->index = std::make_unique<const Index>(names);
        }).detach();
    }
    kept = std::make_shared<const WeekListing>(std::move(reading));
    return kept;
#else
    return std::make_shared<const WeekListing>(Read(weekFolder));
#endif
}

QString GetTvFileName(const QString& weekFolder, const QString& channelName) {
    return WeekListing::Snapshot(weekFolder)->Find(channelName);
}

#ifdef Q_OS_UNIX
namespace {

// Reads the open file `fd` into `bytes` and closes it; false when it is no ordinary file.
bool ReadOpenFile(int fd, QByteArray& bytes) {
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular) {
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
        bytes.resize(done);  // a file that shrank while we read it
    }
    ::close(fd);
    return regular;
}

}  // namespace
#endif

bool ReadListingBytesInto(const QString& path, QByteArray& bytes) {
    bytes.resize(0);  // keeps the room it has, for the next file
#ifdef Q_OS_UNIX
    // Straight system calls: a search reads a thousand files. Non-blocking, and ordinary files
    // only, so that a pipe or device in the week folder can never hold the window up.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    return fd >= 0 && ReadOpenFile(fd, bytes);
#else
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    // read(n) would reserve n bytes up front: ask only for what the file holds.
    const qint64 size = file.size();
    bytes = size > 0 ? file.read(qMin(size, kMaxListingBytes)) : file.read(kMaxListingBytes);
    return true;
#endif
}

ListingFolder::ListingFolder(const QString& weekFolder) : m_folder(weekFolder) {
#ifdef Q_OS_UNIX
    // Opened once: each file is then found from here, not by walking the whole path again.
    if (!weekFolder.isEmpty())
        m_fd = ::open(QFile::encodeName(weekFolder).constData(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
#endif
}

ListingFolder::~ListingFolder() {
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

bool ListingFolder::Read(const char* fileName, QByteArray& bytes) const {
    bytes.resize(0);
#ifdef Q_OS_UNIX
    // A name with a "/" would reach outside the folder (a listing's names never hold one).
    if (m_fd < 0 || !*fileName || std::strchr(fileName, '/'))
        return false;
    const int fd = ::openat(m_fd, fileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    return fd >= 0 && ReadOpenFile(fd, bytes);
#else
    return ReadListingBytesInto(m_folder + u'/' + QFile::decodeName(fileName), bytes);
#endif
}

QByteArray ReadListingBytes(const QString& path) {
    QByteArray bytes;
    ReadListingBytesInto(path, bytes);
    return bytes;
}

QString ReadListingText(const QString& path) {
    return cp936::Decode(ReadListingBytes(path));
}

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
