#pragma once

#include <QString>

#include <functional>

// The folder of the running program, known before any application object exists.
QString ExecutableDir(const char* argv0);

// One running copy per program directory. The lock lives in the program directory (in the temp
// folder when that one is read-only) and ends with its owner, however that ends, so a crashed
// copy never blocks the next start.
class InstanceLock {
public:
    InstanceLock(const QString& programDir, const QString& name);
    ~InstanceLock();
    bool Acquire();

private:
    QString m_programDir;
    QString m_name;
    int m_fd = -1;
    QString m_path;
};

// The process id of the running copy that holds the lock of `name` for `programDir`, 0 when none
// does.
qint64 InstanceHolder(const QString& programDir, const QString& name);

// Runs `handler` on the event loop when the process is asked to end (SIGTERM, SIGHUP, SIGINT),
// so that the program can save before it goes.
void InstallQuitSignals(std::function<void()> handler);
