#include "instance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <chrono>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

QString ExecutableDir(const char* argv0) {
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!exe.isEmpty())
        return QFileInfo(exe).path();
    return QFileInfo(QFile::decodeName(argv0 ? argv0 : "")).absolutePath();
}

InstanceLock::InstanceLock(const QString& programDir, const QString& name) : m_programDir(programDir), m_name(name) {}

InstanceLock::~InstanceLock() = default;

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
}  // namespace

qint64 InstanceHolder(const QString& programDir, const QString& name) {
    for (const QString& path : LockPlaces(programDir, name)) {
        qint64 pid = 0;
        QString host, app;
        if (QLockFile(path).getLockInfo(&pid, &host, &app) && pid > 0)
            return pid;
    }
    return 0;
}

bool InstanceLock::Acquire() {
    for (const QString& path : LockPlaces(m_programDir, m_name)) {
        auto lock = std::make_unique<QLockFile>(path);
        // Only a dead owner makes a lock stale: a copy may rightly run for months.
        lock->setStaleLockTime(std::chrono::hours(24 * 365 * 10));
        if (lock->tryLock(0)) {
            m_lock = std::move(lock);
            return true;
        }
        if (lock->error() == QLockFile::LockFailedError)
            return false;  // another copy holds it
        // Could not create the lock here (read-only folder): try the next place.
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
