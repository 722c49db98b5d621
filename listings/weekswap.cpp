#include "listings/weekswap.h"

#include "common/durable.h"
#include "common/week.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace listings {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// Every writer of the weeks of one data folder (the updater, weekpack, the leftover removal) takes
// this lock in the data folder for its swap, so no two swaps and no removal ever overlap.
constexpr char kWeeksLockName[] = ".weeks.lock";
int g_lockWaitMs = 10000;

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void reset(int fd) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// What an entry is and where it is mounted. A bind mount has the device of its source, so only
// the mount id tells it from the folder it sits in.
struct Entry {
    mode_t mode = 0;
    qint64 size = 0;
    dev_t dev = 0;
    quint64 mount = 0;
    bool haveMount = false;
};

bool Inspect(int dirFd, const char* name, Entry& e) {
    struct statx sx {};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
    if (::statx(dirFd, name, flags, STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MNT_ID, &sx) != 0)
        return false;
    e.mode = sx.stx_mode;
    e.size = qint64(sx.stx_size);
    e.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    e.haveMount = (sx.stx_mask & STATX_MNT_ID) != 0;
    e.mount = sx.stx_mnt_id;
    return true;
}

// Whether `child` is something mounted on the folder `parent` is in (a mount point).
bool OtherMount(const Entry& parent, const Entry& child) {
    return child.dev != parent.dev || (parent.haveMount && child.haveMount && child.mount != parent.mount);
}

// The names in an open folder, "." and ".." left out.
bool ListNames(int dirFd, std::vector<std::string>& names) {
    const int copy = ::dup(dirFd);
    if (copy < 0)
        return false;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return false;
    }
    ::rewinddir(dir);
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    const int err = errno;
    ::closedir(dir);
    errno = err;
    return err == 0;
}

// Removes `name` in `dirFd` and everything below it, never following a link and never going
// into or deleting through something mounted there. Folders of ours that are read-only are made
// writable on the way, so a read-only old week still goes.
bool RemoveTree(int dirFd, const char* name, const Entry& parent) {
    Entry e;
    if (!Inspect(dirFd, name, e))
        return errno == ENOENT;
    if (OtherMount(parent, e))
        return false;  // not ours to empty
    if (!S_ISDIR(e.mode))
        return ::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT;
    Fd sub(::openat(dirFd, name, kDirFlags | O_NOFOLLOW));
    if (sub.get() < 0 && errno == EACCES && ::fchmodat(dirFd, name, (e.mode & 07777) | 0700, 0) == 0)
        sub.reset(::openat(dirFd, name, kDirFlags | O_NOFOLLOW));
    if (sub.get() < 0)
        return false;
    struct stat st {};
    if ((e.mode & 0300) != 0300 && ::fstat(sub.get(), &st) == 0 && st.st_uid == ::geteuid())
        ::fchmod(sub.get(), (e.mode & 07777) | 0700);
    std::vector<std::string> names;
    if (!ListNames(sub.get(), names))
        return false;
    bool ok = true;
    for (const std::string& n : names)
        ok = RemoveTree(sub.get(), n.c_str(), e) && ok;
    return (::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && ok;
}

bool RemoveTree(int dirFd, const char* name) {
    Entry parent;
    return Inspect(dirFd, "", parent) && RemoveTree(dirFd, name, parent);
}

bool CopyFile(int fromDir, int toDir, const char* name, mode_t mode) {
    Fd in(::openat(fromDir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0)
        return false;
    Fd out(::openat(toDir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777));
    if (out.get() < 0)
        return false;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return durable::Sync(out.get());
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.get(), buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
    }
}

// What went wrong while carrying over: the entry (relative to the week) and the system's error.
struct CarryError {
    std::string path;
    int err = 0;
};

bool CarryFailed(CarryError& error, const std::string& path, int err) {
    error.path = path;
    error.err = err ? err : EIO;
    return false;
}

// Recreates old entry `name` in the staging folder: a hard link for a file (a copy where the file
// system will not link), the same link for a link, the same tree for a folder. Something mounted
// inside the week is never carried over: the swap fails instead, so its source is never touched.
bool CarryOver(int fromDir, int toDir, const char* name, const Entry& from, const Entry& e, const std::string& path,
               CarryError& error) {
    if (OtherMount(from, e))
        return CarryFailed(error, path, EXDEV);
    if (S_ISREG(e.mode)) {
        if (::linkat(fromDir, name, toDir, name, 0) == 0 || CopyFile(fromDir, toDir, name, e.mode))
            return true;
        return CarryFailed(error, path, errno);
    }
    if (S_ISLNK(e.mode)) {
        std::vector<char> target(size_t(e.size > 0 ? e.size : 255) + 2);
        const ssize_t n = ::readlinkat(fromDir, name, target.data(), target.size() - 1);
        if (n < 0 || size_t(n) >= target.size() - 1)
            return CarryFailed(error, path, n < 0 ? errno : ENAMETOOLONG);
        target[size_t(n)] = '\0';
        return ::symlinkat(target.data(), toDir, name) == 0 || CarryFailed(error, path, errno);
    }
    if (!S_ISDIR(e.mode))
        return true;  // pipes, sockets and devices hold no listings: they are not carried over
    // Made writable for the carrying and given its own rights at the end, so a read-only
    // sub-folder comes along too.
    if (::mkdirat(toDir, name, 0700) != 0)
        return CarryFailed(error, path, errno);
    Fd sub(::openat(fromDir, name, kDirFlags | O_NOFOLLOW));
    Fd to(::openat(toDir, name, kDirFlags | O_NOFOLLOW));
    std::vector<std::string> names;
    if (sub.get() < 0 || to.get() < 0 || !ListNames(sub.get(), names))
        return CarryFailed(error, path, errno);
    for (const std::string& n : names) {
        Entry child;
        if (!Inspect(sub.get(), n.c_str(), child))
            return CarryFailed(error, path + '/' + n, errno);
        if (!CarryOver(sub.get(), to.get(), n.c_str(), e, child, path + '/' + n, error))
            return false;
    }
    if (!durable::Sync(to.get()) || ::fchmod(to.get(), e.mode & 07777) != 0)
        return CarryFailed(error, path, errno);
    return true;
}

// The old week's programme details belong to the old week's listings: a new week has its own or
// none (a week from an archive), never the old one's. SQLite's side files go with the file.
bool IsDetailsFile(const std::string& name) {
    return name.rfind(kDetailsFileName, 0) == 0;
}

QByteArray RandomSuffix() {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray s(6, 'x');
    for (char& c : s)
        c = kChars[QRandomGenerator::global()->bounded(int(sizeof kChars - 1))];
    return s;
}

// Our own kinds of folder: ".<week>.stage-XXXXXX" (a staging folder, or after a swap the old week
// on its way out), ".<week>.aside-XXXXXX" (an old week moved aside) and ".<week>.unzip-XXXXXX"
// (staging of the extraction's earlier form).
const QRegularExpression& LeftoverName() {
    static const QRegularExpression re(QStringLiteral("^\\.(.+)\\.(stage|aside|unzip)-[A-Za-z0-9]{6}$"));
    return re;
}

bool g_noExchange = false;

}  // namespace

void SetExchangeUnavailableForTests(bool unavailable) {
    g_noExchange = unavailable;
}

void SetSwapLockWaitForTests(int ms) {
    g_lockWaitMs = ms;
}

WeekSwap::WeekSwap(const QString& weekFolder) {
    if (weekFolder.isEmpty() || QDir::isRelativePath(weekFolder)) {
        Fail(EINVAL, QStringLiteral("Not an absolute folder: ") + weekFolder);
        return;
    }
    m_week = QDir::cleanPath(weekFolder);
    const QFileInfo info(m_week);
    m_weekName = QFile::encodeName(info.fileName());
    if (m_weekName.isEmpty() || m_weekName == "." || m_weekName == "..") {
        Fail(EINVAL, QStringLiteral("Not a week folder: ") + m_week);
        return;
    }
    m_parent = info.absolutePath();
    m_parentFd = ::open(QFile::encodeName(m_parent).constData(), kDirFlags);
    if (m_parentFd < 0) {
        Fail(errno, QStringLiteral("Cannot open the folder ") + m_parent);
        return;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = '.' + m_weekName + ".stage-" + RandomSuffix();
        if (::mkdirat(m_parentFd, name.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            Fail(errno, QStringLiteral("Cannot create a folder in ") + m_parent);
            return;
        }
        const int fd = ::openat(m_parentFd, name.constData(), kDirFlags | O_NOFOLLOW);
        struct stat st;
        // Locked at once; a leftover removal that got in first leaves an unlinked folder behind.
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
            m_stageFd = fd;
            m_stageName = name;
            m_staging = m_parent + u'/' + QFile::decodeName(name);
            return;
        }
        if (fd >= 0)
            ::close(fd);
    }
    Fail(EEXIST, QStringLiteral("Cannot create a staging folder in ") + m_parent);
}

WeekSwap::~WeekSwap() {
    if (m_stageFd >= 0) {
        if (!m_swapped)
            RemoveTree(m_parentFd, m_stageName.constData());
        ::close(m_stageFd);
    }
    if (m_parentFd >= 0)
        ::close(m_parentFd);
}

bool WeekSwap::Fail(int err, const QString& what) {
    m_errno = err ? err : EIO;
    m_error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(m_errno));
    return false;
}

bool WeekSwap::SwapIn() {
    if (!IsValid() || m_swapped)
        return Fail(EINVAL, QStringLiteral("No staging folder to swap in"));
    durable::PausePoint("swap:before-lock");
    durable::FileLock lock;
    if (!lock.Acquire(m_parentFd, kWeeksLockName, g_lockWaitMs))
        return Fail(lock.ErrorNumber(),
                    lock.ErrorNumber() == EWOULDBLOCK
                        ? QStringLiteral("The week folder is being changed by another program: ") + m_week
                        : QStringLiteral("Cannot lock the weeks of ") + m_parent);
    durable::PausePoint("swap:locked");
    // The folder we hold open must still be the one the path names, or the week we would replace
    // is not the one a reader finds.
    struct stat held {
    }, named{};
    if (::fstat(m_parentFd, &held) != 0 || ::stat(QFile::encodeName(m_parent).constData(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino)
        return Fail(ESTALE, QStringLiteral("The folder was moved during the update: ") + m_parent);

    // The old week is opened only now, under the lock: whatever an earlier swap put in place is
    // what is carried over and replaced.
    Fd old(::openat(m_parentFd, m_weekName.constData(), kDirFlags));
    if (old.get() < 0 && errno != ENOENT)
        return Fail(errno, QStringLiteral("Cannot open the week folder ") + m_week);
    mode_t mode = 0755;
    std::vector<std::string> staged;
    if (!ListNames(m_stageFd, staged))
        return Fail(errno, QStringLiteral("Cannot list ") + m_staging);
    if (old.get() >= 0 && !CarryOverOldWeek(old.get(), mode))
        return false;
    if (!MakeStagingDurable(staged, mode))
        return false;
    durable::PausePoint("swap:staged");
    return old.get() < 0 ? MoveIn() : Replace(old.get());
}

// Completes the staging folder with the old week's entries it does not hold itself.
bool WeekSwap::CarryOverOldWeek(int oldFd, mode_t& mode) {
    Entry week;
    if (!Inspect(oldFd, "", week))
        return Fail(errno, QStringLiteral("Cannot read ") + m_week);
    mode = week.mode & 07777;
    std::vector<std::string> names;
    if (!ListNames(oldFd, names))
        return Fail(errno, QStringLiteral("Cannot list ") + m_week);
    for (const std::string& n : names) {
        const QString shown = m_week + u'/' + QFile::decodeName(n.c_str());
        if (IsDetailsFile(n))
            continue;
        Entry oldEntry;
        if (!Inspect(oldFd, n.c_str(), oldEntry))
            return Fail(errno, QStringLiteral("Cannot read ") + shown);
        struct stat staged;
        if (::fstatat(m_stageFd, n.c_str(), &staged, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(oldEntry.mode))
                return Fail(EISDIR, QStringLiteral("A folder is in the way: ") + shown);
            if (OtherMount(week, oldEntry))
                return Fail(EXDEV, QStringLiteral("Something is mounted at ") + shown);
            continue;  // the new week's own file replaces it
        }
        CarryError error;
        if (!CarryOver(oldFd, m_stageFd, n.c_str(), week, oldEntry, n, error)) {
            const QString at = m_week + u'/' + QFile::decodeName(error.path.c_str());
            if (error.err == EXDEV)
                return Fail(EXDEV, QStringLiteral("Something is mounted at ") + at);
            return Fail(error.err, QStringLiteral("Cannot carry over ") + at);
        }
    }
    return true;
}

// The new week's own files, then the staging folder itself, are on disk before any rename: a
// power cut after the swap never finds a new week of empty files.
bool WeekSwap::MakeStagingDurable(const std::vector<std::string>& staged, mode_t mode) {
    for (const std::string& n : staged) {
        struct stat st;
        if (::fstatat(m_stageFd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        Fd file(::openat(m_stageFd, n.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (file.get() < 0 || !durable::Sync(file.get()))
            return Fail(errno, QStringLiteral("Cannot write ") + m_staging + u'/' + QFile::decodeName(n.c_str()));
    }
    if (::fchmod(m_stageFd, mode) != 0)
        return Fail(errno, QStringLiteral("Cannot set the rights of ") + m_staging);
    if (!durable::Sync(m_stageFd))
        return Fail(errno, QStringLiteral("Cannot write ") + m_staging);
    return true;
}

// A rename is on disk only once the folder that holds the names is.
void WeekSwap::SyncParent() {
    durable::Sync(m_parentFd);
}

bool WeekSwap::MoveIn() {
    const char* week = m_weekName.constData();
    const char* stage = m_stageName.constData();
    if (::renameat2(m_parentFd, stage, m_parentFd, week, RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            return Fail(errno, QStringLiteral("Cannot move the new week to ") + m_week);
        if (::renameat(m_parentFd, stage, m_parentFd, week) != 0)
            return Fail(errno, QStringLiteral("Cannot move the new week to ") + m_week);
    }
    m_swapped = true;
    SyncParent();
    return true;
}

bool WeekSwap::Replace(int oldFd) {
    const char* week = m_weekName.constData();
    const char* stage = m_stageName.constData();
    // Under the lock only a hand outside the programs can have moved the week meanwhile.
    struct stat held {
    }, named{};
    if (::fstat(oldFd, &held) != 0 || ::fstatat(m_parentFd, week, &named, 0) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino)
        return Fail(ESTALE, QStringLiteral("The week folder was replaced during the update: ") + m_week);
    const int exchanged =
        g_noExchange ? (errno = EINVAL, -1) : ::renameat2(m_parentFd, stage, m_parentFd, week, RENAME_EXCHANGE);
    if (exchanged == 0) {
        m_swapped = true;
        SyncParent();
        durable::PausePoint("swap:exchanged");
        RemoveTree(m_parentFd, stage);  // the old week now; a crash here leaves it for the next run
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return Fail(errno, QStringLiteral("Cannot swap in the new week at ") + m_week);
    return ReplaceAside();
}

// No exchange on this file system: the old week goes aside, the new one in. A crash between the
// two leaves the old week aside, and the next leftover removal puts it back.
bool WeekSwap::ReplaceAside() {
    const char* week = m_weekName.constData();
    const char* stage = m_stageName.constData();
    QByteArray aside;
    for (int attempt = 0; attempt < 100 && aside.isEmpty(); ++attempt) {
        const QByteArray name = '.' + m_weekName + ".aside-" + RandomSuffix();
        struct stat st;
        if (::fstatat(m_parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            aside = name;
    }
    if (aside.isEmpty() || ::renameat(m_parentFd, week, m_parentFd, aside.constData()) != 0)
        return Fail(errno, QStringLiteral("Cannot move the old week aside: ") + m_week);
    durable::PausePoint("swap:aside");
    if (::renameat(m_parentFd, stage, m_parentFd, week) != 0) {
        const int err = errno;
        ::renameat(m_parentFd, aside.constData(), m_parentFd, week);
        return Fail(err, QStringLiteral("Cannot move the new week to ") + m_week);
    }
    m_swapped = true;
    SyncParent();
    RemoveTree(m_parentFd, aside.constData());
    return true;
}

int RemoveLeftoverStaging(const QString& dataFolder) {
    if (dataFolder.isEmpty() || QDir::isRelativePath(dataFolder))
        return 0;
    Fd data(::open(QFile::encodeName(dataFolder).constData(), kDirFlags));
    if (data.get() < 0)
        return 0;
    // Never beside a live swap: an old week it set aside would look like a crash's.
    durable::FileLock lock;
    if (!lock.Acquire(data.get(), kWeeksLockName, g_lockWaitMs))
        return 0;
    std::vector<std::string> names;
    if (!ListNames(data.get(), names))
        return 0;
    int count = 0;
    for (const std::string& n : names) {
        const QRegularExpressionMatch m = LeftoverName().match(QFile::decodeName(n.c_str()));
        if (!m.hasMatch())
            continue;
        struct stat st;
        if (::fstatat(data.get(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;  // only real folders are ours; a link of that name is left as it is
        Fd dir(::openat(data.get(), n.c_str(), kDirFlags | O_NOFOLLOW));
        if (dir.get() < 0 || ::flock(dir.get(), LOCK_EX | LOCK_NB) != 0)
            continue;  // a live swap holds it
        if (m.captured(2) == u"aside") {
            const QByteArray week = QFile::encodeName(m.captured(1));
            struct stat weekSt;
            if (::fstatat(data.get(), week.constData(), &weekSt, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
                ::renameat2(data.get(), n.c_str(), data.get(), week.constData(), RENAME_NOREPLACE) == 0) {
                ++count;
                durable::Sync(data.get());
                continue;
            }
        }
        if (RemoveTree(data.get(), n.c_str()))
            ++count;
    }
    return count;
}

}  // namespace listings
