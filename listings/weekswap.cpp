#include "listings/weekswap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace listings {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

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

private:
    int m_fd;
};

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

// Removes `name` in `dirFd` and everything below it, never following a link and never leaving
// the file system it is on.
bool RemoveTree(int dirFd, const char* name) {
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT;
    Fd sub(::openat(dirFd, name, kDirFlags | O_NOFOLLOW));
    if (sub.get() < 0)
        return false;
    std::vector<std::string> names;
    if (!ListNames(sub.get(), names))
        return false;
    bool ok = true;
    for (const std::string& n : names) {
        struct stat child;
        if (::fstatat(sub.get(), n.c_str(), &child, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(child.st_mode) &&
            child.st_dev != st.st_dev)
            continue;  // something mounted here is not ours to empty
        ok = RemoveTree(sub.get(), n.c_str()) && ok;
    }
    return (::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && ok;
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
            return true;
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

// Recreates old entry `name` in the staging folder: a hard link for a file (a copy where the file
// system will not link), the same link for a link, the same tree for a folder.
bool CarryOver(int fromDir, int toDir, const char* name, const struct stat& st) {
    if (S_ISREG(st.st_mode))
        return ::linkat(fromDir, name, toDir, name, 0) == 0 || CopyFile(fromDir, toDir, name, st.st_mode);
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : 255) + 2);
        const ssize_t n = ::readlinkat(fromDir, name, target.data(), target.size() - 1);
        if (n < 0 || size_t(n) >= target.size() - 1)
            return false;
        target[size_t(n)] = '\0';
        return ::symlinkat(target.data(), toDir, name) == 0;
    }
    if (S_ISDIR(st.st_mode)) {
        if (::mkdirat(toDir, name, st.st_mode & 07777) != 0)
            return false;
        Fd from(::openat(fromDir, name, kDirFlags | O_NOFOLLOW));
        Fd to(::openat(toDir, name, kDirFlags | O_NOFOLLOW));
        std::vector<std::string> names;
        if (from.get() < 0 || to.get() < 0 || !ListNames(from.get(), names))
            return false;
        for (const std::string& n : names) {
            struct stat child;
            if (::fstatat(from.get(), n.c_str(), &child, AT_SYMLINK_NOFOLLOW) != 0 ||
                !CarryOver(from.get(), to.get(), n.c_str(), child))
                return false;
        }
        return true;
    }
    return true;  // pipes, sockets and devices hold no listings: they are not carried over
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
    const QString parent = info.absolutePath();
    m_parentFd = ::open(QFile::encodeName(parent).constData(), kDirFlags);
    if (m_parentFd < 0) {
        Fail(errno, QStringLiteral("Cannot open the folder ") + parent);
        return;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = '.' + m_weekName + ".stage-" + RandomSuffix();
        if (::mkdirat(m_parentFd, name.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            Fail(errno, QStringLiteral("Cannot create a folder in ") + parent);
            return;
        }
        const int fd = ::openat(m_parentFd, name.constData(), kDirFlags | O_NOFOLLOW);
        struct stat st;
        // Locked at once; a leftover removal that got in first leaves an unlinked folder behind.
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
            m_stageFd = fd;
            m_stageName = name;
            m_staging = parent + u'/' + QFile::decodeName(name);
            return;
        }
        if (fd >= 0)
            ::close(fd);
    }
    Fail(EEXIST, QStringLiteral("Cannot create a staging folder in ") + parent);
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
    const char* week = m_weekName.constData();
    const char* stage = m_stageName.constData();

    Fd old(::openat(m_parentFd, week, kDirFlags));
    if (old.get() < 0 && errno != ENOENT)
        return Fail(errno, QStringLiteral("Cannot open the week folder ") + m_week);
    mode_t mode = 0755;
    if (old.get() >= 0) {
        // A second swap of the same week at the same moment would carry over a week on its way out.
        if (::flock(old.get(), LOCK_EX | LOCK_NB) != 0)
            return Fail(errno, QStringLiteral("The week folder is being changed: ") + m_week);
        struct stat st;
        if (::fstat(old.get(), &st) == 0)
            mode = st.st_mode & 07777;
        std::vector<std::string> names;
        if (!ListNames(old.get(), names))
            return Fail(errno, QStringLiteral("Cannot list ") + m_week);
        for (const std::string& n : names) {
            struct stat oldEntry, staged;
            if (::fstatat(old.get(), n.c_str(), &oldEntry, AT_SYMLINK_NOFOLLOW) != 0)
                return Fail(errno, QStringLiteral("Cannot read ") + m_week + u'/' + QFile::decodeName(n.c_str()));
            if (::fstatat(m_stageFd, n.c_str(), &staged, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISDIR(oldEntry.st_mode))
                    return Fail(EISDIR, QStringLiteral("A folder is in the way: ") + m_week + u'/' +
                                            QFile::decodeName(n.c_str()));
                continue;  // the new week's own file replaces it
            }
            if (!CarryOver(old.get(), m_stageFd, n.c_str(), oldEntry))
                return Fail(errno, QStringLiteral("Cannot carry over ") + m_week + u'/' + QFile::decodeName(n.c_str()));
        }
    }
    if (::fchmod(m_stageFd, mode) != 0)
        return Fail(errno, QStringLiteral("Cannot set the rights of ") + m_staging);

    if (old.get() < 0) {
        if (::renameat2(m_parentFd, stage, m_parentFd, week, RENAME_NOREPLACE) != 0) {
            if (errno != EINVAL && errno != ENOSYS)
                return Fail(errno, QStringLiteral("Cannot move the new week to ") + m_week);
            if (::renameat(m_parentFd, stage, m_parentFd, week) != 0)
                return Fail(errno, QStringLiteral("Cannot move the new week to ") + m_week);
        }
        m_swapped = true;
        return true;
    }
    const int exchanged =
        g_noExchange ? (errno = EINVAL, -1) : ::renameat2(m_parentFd, stage, m_parentFd, week, RENAME_EXCHANGE);
    if (exchanged == 0) {
        m_swapped = true;
        RemoveTree(m_parentFd, stage);  // the old week now; a crash here leaves it for the next run
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return Fail(errno, QStringLiteral("Cannot swap in the new week at ") + m_week);

    // No exchange on this file system: the old week goes aside, the new one in. A crash between
    // the two leaves the old week aside, and the next leftover removal puts it back.
    QByteArray aside;
    for (int attempt = 0; attempt < 100 && aside.isEmpty(); ++attempt) {
        const QByteArray name = '.' + m_weekName + ".aside-" + RandomSuffix();
        struct stat st;
        if (::fstatat(m_parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            aside = name;
    }
    if (aside.isEmpty() || ::renameat(m_parentFd, week, m_parentFd, aside.constData()) != 0)
        return Fail(errno, QStringLiteral("Cannot move the old week aside: ") + m_week);
    if (::renameat(m_parentFd, stage, m_parentFd, week) != 0) {
        const int err = errno;
        ::renameat(m_parentFd, aside.constData(), m_parentFd, week);
        return Fail(err, QStringLiteral("Cannot move the new week to ") + m_week);
    }
    m_swapped = true;
    RemoveTree(m_parentFd, aside.constData());
    return true;
}

int RemoveLeftoverStaging(const QString& dataFolder) {
    if (dataFolder.isEmpty() || QDir::isRelativePath(dataFolder))
        return 0;
    Fd data(::open(QFile::encodeName(dataFolder).constData(), kDirFlags));
    if (data.get() < 0)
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
                continue;
            }
        }
        if (RemoveTree(data.get(), n.c_str()))
            ++count;
    }
    return count;
}

}  // namespace listings
