#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Writes that survive a power cut and locks that only this user can hold.
//
// A file is replaced by writing a temporary file beside it, syncing it, renaming it over the old
// one and syncing the folder: after a crash at any instant the name holds the old bytes or the
// new ones, never an empty or torn file (some file systems order the rename before the data).
namespace durable {

// Syncs an open file or folder to disk; true when the system says it is there.
bool Sync(int fd);
// Syncs the folder `path` itself (its entries: names made, renamed or removed).
bool SyncFolder(const QString& path);

// Replaces `path` with `bytes` as described above; the new file gets `mode` (permission bits).
// Fails, leaving `path` as it was, where it is not a regular file or cannot be written.
bool ReplaceFile(const QString& path, const QByteArray& bytes, unsigned mode, QString* error = nullptr);

// An exclusive lock held through a lock file of mode 0600 (others cannot open it to hold it),
// kept by the kernel: it ends with its holder however that ends, so it never goes stale. The file
// is removed on release. Folder by descriptor, so the holder locks what it has open.
class FileLock {
public:
    FileLock() = default;
    ~FileLock() { Release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Waits up to `waitMs` for the lock `name` in the open folder `dirFd` (or for the path `path`).
    bool Acquire(int dirFd, const QByteArray& name, int waitMs);
    bool Acquire(const QString& path, int waitMs);
    void Release();
    bool Held() const { return m_fd >= 0; }
    // Why Acquire failed: EWOULDBLOCK when another holds it still, else the system's error.
    int ErrorNumber() const { return m_errno; }

private:
    int m_dirFd = -1;  // our own duplicate of the folder
    QByteArray m_name;
    int m_fd = -1;
    int m_errno = 0;
};

// Named points inside the writes where tests stop a writer to look at what a reader would see or
// to let another writer run. Without a handler nothing happens.
void SetPauseHandlerForTests(std::function<void(const char* point)> handler);
void PausePoint(const char* point);

}  // namespace durable
