#include "common/instance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

QString ExecutableDir(const char* argv0) {
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!exe.isEmpty())
        return QFileInfo(exe).path();
    return QFileInfo(QFile::decodeName(argv0 ? argv0 : "")).absolutePath();
}

InstanceLock::InstanceLock(const QString& programDir, const QString& name) : m_programDir(programDir), m_name(name) {}

InstanceLock::~InstanceLock() {
    if (m_fd < 0)
        return;
    // Removed while still held, so the program directory is left as it was found.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
}

namespace {
// Where the lock is kept: the program directory, else the user's private runtime folder (never
// a folder others can write, where another user could hold our lock).
QStringList LockPlaces(const QString& programDir, const QString& name) {
    QStringList places{programDir + u'/' + name + QStringLiteral(".lock")};
    const QString runtime = PrivateRuntimeFolder();
    if (!runtime.isEmpty()) {
        const QString hash = QString::fromLatin1(
            QCryptographicHash::hash(QFileInfo(programDir).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1)
                .toHex()
                .left(16));
        places << runtime + u'/' + name + u'-' + hash + QStringLiteral(".lock");
    }
    return places;
}

// A folder only this user can write: a real folder (no link), ours, without rights for others
// (given back to us alone when `repair` is set: a folder we made ourselves).
bool IsPrivateFolder(const QString& path, bool repair) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 077) != 0 && (!repair || ::chmod(QFile::encodeName(path).constData(), 0700) != 0))
        return false;
    return true;
}

bool MakePrivateFolder(const QString& path) {
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return IsPrivateFolder(path, true);
}
}  // namespace

QStringList PrivateRuntimeFolders() {
    QStringList folders;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && !QDir::isRelativePath(runtime) && IsPrivateFolder(runtime, false)) {
        const QString ours = QDir::cleanPath(runtime) + QStringLiteral("/tarvoss");
        if (MakePrivateFolder(ours))
            folders << ours;
    }
    // The shared temp folder only through a folder of our own that nobody else can enter; one
    // taken first by another user is never used.
    const QString temp = QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/tarvoss-") + QString::number(::geteuid());
    if (MakePrivateFolder(temp))
        folders << temp;
    return folders;
}

QString PrivateRuntimeFolder() {
    const QStringList folders = PrivateRuntimeFolders();
    return folders.isEmpty() ? QString() : folders.first();
}

namespace {
struct flock WholeFile(short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    return fl;  // start 0, length 0: the whole file
}
}  // namespace

// The kernel's record lock on the file, not the file's existence, is the lock: it goes with its
// process however that ends (kill -9 at any instant included), so nothing is ever left to go stale.
qint64 InstanceHolder(const QString& programDir, const QString& name) {
    for (const QString& path : LockPlaces(programDir, name)) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct flock fl = WholeFile(F_WRLCK);
        const bool held = ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
        ::close(fd);
        // Only a process of this user counts: another's lock is none of ours.
        struct stat st {};
        if (held && fl.l_pid > 0 &&
            ::stat(QFile::encodeName(QStringLiteral("/proc/%1").arg(fl.l_pid)).constData(), &st) == 0 &&
            st.st_uid == ::geteuid())
            return fl.l_pid;
    }
    return 0;
}

qint64 ProgramHolding(const QString& programDir, const QString& name, const QString& executableName) {
    const qint64 pid = InstanceHolder(programDir, name);
    if (!pid)
        return 0;
    // A crashed holder's process id may belong to another program by now; an executable that
    // cannot be read is not known to be ours. (A program file replaced while it runs reads as
    // "<name> (deleted)".)
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (exe.isEmpty() || !exe.section(u'/', -1).startsWith(executableName))
        return 0;
    return pid;
}

bool InstanceLock::Acquire() {
    return Acquire(false);
}

bool InstanceLock::Acquire(bool retried) {
    for (const QString& path : LockPlaces(m_programDir, m_name)) {
        // Private: a lock file others can open is a lock others can hold.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            continue;  // could not keep a lock here (read-only folder): try the next place
        struct stat own {};
        if (::fstat(fd, &own) != 0 || own.st_uid != ::geteuid()) {
            // Another user's file in a folder we share: it is replaced by ours where we may, and
            // otherwise not used, so that user can never hold our lock.
            ::close(fd);
            if (!retried && ::unlink(QFile::encodeName(path).constData()) == 0)
                return Acquire(true);
            continue;
        }
        if (own.st_mode & 077)
            ::fchmod(fd, 0600);
        struct flock fl = WholeFile(F_WRLCK);
        struct stat held {
        }, named{};
        if (::fcntl(fd, F_SETLK, &fl) == 0) {
            // A copy that was just ending may have removed the file we locked: lock the new one.
            if (::fstat(fd, &held) != 0 || ::stat(QFile::encodeName(path).constData(), &named) != 0 ||
                held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
                ::close(fd);
                return Acquire(retried);
            }
            // The process id inside is for people who look; the lock itself answers programs.
            const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
            if (::ftruncate(fd, 0) == 0) [[maybe_unused]]
                const auto n = ::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
            m_fd = fd;  // held until the process ends; never closed early, which would release it
            m_path = path;
            return true;
        }
        const int error = errno;
        ::close(fd);
        if (error == EACCES || error == EAGAIN)
            return false;  // another copy holds it
        // A file system without record locks: try the next place.
    }
    return true;  // nowhere to keep a lock: better to run than to refuse every start
}

namespace {
int g_signalPipe[2] = {-1, -1};
std::function<void()>* g_quitHandler = nullptr;

void OnSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}
}  // namespace

void InstallQuitSignals(std::function<void()> handler) {
    if (g_signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    delete g_quitHandler;
    g_quitHandler = new std::function<void()>(std::move(handler));
    // Owned by the application, so it goes with it rather than outliving everything.
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char c;
        [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &c, 1);
        if (g_quitHandler && *g_quitHandler)
            (*g_quitHandler)();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(sig, &sa, nullptr);
}
