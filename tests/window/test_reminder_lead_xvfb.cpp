// The built guide in a private X server with a lead time of 5 minutes in config.ini and its clock
// under libfaketime: each reminder rings once, 5 minutes before its programme, not again at the
// start itself; a lead changed in config.ini while it runs counts from the next check on. The clock is
// moved while the guide stands stopped (SIGSTOP), so that its 59-second timer is due at once when
// it goes on. The bells are counted by the X server.

#include "support/programdir.h"
#include "support/x11probe.h"
#include "support/xvfb.h"
#include "common/settings.h"

#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {
// libfaketime's timestamp file: "@" starts the clock at a moment from which it runs on.
bool SetClock(const QString& file, const QString& moment) {
    QSaveFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write("@" + moment.toLatin1() + "\n") > 0 && f.commit();
}

void StopAndStep(QProcess& guide, const QString& clock, const QString& moment) {
    ::kill(pid_t(guide.processId()), SIGSTOP);
    QVERIFY(SetClock(clock, moment));
    QTest::qWait(2500);  // longer than the library keeps what it read
    ::kill(pid_t(guide.processId()), SIGCONT);
}
}  // namespace

class TestReminderLeadXvfb : public QObject {
    Q_OBJECT
private slots:
    void ringsBeforeTheStart() {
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
        QVERIFY(dir.WriteListing("2008-1-14", "3.txt", {"08/01/15 星期二", "19:30 新闻", "19:40 天气", "20:30 电影"}));
        // The pop-up alone: no notification is asked of a bus the test does not have.
        QVERIFY(dir.WriteConfig({"[0]", "num=1", "0=央视", "[1]", "num=4", "3=0,cctv-3", "[tx]", "num=3",
                                 "0=08/01/15,19:30 新闻,cctv-3,3", "1=08/01/15,19:40 天气,cctv-3,3",
                                 "2=08/01/15,20:30 电影,cctv-3,3", "[system]", "remindlead=5", "remindkind=1"}));
        QTemporaryDir elsewhere;
        const QString clock = elsewhere.path() + "/clock";
        QVERIFY(SetClock(clock, "2008-01-15 19:20:00"));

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
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarvoss-test-bus");
        guide.setProcessEnvironment(env);
        guide.setWorkingDirectory(dir.path());
        guide.start(dir.path() + "/tarvoss", {});
        QVERIFY(guide.waitForStarted());
        QVERIFY(WaitUntil(
            [&] {
                return !x.Run("xdotool", {"search", "--onlyvisible", "--name", "^Vindla$"}).isEmpty();
            },
            60000));

        // 19:25: 新闻 rings, 5 minutes early; 天气 (19:35 with the lead) not yet.
        StopAndStep(guide, clock, "2008-01-15 19:25:10");
        QVERIFY2(WaitUntil([&] { return probe.Bells() >= 1; }, 30000), qPrintable(QString::number(probe.Bells())));
        QVERIFY(WaitUntil(
            [&] {
                return !x.Run("xdotool", {"search", "--onlyvisible", "--name", "^提示$"}).isEmpty();
            },
            10000));
        QTest::qWait(2000);
        QCOMPARE(probe.Bells(), 1);

        // 19:31: the start of 新闻 is no second bell, and 天气 comes at 19:35, no sooner.
        StopAndStep(guide, clock, "2008-01-15 19:31:10");
        QTest::qWait(4000);
        QCOMPARE(probe.Bells(), 1);
        StopAndStep(guide, clock, "2008-01-15 19:35:10");
        QVERIFY2(WaitUntil([&] { return probe.Bells() >= 2; }, 30000), qPrintable(QString::number(probe.Bells())));

        // A lead of 54 minutes written while it runs: 电影 at 20:30 rings at the next check, 19:36.
        WriteSetting("system", "remindlead", "54", dir.config());
        StopAndStep(guide, clock, "2008-01-15 19:36:10");
        QVERIFY2(WaitUntil([&] { return probe.Bells() >= 3; }, 30000), qPrintable(QString::number(probe.Bells())));
        QTest::qWait(2000);
        QCOMPARE(probe.Bells(), 3);
        QCOMPARE(guide.state(), QProcess::Running);

        ::kill(pid_t(guide.processId()), SIGTERM);
        if (!guide.waitForFinished(20000)) {
            guide.kill();
            guide.waitForFinished(5000);
        }
    }
};

QTEST_GUILESS_MAIN(TestReminderLeadXvfb)
#include "test_reminder_lead_xvfb.moc"
