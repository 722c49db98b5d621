// The built guide in a private X server, stopped (SIGSTOP) while its clock moves on by more than
// an hour, then let go on (SIGCONT): its next check rings once for each reminder of the last hour
// and never for one older; another stop and step rings only for what fell due since. The bells
// are counted by the X server.

#include "support/programdir.h"
#include "support/x11probe.h"
#include "support/xvfb.h"

#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {
// The clock the guide reads, as libfaketime's timestamp file says it: "@" starts it at a moment
// from which it runs on. Both the wall clock and the one timers go by jump, as they do for a
// process that stands stopped that long.
bool SetClock(const QString& file, const QString& moment) {
    QSaveFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write("@" + moment.toLatin1() + "\n") > 0 && f.commit();
}

// Stops the guide, moves its clock, lets it go on once the library has read the new moment.
void StopAndStep(QProcess& guide, const QString& clock, const QString& moment) {
    ::kill(pid_t(guide.processId()), SIGSTOP);
    QVERIFY(SetClock(clock, moment));
    QTest::qWait(2500);  // longer than the library keeps what it read
    ::kill(pid_t(guide.processId()), SIGCONT);
}
}  // namespace

class TestAlarmXvfb : public QObject {
    Q_OBJECT
private slots:
    void catchesUpAfterAStop() {
        for (const char* tool : {"Xvfb", "faketime", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
        Xvfb x;
        if (!x.ok())
            QSKIP("Xvfb did not start");
        XProbe probe(x.display());
        QVERIFY(probe.ok());

        ProgramDir dir;
        QVERIFY(dir.InstallBuilt("tarvoss"));
        QVERIFY(dir.WriteListing("2008-1-14", "3.txt", {"08/01/15 星期二", "19:30 新闻"}));
        QVERIFY(dir.WriteConfig({"[0]", "num=1", "0=央视", "[1]", "num=4", "3=0,cctv-3", "[tx]", "num=5",
                                 "0=08/01/15,19:40 旧闻,cctv-3,3", "1=08/01/15,19:50 甲,cctv-3,3",
                                 "2=08/01/15,20:30 乙,cctv-3,3", "3=08/01/15,20:40 丙,cctv-3,3",
                                 "4=08/01/15,21:00 丁,cctv-3,3"}));
        QTemporaryDir elsewhere;  // the clock's file is no file of the program directory
        const QString clock = elsewhere.path() + "/clock";
        QVERIFY(SetClock(clock, "2008-01-15 19:29:20"));

        // The library the faketime command preloads, with the clock read from the file.
        QProcess ask;
        ask.start("faketime", {"-f", "+0", "/bin/sh", "-c", "printf %s \"$LD_PRELOAD\""});
        QVERIFY(ask.waitForFinished(10000));
        const QString library = QString::fromLocal8Bit(ask.readAllStandardOutput()).trimmed();
        QVERIFY2(library.contains("faketime"), qPrintable(library));

        QProcess guide;
        QProcessEnvironment env = x.Environment();
        if (::geteuid() == 0)
            env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        env.insert("LD_PRELOAD", library);
        env.insert("FAKETIME_TIMESTAMP_FILE", clock);
        env.insert("FAKETIME_CACHE_DURATION", "1");
        guide.setProcessEnvironment(env);
        guide.setWorkingDirectory(dir.path());
        guide.start(dir.path() + "/tarvoss", {});
        QVERIFY(guide.waitForStarted());
        QVERIFY(WaitUntil(
            [&] {
                return !x.Run("xdotool", {"search", "--onlyvisible", "--name", "^Vindla$"}).isEmpty();
            },
            60000));
        QCOMPARE(probe.Bells(), 0);

        // Stopped from 19:29 to 20:45: 19:50, 20:30 and 20:40 ring, 19:40 is over an hour late.
        StopAndStep(guide, clock, "2008-01-15 20:45:00");
        QVERIFY2(WaitUntil([&] { return probe.Bells() >= 3; }, 30000), qPrintable(QString::number(probe.Bells())));
        QVERIFY(WaitUntil(
            [&] {
                return !x.Run("xdotool", {"search", "--onlyvisible", "--name", "^提示$"}).isEmpty();
            },
            10000));
        QTest::qWait(2000);
        QCOMPARE(probe.Bells(), 3);

        // Stopped again until 21:00:30: only 21:00 rings; nothing rings twice.
        StopAndStep(guide, clock, "2008-01-15 21:00:30");
        QVERIFY2(WaitUntil([&] { return probe.Bells() >= 4; }, 30000), qPrintable(QString::number(probe.Bells())));
        QTest::qWait(2000);
        QCOMPARE(probe.Bells(), 4);
        QCOMPARE(guide.state(), QProcess::Running);

        ::kill(pid_t(guide.processId()), SIGTERM);
        if (!guide.waitForFinished(20000)) {
            guide.kill();
            guide.waitForFinished(5000);
        }
    }
};

QTEST_GUILESS_MAIN(TestAlarmXvfb)
#include "test_alarm_xvfb.moc"
