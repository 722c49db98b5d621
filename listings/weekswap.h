#pragma once

#include <QString>

#include <sys/types.h>

#include <string>
#include <vector>

// The staged change of a week folder: a new week is written into a hidden staging folder beside
// the week folder and swapped into place with one rename, so a crash at any instant leaves either
// the whole old week or the whole new one, never a mix.
//
//   WeekSwap swap(weekFolder);           // makes the staging folder
//   ... write plain files into swap.StagingPath() ...
//   if (!swap.SwapIn()) ...              // the week is as it was; swap.ErrorText() says why
//
// The week folder's parent (the data folder) must exist; nothing outside it is ever touched.
namespace listings {

class WeekSwap {
public:
    // Makes a fresh hidden staging folder beside `weekFolder` (an absolute path). Check IsValid().
    explicit WeekSwap(const QString& weekFolder);
    // Removes the staging folder unless it was swapped in.
    ~WeekSwap();
    WeekSwap(const WeekSwap&) = delete;
    WeekSwap& operator=(const WeekSwap&) = delete;

    bool IsValid() const { return m_stageFd >= 0; }
    QString StagingPath() const { return m_staging; }
    QString WeekFolder() const { return m_week; }

    // Completes the staging folder with the old week's entries it does not hold itself (hard
    // links, copies where a link cannot be made; sub-folders and links are carried over as they
    // are, never the old week's programme details) and puts it in the week folder's place in one
    // step, everything synced to disk first. Every writer of the data folder's weeks takes one
    // lock for this, so the week carried over is always the one replaced. A staged name that is
    // a folder in the old week, or anything mounted inside the old week, fails the swap. On
    // failure the week folder is exactly as it was and the staging folder is still there (the
    // destructor removes it). Called at most once.
    bool SwapIn();

    // Why creation or SwapIn failed: the system's error number and a description.
    int ErrorNumber() const { return m_errno; }
    QString ErrorText() const { return m_error; }

private:
    bool Fail(int err, const QString& what);
    bool CarryOverOldWeek(int oldFd, mode_t& mode);
    bool MakeStagingDurable(const std::vector<std::string>& staged, mode_t mode);
    bool MoveIn();
    bool Replace(int oldFd);
    bool ReplaceAside();
    void SyncParent();

    QString m_week;
    QString m_parent;
    QString m_staging;
    QByteArray m_weekName;  // the last path element of the week folder, as the system names it
    QByteArray m_stageName;
    int m_parentFd = -1;
    int m_stageFd = -1;  // held locked for the staging folder's life: leftover removal skips it
    bool m_swapped = false;
    int m_errno = 0;
    QString m_error;
};

// Removes from `dataFolder` what earlier runs of a week swap left behind when they were killed:
// staging folders (and those of the extraction's earlier form), and old weeks set aside during a
// swap. An old week set aside whose week folder is missing is put back instead. Only real folders
// of these names directly inside `dataFolder` are touched, links are never followed, and a staging
// folder still in use by a live swap is left alone; nothing is removed while a swap of the data
// folder is under way. Returns how many were removed or put back.
int RemoveLeftoverStaging(const QString& dataFolder);

// Makes SwapIn take the way it takes on a file system without an atomic exchange (old week aside,
// new one in), so tests can reach it on any file system.
void SetExchangeUnavailableForTests(bool unavailable);

// How long a swap waits for another swap of the same data folder to end (10 s by default).
void SetSwapLockWaitForTests(int ms);

}  // namespace listings
