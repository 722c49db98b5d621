/*
 * Runs real week swaps in temporary folders and judges them by comparing whole folder trees, so
 * that a lost file and a forgotten leftover both show. A test builds an old week in a Sandbox,
 * writes new files into the staging folder of a WeekSwap, calls SwapIn and compares a Snapshot
 * with the tree it expects. Pause points inside the swap let a test look at the disk between two
 * steps, or hold one thread while another runs. Tests of mounts work in a child process and report
 * through its exit status.
 */
#include "listings/weekswap.h"

#include "common/durable.h"
#include "common/week.h"
#include "support/privileges.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QMutex>
#include <QWaitCondition>
#include <QtTest>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

using namespace listings;
using Tree = QMap<QString, QByteArray>;

namespace {

// Makes the missing parent folders first, so a test can name a deep path at once. A failed QVERIFY
// returns from this helper only: the failure is recorded, but the caller goes on. The bytes are
// flushed when f is destroyed on return.
void Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Everything under `root`, hidden entries too, links not followed: relative path -> what it is.
Tree Snapshot(const QString& root) {
    Tree out;
    // System is needed for links whose target is missing, which Qt would otherwise leave out of
    // the listing.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString key = QDir(root).relativeFilePath(path);
        // Asked before isDir, which follows links and would report a link to a folder as a folder.
        // symLinkTarget gives an absolute path, so a link made as "kept.txt" shows up as the full
        // path of kept.txt beside it.
        if (info.isSymLink()) {
            out[key] = "link:" + QFile::encodeName(info.symLinkTarget());
        } else if (info.isDir()) {
            out[key] = "dir";
        } else {
            QFile f(path);
            out[key] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?");
        }
    }
    return out;
}

// Two names with the same inode number on one filesystem are hard links to the same data, which is
// how a test tells a link from a copy. lstat takes a link itself, not its target; 0 means there is
// no such entry.
ino_t Inode(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The data folder lies one level below the temporary one, so a snapshot of dir also catches
// anything put beside it. Only the data folder is created here; week() is just a path until a test
// writes into it.
struct Sandbox {
    QTemporaryDir dir;
    QString data() const { return dir.path() + QStringLiteral("/kvet"); }
    QString week() const { return data() + QStringLiteral("/2008-1-14"); }
    Sandbox() { QDir().mkpath(dir.path() + QStringLiteral("/kvet")); }
};

// The pause points of swaps running on several threads, each named by its thread: the test holds
// a thread at a point, waits until another reaches one, then lets it go on.
thread_local QString t_swapper;

class Script {
public:
    // The handler runs on the thread that reached the point, so t_swapper gives that thread's
    // name: point swap:staged on thread A becomes the key "A:swap:staged". It captures this, so
    // the swapping threads have to be finished before the Script is destroyed.
    Script() {
        durable::SetPauseHandlerForTests([this](const char* point) { Reach(t_swapper + u':' + QLatin1String(point)); });
    }
    ~Script() { durable::SetPauseHandlerForTests({}); }
    // Call it before the thread is started, or the thread may already be past the point.
    void Hold(const QString& key) {
        QMutexLocker lock(&m_mutex);
        m_held << key;
    }
    void Release(const QString& key) {
        QMutexLocker lock(&m_mutex);
        m_held.remove(key);
        // Held threads and AwaitReached sleep on the same condition, so all are woken and each
        // checks its own key again.
        m_changed.wakeAll();
    }
    // Returns at once for a point that was passed earlier, as reached keys are never removed. The
    // deadline is fixed on entry, so wake-ups for other keys do not prolong the wait; after a
    // timeout the key is looked up one last time.
    bool AwaitReached(const QString& key, int ms = 10000) {
        QMutexLocker lock(&m_mutex);
        QDeadlineTimer deadline(ms);
        while (!m_reached.contains(key))
            if (!m_changed.wait(&m_mutex, deadline))
                return m_reached.contains(key);
        return true;
    }
    bool Reached(const QString& key) {
        QMutexLocker lock(&m_mutex);
        return m_reached.contains(key);
    }

private:
    void Reach(const QString& key) {
        QMutexLocker lock(&m_mutex);
        // Recorded before the thread blocks: the test has to learn that a held thread has arrived
        // before it can decide to release it. The wait below gives up the mutex, so Hold, Release
        // and other threads can go on meanwhile.
        m_reached << key;
        m_changed.wakeAll();
        while (m_held.contains(key))
            m_changed.wait(&m_mutex);
    }
    QMutex m_mutex;
    QWaitCondition m_changed;
    QSet<QString> m_held;
    QStringList m_reached;
};

// One swap on a thread of its own, writing `files` into its staging folder.
struct Swapper {
    std::thread thread;
    // ok and error are written by the thread without a lock, so they may be read only after join,
    // which makes the writes visible.
    bool ok = false;
    QString error;
    void Start(const QString& name, const QString& week, const Tree& files) {
        thread = std::thread([this, name, week, files] {
            // Set before the WeekSwap exists, so that each pause point of this swap already
            // carries the thread's name.
            t_swapper = name;
            WeekSwap swap(week);
            for (auto it = files.begin(); it != files.end(); ++it) {
                // No parent folder is made here, so the keys of files have to be plain file names.
                // A file that cannot be opened is passed over and is then absent from the final
                // snapshot.
                QFile f(swap.StagingPath() + u'/' + it.key());
                if (f.open(QIODevice::WriteOnly))
                    f.write(it.value());
            }
            ok = swap.SwapIn();
            error = swap.ErrorText();
        });
    }
};

// Runs `body` in a child process with a mount namespace of its own, so that what it mounts goes
// with it. The child's exit status: 0 passed, else the line that failed. -1: no namespace here.
int InPrivateMountNamespace(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A new namespace may still share mount events with the one it was copied from; making the
        // whole tree private keeps the child's mounts from appearing in the parent. Both calls
        // need privileges, and 255 is set aside to report that one was refused.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(255);
        ::_exit(body());
    }
    int status = 0;
    // -2 covers a failed fork or wait and a child that died by a signal. It is kept apart from -1,
    // so a crash in the body fails the test instead of skipping it.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -2;
    return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

#define CHILD_CHECK(cond) \
    if (!(cond))          \
    return __LINE__ % 250 + 1

}  // namespace

// The tests share one process, and the exchange switch, the lock wait and the pause handler are
// global to it. A failed check returns at once, so each test that sets one undoes it in a guard or
// destructor, or the next row would inherit it.
class TestWeekSwap : public QObject {
    Q_OBJECT

private slots:
    void swapsANewWeekIntoAMissingFolder() {
        Sandbox box;
        {
            WeekSwap swap(box.week());
            QVERIFY(swap.IsValid());
            // Staging is a hidden folder beside the week, not inside it: a reader of the week does
            // not see it, and a rename into place stays within one folder.
            QVERIFY(QFileInfo(swap.StagingPath()).fileName().startsWith(u'.'));
            QCOMPARE(QFileInfo(swap.StagingPath()).path(), box.data());
            Write(swap.StagingPath() + "/1.txt", "one");
            QVERIFY(!QFileInfo::exists(box.week()));
            QVERIFY2(swap.SwapIn(), qPrintable(swap.ErrorText()));
        }
        // Taken after the WeekSwap is gone and compared exactly, so a staging folder or lock file
        // left in the data folder would fail here too.
        QCOMPARE(Snapshot(box.data()), (Tree{{"2008-1-14", "dir"}, {"2008-1-14/1.txt", "one"}}));
        // Other users have to be able to read the finished week; a folder open to its owner alone
        // would fail.
        QCOMPARE(QFileInfo(box.week()).permissions() & QFile::ReadOther, QFile::ReadOther);
    }

    // The old week's other entries come along: files as hard links (no copy of the data), a
    // sub-folder and a link as they were; the staged files replace their namesakes. The same with
    // the exchange and without it.
    void completesTheNewWeekWithTheOldOnesOtherEntries_data() {
        QTest::addColumn<bool>("exchange");
        QTest::newRow("exchange") << true;
        QTest::newRow("aside and in") << false;
    }
    void completesTheNewWeekWithTheOldOnesOtherEntries() {
        QFETCH(bool, exchange);
        SetExchangeUnavailableForTests(!exchange);
        const auto restore = qScopeGuard([] { SetExchangeUnavailableForTests(false); });
        Sandbox box;
        Write(box.week() + "/1.txt", "old one");
        Write(box.week() + "/kept.txt", "mine");
        Write(box.week() + "/notes/a.txt", "note");
        QVERIFY(QFile::link("kept.txt", box.week() + "/alias"));
        // Read before the swap and compared after it: the same number in the new week proves that
        // kept.txt was linked, not copied.
        const ino_t kept = Inode(box.week() + "/kept.txt");
        {
            WeekSwap swap(box.week());
            Write(swap.StagingPath() + "/1.txt", "new one");
            Write(swap.StagingPath() + "/2.txt", "new two");
            QVERIFY2(swap.SwapIn(), qPrintable(swap.ErrorText()));
        }
        QCOMPARE(Snapshot(box.data()), (Tree{{"2008-1-14", "dir"},
                                             {"2008-1-14/1.txt", "new one"},
                                             {"2008-1-14/2.txt", "new two"},
                                             {"2008-1-14/kept.txt", "mine"},
                                             {"2008-1-14/alias", "link:" + QFile::encodeName(box.week()) + "/kept.txt"},
                                             {"2008-1-14/notes", "dir"},
                                             {"2008-1-14/notes/a.txt", "note"}}));
        QCOMPARE(Inode(box.week() + "/kept.txt"), kept);
    }

    // Failure or no swap at all: the week is exactly as it was and no staging is left.
    void aFailedOrAbandonedSwapChangesNothing_data() {
        QTest::addColumn<bool>("folderInTheWay");
        QTest::newRow("a folder in the way") << true;
        QTest::newRow("never swapped in") << false;
    }
    void aFailedOrAbandonedSwapChangesNothing() {
        QFETCH(bool, folderInTheWay);
        Sandbox box;
        Write(box.week() + "/1.txt", "old");
        // Makes 2.txt a folder in the old week, while the first row stages a file of that name. A
        // file cannot replace a folder, so the swap has to refuse with EISDIR.
        Write(box.week() + "/2.txt/inside", "a folder named like a file");
        // Covers the whole temporary folder, so anything left beside the data folder counts as a
        // change as well. In the second row only the destructor of the WeekSwap can remove the
        // staging.
        const Tree before = Snapshot(box.dir.path());
        {
            WeekSwap swap(box.week());
            Write(swap.StagingPath() + "/1.txt", "new");
            if (folderInTheWay) {
                Write(swap.StagingPath() + "/2.txt", "new");
                QVERIFY(!swap.SwapIn());
                QCOMPARE(swap.ErrorNumber(), EISDIR);
                QVERIFY(!swap.ErrorText().isEmpty());
            }
        }
        QCOMPARE(Snapshot(box.dir.path()), before);
    }

    // Something mounted inside the week (a folder, a single file, or inside a leftover staging
    // folder) is never carried over, emptied or deleted through: its source elsewhere stays
    // whole, and a swap that would have to carry it fails with the week as it was.
    void mountsInsideTheWeekAreLeftAlone_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("exchange");
        QTest::newRow("folder mounted in the week") << "week/mnt" << true;
        QTest::newRow("folder mounted in the week, no exchange") << "week/mnt" << false;
        QTest::newRow("file mounted in the week") << "week/mnt.txt" << true;
        QTest::newRow("file mounted where the new week has its own") << "week/1.txt" << true;
        QTest::newRow("folder mounted in a leftover staging folder") << "leftover/mnt" << true;
    }
    void mountsInsideTheWeekAreLeftAlone() {
        QFETCH(QString, where);
        QFETCH(bool, exchange);
        if (::geteuid() != 0)
            QSKIP("mounting needs root");
        Sandbox box;
        QTemporaryDir source;
        const bool file = where.endsWith(u".txt");
        // A bind mount needs both ends of one kind, a file on a file or a folder on a folder, so
        // the name in the row decides what is made as source and as mount point.
        const QString src = file ? source.path() + "/precious.txt" : source.path();
        if (file)
            Write(src, "precious");
        else
            Write(src + "/precious.txt", "precious");
        Write(box.week() + "/1.txt", "old");
        const QString leftover = box.data() + "/.2008-1-14.stage-Ab12Cd";
        QString mountPoint = where;
        // Turns the row's short name into a real path: "week/mnt.txt" becomes mnt.txt inside the
        // 2008-1-14 folder, "leftover/mnt" becomes mnt inside the staging folder above.
        mountPoint.replace("week", box.week()).replace("leftover", leftover);
        if (file)
            Write(mountPoint, "");
        else
            QVERIFY(QDir().mkpath(mountPoint));
        const Tree sourceBefore = Snapshot(source.path());
        // Has to follow the making of the mount point, which in the week/1.txt row empties the old
        // 1.txt. The parent never sees the mount, so both snapshots of the week show what lies
        // beneath it.
        const Tree weekBefore = Snapshot(box.week());
        SetExchangeUnavailableForTests(!exchange);
        const auto restore = qScopeGuard([] { SetExchangeUnavailableForTests(false); });

        const int failedAt = InPrivateMountNamespace([&]() -> int {
            CHILD_CHECK(::mount(QFile::encodeName(src).constData(), QFile::encodeName(mountPoint).constData(), nullptr,
                                MS_BIND, nullptr) == 0);
            // This row makes no swap: the clean-up only has to stop short of the mounted files,
            // which the parent checks in source afterwards.
            if (where.startsWith(u"leftover")) {
                RemoveLeftoverStaging(box.data());
                return 0;
            }
            WeekSwap swap(box.week());
            Write(swap.StagingPath() + "/1.txt", "new");
            CHILD_CHECK(!swap.SwapIn());
            // Linux refuses to link or rename across a mount point with EXDEV, even when both
            // sides are the same filesystem, as with a bind mount.
            CHILD_CHECK(swap.ErrorNumber() == EXDEV);
            CHILD_CHECK(swap.ErrorText().contains(mountPoint));
            return 0;
        });
        if (failedAt == -1)
            QSKIP("no private mount namespace here");
        QCOMPARE(failedAt, 0);
        QCOMPARE(Snapshot(source.path()), sourceBefore);
        if (!where.startsWith(u"leftover")) {
            QCOMPARE(Snapshot(box.week()), weekBefore);
            QCOMPARE(QDir(box.data()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{"2008-1-14"});
        }
    }

    // Two swaps of one week at once, forced to interleave: whichever runs second replaces (and
    // carries over from) the week the first put in place, so every file stays and both succeed.
    void interleavedSwapsKeepEveryFile_data() {
        QTest::addColumn<bool>("secondWaitsInside");
        QTest::addColumn<bool>("exchange");
        for (const bool exchange : {true, false}) {
            const char* how = exchange ? "" : ", no exchange";
            QTest::addRow("B comes while A holds the week%s", how) << true << exchange;
            QTest::addRow("B ready first, goes on after A%s", how) << false << exchange;
        }
    }
    void interleavedSwapsKeepEveryFile() {
        QFETCH(bool, secondWaitsInside);
        QFETCH(bool, exchange);
        SetExchangeUnavailableForTests(!exchange);
        const auto restore = qScopeGuard([] { SetExchangeUnavailableForTests(false); });
        Sandbox box;
        Write(box.week() + "/1.txt", "old");
        Write(box.week() + "/mine.txt", "mine");
        Write(box.week() + "/notes/n.txt", "note");
        Script script;
        Swapper a, b;
        if (secondWaitsInside) {
            // A stops with the lock taken and its staging complete, but the week not yet replaced:
            // the moment at which a second swap could do the most harm.
            script.Hold("A:swap:staged");
            a.Start("A", box.week(), {{"1.txt", "A"}, {"A.txt", "a"}});
            QVERIFY(script.AwaitReached("A:swap:staged"));
            b.Start("B", box.week(), {{"1.txt", "B"}, {"B.txt", "b"}});
            QVERIFY(script.AwaitReached("B:swap:before-lock"));
            // B has only announced that it will ask for the lock; the pause gives it time to go on
            // wrongly before the check that it did not.
            QTest::qWait(300);
            QVERIFY2(!script.Reached("B:swap:locked"), "B went on while A was changing the week");
            script.Release("A:swap:staged");
        } else {
            // B has its own files staged but has not taken the lock when A runs from start to end.
            // B must therefore look at the old week only once it has the lock, or A.txt would be
            // lost.
            script.Hold("B:swap:before-lock");
            b.Start("B", box.week(), {{"1.txt", "B"}, {"B.txt", "b"}});
            QVERIFY(script.AwaitReached("B:swap:before-lock"));
            a.Start("A", box.week(), {{"1.txt", "A"}, {"A.txt", "a"}});
            a.thread.join();
            script.Release("B:swap:before-lock");
        }
        // In the second order A was joined above, and joining a thread twice is an error.
        if (a.thread.joinable())
            a.thread.join();
        b.thread.join();
        QVERIFY2(a.ok, qPrintable(a.error));
        QVERIFY2(b.ok, qPrintable(b.error));
        // B is last in both orders, so 1.txt is B's. A.txt comes over from the week A put in
        // place, and mine.txt and the notes are carried twice, first by A and then by B.
        QCOMPARE(Snapshot(box.data()), (Tree{{"2008-1-14", "dir"},
                                             {"2008-1-14/1.txt", "B"},
                                             {"2008-1-14/A.txt", "a"},
                                             {"2008-1-14/B.txt", "b"},
                                             {"2008-1-14/mine.txt", "mine"},
                                             {"2008-1-14/notes", "dir"},
                                             {"2008-1-14/notes/n.txt", "note"}}));
    }

    // Another writer that keeps the week's lock: the swap waits, then gives up and says so.
    void aHeldLockIsWaitedForThenTheSwapGivesUp() {
        Sandbox box;
        Write(box.week() + "/1.txt", "old");
        durable::FileLock held;
        QVERIFY(held.Acquire(box.data() + "/.weeks.lock", 0));
        SetSwapLockWaitForTests(300);
        const auto restore = qScopeGuard([] { SetSwapLockWaitForTests(10000); });
        WeekSwap swap(box.week());
        Write(swap.StagingPath() + "/1.txt", "new");
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!swap.SwapIn());
        // Only a lower bound, a little under the 300 ms set above to allow for timer rounding: it
        // shows that the swap waited instead of failing at the first try.
        QVERIFY(clock.elapsed() >= 250);
        QCOMPARE(swap.ErrorNumber(), EWOULDBLOCK);
        QVERIFY(swap.ErrorText().contains("another program"));
        // Looks at the week alone, because the data folder still holds the lock file and the
        // staging of the living swap.
        QCOMPARE(Snapshot(box.week()), (Tree{{"1.txt", "old"}}));
    }

    // At every step a reader finds a whole week: the old one until the rename, the new one after
    // (without an exchange the old week waits aside, where the next run puts it back).
    void atEveryStepAReaderFindsAWholeWeek_data() {
        QTest::addColumn<bool>("exchange");
        QTest::newRow("exchange") << true;
        QTest::newRow("aside and in") << false;
    }
    void atEveryStepAReaderFindsAWholeWeek() {
        QFETCH(bool, exchange);
        SetExchangeUnavailableForTests(!exchange);
        const auto restore = qScopeGuard([] { SetExchangeUnavailableForTests(false); });
        Sandbox box;
        Write(box.week() + "/1.txt", "old");
        Write(box.week() + "/2.txt", "old two");
        const Tree oldWeek = Snapshot(box.week());
        // 2.txt is not staged, so it must already have been carried over when the new week first
        // becomes visible; a week without it counts as broken.
        const Tree newWeek{{"1.txt", "new"}, {"2.txt", "old two"}};
        QStringList seen;
        durable::SetPauseHandlerForTests([&](const char* point) {
            const Tree now = Snapshot(box.week());
            QString state = now == oldWeek ? "old" : now == newWeek ? "new" : "broken";
            // Without an exchange there is a moment between two renames with no week at its path.
            // That is accepted only if exactly one aside folder exists and holds the complete old
            // week.
            if (!QFileInfo::exists(box.week())) {
                const QStringList aside = QDir(box.data()).entryList({".2008-1-14.aside-*"}, QDir::Dirs | QDir::Hidden);
                state = aside.size() == 1 && Snapshot(box.data() + u'/' + aside[0]) == oldWeek ? "aside" : "missing";
            }
            seen << QLatin1String(point) + u' ' + state;
        });
        // The handler refers to the locals above; declared after them, this guard runs before they
        // are destroyed.
        const auto unhook = qScopeGuard([] { durable::SetPauseHandlerForTests({}); });
        {
            WeekSwap swap(box.week());
            Write(swap.StagingPath() + "/1.txt", "new");
            QVERIFY2(swap.SwapIn(), qPrintable(swap.ErrorText()));
        }
        const QStringList expected =
            exchange ? QStringList{"swap:before-lock old", "swap:locked old", "swap:staged old", "swap:exchanged new"}
                     : QStringList{"swap:before-lock old", "swap:locked old", "swap:staged old", "swap:aside aside"};
        // Comparing the whole list also fixes the order of the steps and fails if one is never
        // reached, which a check inside the handler could not notice.
        QCOMPARE(seen, expected);
        QCOMPARE(Snapshot(box.week()), newWeek);
    }

    // The week's programme details are the new week's own or none: an archive's week never
    // inherits the old week's, an XMLTV week's replace them (SQLite's side files included).
    void programmeDetailsAreNeverCarriedOver_data() {
        QTest::addColumn<bool>("newDetails");
        QTest::newRow("week from an archive: none") << false;
        QTest::newRow("week from a guide: its own") << true;
    }
    void programmeDetailsAreNeverCarriedOver() {
        QFETCH(bool, newDetails);
        const QString details = QLatin1String(kDetailsFileName);
        Sandbox box;
        Write(box.week() + "/1.txt", "old");
        Write(box.week() + u'/' + details, "old details");
        // A -wal or -journal file belongs to one database; left beside a new one, SQLite could
        // take it for that one's unfinished work.
        Write(box.week() + u'/' + details + "-wal", "old log");
        Write(box.week() + u'/' + details + "-journal", "old journal");
        {
            WeekSwap swap(box.week());
            Write(swap.StagingPath() + "/1.txt", "new");
            if (newDetails)
                Write(swap.StagingPath() + u'/' + details, "new details");
            QVERIFY2(swap.SwapIn(), qPrintable(swap.ErrorText()));
        }
        Tree expected{{"1.txt", "new"}};
        if (newDetails)
            expected.insert(details, "new details");
        QCOMPARE(Snapshot(box.week()), expected);
    }

    // Read-only parts of the week: a read-only sub-folder comes along with its rights, a
    // read-only week is replaced and its old copy removed, an unreadable sub-folder fails the
    // swap truthfully. No staging is ever left behind.
    void readOnlyFoldersInTheWeek_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("exchange");
        QTest::addColumn<bool>("ok");
        for (const bool exchange : {true, false}) {
            const char* how = exchange ? "" : ", no exchange";
            QTest::addRow("read-only sub-folder%s", how) << "notes" << 0555 << exchange << true;
            QTest::addRow("read-only week%s", how) << "" << 0555 << exchange << true;
            QTest::addRow("unreadable sub-folder%s", how) << "notes" << 0 << exchange << false;
        }
    }
    void readOnlyFoldersInTheWeek() {
        QFETCH(QString, folder);
        QFETCH(int, mode);
        QFETCH(bool, exchange);
        QFETCH(bool, ok);
        SetExchangeUnavailableForTests(!exchange);
        const auto restore = qScopeGuard([] { SetExchangeUnavailableForTests(false); });
        Sandbox box;
        Write(box.week() + "/1.txt", "old");
        Write(box.week() + "/notes/n.txt", "note");
        const QString target = folder.isEmpty() ? box.week() : box.week() + u'/' + folder;
        const QByteArray native = QFile::encodeName(target);
        QCOMPARE(::chmod(native.constData(), mode_t(mode)), 0);
        // Without write access to the folders the temporary directory could not be deleted,
        // whichever check ends the test.
        const auto writable = qScopeGuard([&] {
            ::chmod(QFile::encodeName(box.week()).constData(), 0755);
            ::chmod(QFile::encodeName(box.week() + "/notes").constData(), 0755);
        });
        {
            // Root passes over permission bits, so with root's access the unreadable folder would
            // be read and the failing rows would succeed.
            FilePermissionsApply asUser;
            QVERIFY2(asUser.Ok(), "cannot give up root's file access");
            // The second run starts from what the first left: a replaced week that has to be
            // read-only again, or after a failure the same week, which has to fail in the same
            // way.
            for (int run = 0; run < 2; ++run) {
                WeekSwap swap(box.week());
                Write(swap.StagingPath() + "/1.txt", "new");
                QCOMPARE(swap.SwapIn(), ok);
                if (!ok)
                    QVERIFY(swap.ErrorText().contains("Cannot carry over " + box.week() + "/notes"));
            }
            RemoveLeftoverStaging(box.data());
        }
        QCOMPARE(QDir(box.data()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"2008-1-14"});
        struct stat st {};
        QCOMPARE(::stat(native.constData(), &st), 0);
        // The mask drops the file type bits: a folder's 040555 becomes 0555. For the read-only
        // week this is the new folder, so the old one's mode has to have been passed on to it.
        QCOMPARE(int(st.st_mode & 07777), mode);
        ::chmod(QFile::encodeName(box.week()).constData(), 0755);
        ::chmod(QFile::encodeName(box.week() + "/notes").constData(), 0755);
        // Only now, with the rights widened again, can the formerly unreadable folder be listed
        // without root's access.
        QCOMPARE(Snapshot(box.week()),
                 (Tree{{"1.txt", ok ? "new" : "old"}, {"notes", "dir"}, {"notes/n.txt", "note"}}));
    }

    void refusesWhatIsNoWeekFolder() {
        // An empty path, a relative one, one with no name of its own and one whose parent is
        // missing. SwapIn on such an object has to return false, not act on the path.
        for (const QString& path : {QString(), QStringLiteral("kvet/2008-1-14"), QStringLiteral("/"),
                                    QStringLiteral("/nonexistent-parent-folder/2008-1-14")}) {
            WeekSwap swap(path);
            QVERIFY2(!swap.IsValid(), qPrintable(path));
            QVERIFY(!swap.SwapIn());
        }
    }

    void removesLeftoversOfEarlierRunsOnly() {
        Sandbox box;
        QTemporaryDir outside;
        Write(outside.path() + "/precious.txt", "keep");
        Write(box.week() + "/1.txt", "current");
        Write(box.data() + "/.2008-1-14.stage-Ab12Cd/1.txt", "crashed staging");
        Write(box.data() + "/.2008-1-14.stage-Ab12Cd/sub/x", "deep");
        Write(box.data() + "/.2008-1-14.unzip-Zz9Yy8/1.txt", "earlier extraction");
        Write(box.data() + "/.2008-1-14.aside-Qq1Ww2/1.txt", "old week, new one in place");
        Write(box.data() + "/.2008-1-7.aside-Ee3Rr4/1.txt", "old week, swap cut short");
        // The name fits a leftover but it is a link: following it would delete precious.txt
        // outside the data folder.
        QVERIFY(QFile::link(outside.path(), box.data() + "/.2008-1-14.stage-Link00"));
        Write(box.data() + "/.2008-1-14.stage-File00", "a file, not ours");
        Write(box.data() + "/.other/1.txt", "not ours");
        Write(box.data() + "/2008-1-21/1.txt", "another week");
        // A swap still under way: its staging has to be told from a crashed one and left alone. It
        // is never swapped in, so 2008-1-28 is absent from the tree below.
        WeekSwap live(box.data() + "/2008-1-28");
        Write(live.StagingPath() + "/1.txt", "in use");

        // Four folders are dealt with: the stage, the unzip and the aside of 2008-1-14 are
        // deleted, as that week is in place, while the aside of 2008-1-7 is renamed back because
        // its week is missing.
        QCOMPARE(RemoveLeftoverStaging(box.data()), 4);
        const QString livePath = QFileInfo(live.StagingPath()).fileName();
        QCOMPARE(Snapshot(box.data()), (Tree{{"2008-1-14", "dir"},
                                             {"2008-1-14/1.txt", "current"},
                                             {"2008-1-7", "dir"},
                                             {"2008-1-7/1.txt", "old week, swap cut short"},
                                             {".2008-1-14.stage-Link00", "link:" + QFile::encodeName(outside.path())},
                                             {".2008-1-14.stage-File00", "a file, not ours"},
                                             {".other", "dir"},
                                             {".other/1.txt", "not ours"},
                                             {"2008-1-21", "dir"},
                                             {"2008-1-21/1.txt", "another week"},
                                             {livePath, "dir"},
                                             {livePath + "/1.txt", "in use"}}));
        QCOMPARE(Snapshot(outside.path()), (Tree{{"precious.txt", "keep"}}));
    }
};

QTEST_GUILESS_MAIN(TestWeekSwap)
#include "test_weekswap.moc"
