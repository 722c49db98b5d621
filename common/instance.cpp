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
// Where the lock is kept: the program directory, else the temp folder.
QStringList LockPlaces(const QString& programDir, const QString& name) {
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(QFileInfo(programDir).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(16));
    return {programDir + u'/' + name + QStringLiteral(".lock"),
            QDir::tempPath() + u'/' + name + u'-' + hash + QStringLiteral(".lock")};
}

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
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct flock fl = WholeFile(F_WRLCK);
        const bool held = ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
        ::close(fd);
        if (held && fl.l_pid > 0)
            return fl.l_pid;
    }
    return 0;
}

bool InstanceLock::Acquire() {
    for (const QString& path : LockPlaces(m_programDir, m_name)) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            continue;  // could not keep a lock here (read-only folder): try the next place
        struct flock fl = WholeFile(F_WRLCK);
        struct stat held {
        }, named{};
        if (::fcntl(fd, F_SETLK, &fl) == 0) {
            // A copy that was just ending may have removed the file we locked: lock the new one.
            if (::fstat(fd, &held) != 0 || ::stat(QFile::encodeName(path).constData(), &named) != 0 ||
                held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
                ::close(fd);
                return Acquire();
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
