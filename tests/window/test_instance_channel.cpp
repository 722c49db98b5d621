// The channel by which a second start asks the running guide to show its window.

#include "window/instance_channel.h"
#include "support/programdir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// A listening socket at `path` that nobody ever accepts from, or (listen = false) the file a
// crashed program leaves: bound, then closed without being removed.
int RawSocket(const QString& path, bool listen) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    qstrncpy(addr.sun_path, name.constData(), sizeof addr.sun_path);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || (listen && ::listen(fd, 1) != 0)) {
        ::close(fd);
        return -1;
    }
    if (!listen) {
        ::close(fd);
        return 0;
    }
    return fd;
}
}  // namespace

class TestInstanceChannel : public QObject {
    Q_OBJECT
private slots:
    // Each program directory has its own channel, whatever way its path is written.
    void oneChannelPerProgramDirectory() {
        ProgramDir a, b;
        QVERIFY(QFile::link(a.path(), b.path() + "/link"));
        QCOMPARE(InstanceChannel::Address(b.path() + "/link/"), InstanceChannel::Address(a.path()));
        QCOMPARE(InstanceChannel::Address(a.path() + "/."), InstanceChannel::Address(a.path()));
        QVERIFY(InstanceChannel::Address(a.path()) != InstanceChannel::Address(b.path()));
        QVERIFY(!InstanceChannel::Address(a.path()).startsWith(a.path()));  // nothing in the program directory

        InstanceChannel running;
        QVERIFY(running.Listen(a.path()));
        QSignalSpy asked(&running, &InstanceChannel::ShowRequested);
        QVERIFY(!InstanceChannel::AskToShow(b.path()));
        QVERIFY(InstanceChannel::AskToShow(b.path() + "/link"));
        QVERIFY(asked.wait(3000));
        QTest::qWait(100);
        QCOMPARE(asked.size(), 1);
        QVERIFY(InstanceChannel::AskToShow(a.path()));
        QTRY_COMPARE(asked.size(), 2);
    }

    // The address is in a folder only this user can enter, and short enough for the system; a
    // runtime folder whose path is too long gives way to the temp folder's private one, and where
    // no address fits the guide says so instead of silently having no channel.
    void addressIsPrivateAndFits_data() {
        QTest::addColumn<int>("runtimeLength");  // 0: XDG_RUNTIME_DIR unset
        QTest::addColumn<int>("tempLength");     // 0: the usual temp folder
        QTest::addColumn<bool>("reachable");
        QTest::newRow("no runtime folder") << 0 << 0 << true;
        QTest::newRow("runtime folder path too long") << 120 << 0 << true;
        QTest::newRow("every folder's path too long") << 120 << 120 << false;
    }
    void addressIsPrivateAndFits() {
        QFETCH(int, runtimeLength);
        QFETCH(int, tempLength);
        QFETCH(bool, reachable);
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR"), savedTemp = qgetenv("TMPDIR");
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
            qputenv("TMPDIR", savedTemp);
            if (savedTemp.isEmpty())
                qunsetenv("TMPDIR");
        });
        QTemporaryDir base;
        const auto deep = [&base](const char* name, int length) {
            QString path = base.path() + u'/' + QLatin1String(name);
            while (path.size() < length)
                path += QStringLiteral("/deeper");
            QDir().mkpath(path);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            return path;
        };
        qunsetenv("XDG_RUNTIME_DIR");
        if (runtimeLength)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep("run", runtimeLength)));
        if (tempLength)
            qputenv("TMPDIR", QFile::encodeName(deep("tmp", tempLength)));
        ProgramDir dir;
        const QString address = InstanceChannel::Address(dir.path());
        QCOMPARE(address.isEmpty(), !reachable);
        InstanceChannel running;
        QCOMPARE(running.Listen(dir.path()), reachable);
        if (!reachable) {
            QVERIFY(!InstanceChannel::AskToShow(dir.path(), 200));
            return;
        }
        QVERIFY(QFile::encodeName(address).size() <= 107);
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(QFileInfo(address).path()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0700);
        QCOMPARE(st.st_uid, ::geteuid());
        QSignalSpy asked(&running, &InstanceChannel::ShowRequested);
        QVERIFY(InstanceChannel::AskToShow(dir.path()));
        QVERIFY(asked.wait(3000));
    }

    // The socket a crashed guide left behind is taken over; one that closes removes its own.
    void staleSocketTakenOver() {
        ProgramDir dir;
        const QString address = InstanceChannel::Address(dir.path());
        QFile::remove(address);
        QCOMPARE(RawSocket(address, false), 0);
        QVERIFY(QFile::exists(address));
        QVERIFY(!InstanceChannel::AskToShow(dir.path(), 200));  // nobody there
        {
            InstanceChannel running;
            QVERIFY(running.Listen(dir.path()));
            QSignalSpy asked(&running, &InstanceChannel::ShowRequested);
            QVERIFY(InstanceChannel::AskToShow(dir.path()));
            QVERIFY(asked.wait(3000));
        }
        QVERIFY(!QFile::exists(address));
    }

    // Anything but the one request is ignored, and the channel goes on serving.
    void onlyTheRequestCounts_data() {
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("another word") << QByteArray("raise\n");
        QTest::newRow("no line end") << QByteArray("show");
        QTest::newRow("more after it") << QByteArray("show\nshow\n");
        QTest::newRow("too long") << QByteArray(200, 'x');
        QTest::newRow("nothing") << QByteArray();
    }
    void onlyTheRequestCounts() {
        QFETCH(QByteArray, said);
        ProgramDir dir;
        InstanceChannel running;
        QVERIFY(running.Listen(dir.path()));
        QSignalSpy asked(&running, &InstanceChannel::ShowRequested);
        QLocalSocket peer;
        peer.connectToServer(InstanceChannel::Address(dir.path()));
        QVERIFY(peer.waitForConnected(2000));
        peer.write(said);
        QVERIFY(peer.waitForBytesWritten(2000) || said.isEmpty());
        QTest::qWait(200);
        peer.abort();
        QTest::qWait(100);
        QCOMPARE(asked.size(), 0);
        QVERIFY(InstanceChannel::AskToShow(dir.path()));
        QVERIFY(asked.wait(3000));
    }

    // A guide that does not answer (stopped, hung, still starting) holds up a second start for
    // well under a second; with nobody there at all it gives up as soon.
    void noAnswerEndsInTime() {
        ProgramDir dir;
        const QString address = InstanceChannel::Address(dir.path());
        QFile::remove(address);
        QElapsedTimer t;
        t.start();
        QVERIFY(!InstanceChannel::AskToShow(dir.path()));
        QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));

        const int fd = RawSocket(address, true);
        QVERIFY(fd >= 0);
        t.restart();
        for (int i = 0; i < 3; ++i)  // more than the queue takes
            InstanceChannel::AskToShow(dir.path());
        t.restart();
        InstanceChannel::AskToShow(dir.path());
        QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
        ::close(fd);
        QFile::remove(address);
    }
};

QTEST_GUILESS_MAIN(TestInstanceChannel)
#include "test_instance_channel.moc"
