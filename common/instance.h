#pragma once

#include <QLockFile>
#include <QString>

#include <functional>
#include <memory>

// The folder of the running program, known before any application object exists.
QString ExecutableDir(const char* argv0);

// One running copy per program directory. The lock lives in the program directory (in the temp
// folder when that one is read-only) and is taken over once its owner has died, so a crashed
// copy never blocks the next start.
class InstanceLock {
public:
    InstanceLock(const QString& programDir, const QString& name);
    ~InstanceLock();
    bool Acquire();

private:
    QString m_programDir;
    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
};

// The process id written in the lock of `name` for `programDir`, 0 when there is none. The lock
// of a crashed copy stays behind: whether that process still runs is the caller's question.
qint64 InstanceHolder(const QString& programDir, const QString& name);

// Runs `handler` on the event loop when the process is asked to end (SIGTERM, SIGHUP, SIGINT),
// so that the program can save before it goes.
void InstallQuitSignals(std::function<void()> handler);
