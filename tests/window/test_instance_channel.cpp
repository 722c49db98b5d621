// The channel by which a second start asks the running guide to show its window.

#include "window/instance_channel.h"
#include "support/programdir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include <sys/socket.h>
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
