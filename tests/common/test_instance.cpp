// The one-copy locks against another local user: that user's files in a shared folder are never
// taken for a running copy of ours, and our locks live where that user cannot reach them.

#include "common/instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kOtherUser = 65534;  // nobody

// The lock file name the temp folder once held for `programDir`.
QString OldTempLock(const QString& temp, const QString& programDir, const QString& name) {
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(QFileInfo(programDir).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(16));
    return temp + u'/' + name + u'-' + hash + QStringLiteral(".lock");
}

// A process of another user that makes `files` (and `folders`) and holds a lock on each file
// until it is killed. Its process id, or -1.
pid_t OtherUserHolding(const QStringList& files, const QStringList& folders, short type) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
            ::_exit(1);
        for (const QString& folder : folders)
            ::mkdir(QFile::encodeName(folder).constData(), 0777);
        for (const QString& file : files) {
            const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT, 0666);
            struct flock fl {};
            fl.l_type = type;
            fl.l_whence = SEEK_SET;
            if (fd < 0 || ::fcntl(fd, F_SETLK, &fl) != 0)
                ::_exit(2);
        }
        [[maybe_unused]] const auto n = ::write(ready[1], "r", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    const bool ok = pid > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    if (!ok && pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

// What another process of ours sees (a process never sees its own record locks).
qint64 HolderSeenFromOutside(const QString& programDir, const QString& name, const QString& executable = {}) {
    int pipe[2];
    if (::pipe(pipe) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const qint64 holder =
            executable.isEmpty() ? InstanceHolder(programDir, name) : ProgramHolding(programDir, name, executable);
        [[maybe_unused]] const auto n = ::write(pipe[1], &holder, sizeof holder);
        ::_exit(0);
    }
    ::close(pipe[1]);
    qint64 holder = -1;
    if (::read(pipe[0], &holder, sizeof holder) != sizeof holder)
        holder = -1;
    ::close(pipe[0]);
    ::waitpid(pid, nullptr, 0);
    return holder;
}

}  // namespace

class TestInstance : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_temp.reset(new QTemporaryDir);
        QVERIFY(::chmod(QFile::encodeName(m_temp->path()).constData(), 01777) == 0);  // like /tmp
        qputenv("TMPDIR", QFile::encodeName(m_temp->path()));
        qunsetenv("XDG_RUNTIME_DIR");
    }
    void cleanup() { qunsetenv("TMPDIR"); }

    // Without a runtime folder the locks go to a folder of our own in the temp folder, mode 0700;
    // a runtime folder that is not private is passed over.
    void locksLiveInAPrivateFolder_data() {
        QTest::addColumn<int>("runtimeMode");  // 0: XDG_RUNTIME_DIR unset
        QTest::addColumn<bool>("runtimeUsed");
        QTest::newRow("no runtime folder") << 0 << false;
        QTest::newRow("private runtime folder") << 0700 << true;
        QTest::newRow("runtime folder others may enter") << 0777 << false;
    }
    void locksLiveInAPrivateFolder() {
        QFETCH(int, runtimeMode);
        QFETCH(bool, runtimeUsed);
        QTemporaryDir runtime;
        if (runtimeMode) {
            QCOMPARE(::chmod(QFile::encodeName(runtime.path()).constData(), mode_t(runtimeMode)), 0);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        }
        const QString folder = PrivateRuntimeFolder();
        QCOMPARE(folder.startsWith(runtime.path() + u'/'), runtimeUsed);
        if (!runtimeUsed)
            QCOMPARE(folder, m_temp->path() + QStringLiteral("/tarvoss-") + QString::number(::geteuid()));
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0700);
        QCOMPARE(st.st_uid, ::geteuid());

        // A program directory that cannot hold a lock: the lock goes there, a file of mode 0600.
        const QString programDir = m_temp->path() + QStringLiteral("/no-such-folder");
        InstanceLock lock(programDir, QStringLiteral("weekfetch"));
        QVERIFY(lock.Acquire());
        QCOMPARE(HolderSeenFromOutside(programDir, QStringLiteral("weekfetch")), qint64(::getpid()));
        const QStringList held = QDir(folder).entryList({QStringLiteral("weekfetch-*.lock")}, QDir::Files);
        QCOMPARE(held.size(), 1);
        QCOMPARE(::stat(QFile::encodeName(folder + u'/' + held[0]).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(HolderSeenFromOutside(programDir, QStringLiteral("weekfetch"), QStringLiteral("weekfetch.dll")), 0);
        QCOMPARE(HolderSeenFromOutside(programDir, QStringLiteral("weekfetch"), QStringLiteral("test_instance")),
                 qint64(::getpid()));
    }

    // Another user who got there first: their lock file in a shared program directory, in the temp
    // folder under the old name, or their folder where ours would be. None of it counts as a running
    // copy, none of it keeps ours from starting, and none of it is used.
    void anotherUsersLocksNeverCount_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("lock file in a shared program directory, read lock") << "program";
        QTest::newRow("old lock name in the temp folder") << "temp";
        QTest::newRow("our private folder's name taken") << "folder";
    }
    void anotherUsersLocksNeverCount() {
        QFETCH(QString, where);
        if (::geteuid() != 0)
            QSKIP("making a second user's process needs root");
        // Shared and writable by both, or (for the temp folder's cases) one that holds no lock.
        const bool shared = where == u"program";
        const QString programDir = m_temp->path() + (shared ? QStringLiteral("/shared") : QStringLiteral("/none"));
        if (shared) {
            QVERIFY(QDir().mkpath(programDir));
            QCOMPARE(::chmod(QFile::encodeName(programDir).constData(), 0777), 0);
        }
        const QString privateName = m_temp->path() + QStringLiteral("/tarvoss-") + QString::number(::geteuid());
        QStringList files, folders;
        if (where == u"program")
            files << programDir + QStringLiteral("/weekfetch.lock");
        else if (where == u"temp")
            files << OldTempLock(m_temp->path(), programDir, QStringLiteral("weekfetch"));
        else
            folders << privateName;
        const pid_t other = OtherUserHolding(files, folders, where == u"program" ? F_RDLCK : F_WRLCK);
        QVERIFY2(other > 0, "no process of another user");
        const auto end = qScopeGuard([other] {
            ::kill(other, SIGKILL);
            ::waitpid(other, nullptr, 0);
        });

        QCOMPARE(InstanceHolder(programDir, QStringLiteral("weekfetch")), 0);
        QCOMPARE(ProgramHolding(programDir, QStringLiteral("weekfetch"), QStringLiteral("weekfetch.dll")), 0);
        if (where == u"folder")
            QCOMPARE(PrivateRuntimeFolder(), QString());  // refused, never entered
        InstanceLock lock(programDir, QStringLiteral("weekfetch"));
        QVERIFY(lock.Acquire());
        // Nowhere private to lock in: the copy runs rather than refuse, and locks nothing of theirs.
        QCOMPARE(HolderSeenFromOutside(programDir, QStringLiteral("weekfetch")),
                 where == u"folder" ? 0 : qint64(::getpid()));
        if (where == u"folder")
            QVERIFY(QDir(privateName).isEmpty());
        if (shared) {
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(programDir + QStringLiteral("/weekfetch.lock")).constData(), &st), 0);
            QCOMPARE(st.st_uid, ::geteuid());  // the other user's file was replaced by ours
        }
    }

private:
    std::unique_ptr<QTemporaryDir> m_temp;
};

QTEST_GUILESS_MAIN(TestInstance)
#include "test_instance.moc"
