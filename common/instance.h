#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The folder of the running program, known before any application object exists.
QString ExecutableDir(const char* argv0);

// A folder for this user's locks and sockets that no other user can write or enter:
// $XDG_RUNTIME_DIR/tarvoss when that is a private folder of ours, else <temp>/tarvoss-<uid>,
// made with mode 0700 (refused when another user made it first). Empty when there is none.
QString PrivateRuntimeFolder();
// Both of those that can be had, in that order.
QStringList PrivateRuntimeFolders();

// One running copy per program directory. The lock (a file of mode 0600) lives in the program
// directory (in PrivateRuntimeFolder() when that one is read-only) and ends with its owner,
// however that ends, so a crashed copy never blocks the next start.
class InstanceLock {
public:
    InstanceLock(const QString& programDir, const QString& name);
    ~InstanceLock();
    bool Acquire();

private:
    bool Acquire(bool retried);

    QString m_programDir;
    QString m_name;
    int m_fd = -1;
    QString m_path;
};

// The process id of the running copy that holds the lock of `name` for `programDir`, 0 when none
// does or the holder is another user's process.
qint64 InstanceHolder(const QString& programDir, const QString& name);

// InstanceHolder() when that process runs an executable whose file name starts with
// `executableName`, else 0 (also when its executable cannot be read).
qint64 ProgramHolding(const QString& programDir, const QString& name, const QString& executableName);

// Runs `handler` on the event loop when the process is asked to end (SIGTERM, SIGHUP, SIGINT),
// so that the program can save before it goes.
void InstallQuitSignals(std::function<void()> handler);
