/*
 * Replaces files so that a crash leaves the old content or the new, and provides a lock between
 * processes based on a named file. ReplaceFile writes a temporary file beside the target, syncs
 * it, renames it over the target and syncs the folder, in that order; pause points between the
 * steps let tests step in. FileLock works separately: ReplaceFile takes no lock, so callers that
 * need one hold it around the call. ReplaceFile reports failures as text, FileLock as an errno
 * value in m_errno.
 */
#include "common/durable.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace durable {

namespace {

std::function<void(const char*)>& PauseHandler() {
    static std::function<void(const char*)> handler;
    return handler;
}

// One write may take only part of the data: if 4 of 10 bytes go out, the next call offers the
// other 6. A result of 0 counts as failure, which keeps the loop from spinning.
bool WriteAll(int fd, const char* data, qsizetype size) {
    for (qsizetype done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QString SystemError(const QString& what, int err) {
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
}

}  // namespace

void SetPauseHandlerForTests(std::function<void(const char*)> handler) {
    PauseHandler() = std::move(handler);
}

void PausePoint(const char* point) {
    if (const auto& handler = PauseHandler())
        handler(point);
}

bool Sync(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// A folder can only be opened for reading, and that is enough for fsync.
bool SyncFolder(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = Sync(fd);
    ::close(fd);
    return ok;
}

// Until the rename, a failure leaves the target as it was. If only the folder sync fails, the
// result is false although the new content is already in place under the name.
bool ReplaceFile(const QString& path, const QByteArray& bytes, unsigned mode, QString* error) {
    const auto fail = [error](const QString& text, int err) {
        if (error)
            *error = SystemError(text, err);
        return false;
    };
    // A link is followed: the file it names is the one replaced, in its own folder.
    QString real = path;
    struct stat st {};
    // Renaming over a link would replace the link itself and leave the file it points to
    // unchanged.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        real = QFileInfo(path).canonicalFilePath();
        if (real.isEmpty())
            return fail(QStringLiteral("A link to nowhere: ") + path, ENOENT);
    }
    const QByteArray native = QFile::encodeName(real);
    // A missing target passes this test and is created by the rename.
    if (::lstat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return fail(QStringLiteral("Not a regular file: ") + path, EINVAL);
    const QString folder = QFileInfo(real).absolutePath();
    QByteArray temp;
    int fd = -1;
    // O_EXCL refuses a name that is already there, so no existing file is overwritten; only that
    // case is tried again under another random name. The file sits in the target's folder because
    // rename cannot cross file systems.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = native + ".new-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST)
            return fail(QStringLiteral("Cannot write in ") + folder, errno);
    }
    if (fd < 0)
        return fail(QStringLiteral("Cannot write in ") + folder, EEXIST);
    // The mode is set on the descriptor, so the umask of the temporary file does not stick.
    const bool written = ::fchmod(fd, mode & 07777) == 0 && WriteAll(fd, bytes.constData(), bytes.size());
    PausePoint("replace:written");
    // Synced before the rename, or a crash could leave the target's name on a file whose data
    // never reached the disk.
    const bool synced = written && Sync(fd);
    // Kept now, since close and unlink may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (!synced) {
        ::unlink(temp.constData());
        return fail(QStringLiteral("Cannot write ") + QFile::decodeName(temp), err);
    }
    PausePoint("replace:synced");
    if (::rename(temp.constData(), native.constData()) != 0) {
        const int renameErr = errno;
        ::unlink(temp.constData());
        return fail(QStringLiteral("Cannot replace ") + path, renameErr);
    }
    PausePoint("replace:renamed");
    // The new name is on disk only once the folder is.
    if (!SyncFolder(folder))
        return fail(QStringLiteral("Cannot sync ") + folder, errno);
    return true;
}

bool FileLock::Acquire(const QString& path, int waitMs) {
    const QFileInfo info(path);
    const int dir = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        m_errno = errno;
        return false;
    }
    const bool ok = Acquire(dir, QFile::encodeName(info.fileName()), waitMs);
    ::close(dir);
    return ok;
}

// Drops any lock this object already holds, then tries at least once, even with waitMs 0. Only the
// sleeps are counted: waitMs 25 gives four tries with three sleeps of 10 ms between them.
bool FileLock::Acquire(int dirFd, const QByteArray& name, int waitMs) {
    Release();
    m_errno = 0;
    int waited = 0;
    for (;;) {
        // Opened afresh in each round, because the holder removes the file when it releases.
        const int fd = ::openat(dirFd, name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            m_errno = errno;
            return false;
        }
        struct stat held {};
        if (::fstat(fd, &held) == 0 && held.st_uid == ::geteuid() && (held.st_mode & 077))
            ::fchmod(fd, 0600);  // a lock file an earlier version made readable by others
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Without this check two could hold the lock: B opens the file, A removes it and lets
            // go, B locks the nameless file, and C creates and locks a new one.
            struct stat named {};
            // A holder that was just releasing may have removed the file we locked: lock the new one.
            if (::fstat(fd, &held) == 0 && ::fstatat(dirFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
                m_fd = fd;
                // A duplicate, so Release can still remove the file after the caller has closed
                // its own descriptor. If duplicating fails, the lock holds and the file is left
                // behind.
                m_dirFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
                m_name = name;
                return true;
            }
            ::close(fd);
            continue;
        }
        const int err = errno;
        ::close(fd);
        if (err != EWOULDBLOCK) {
            m_errno = err;
            return false;
        }
        if (waited >= waitMs) {
            m_errno = EWOULDBLOCK;
            return false;
        }
        QThread::msleep(10);
        waited += 10;
    }
}

// Does nothing when no lock is held. Unlinking after the close could remove a file that another
// process had just locked.
void FileLock::Release() {
    if (m_fd < 0)
        return;
    // Removed while still held, so the folder is left as it was found.
    if (m_dirFd >= 0)
        ::unlinkat(m_dirFd, m_name.constData(), 0);
    ::close(m_fd);
    if (m_dirFd >= 0)
        ::close(m_dirFd);
    m_fd = m_dirFd = -1;
}

}  // namespace durable
