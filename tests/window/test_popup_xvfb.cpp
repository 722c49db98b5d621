#include "support/programdir.h"
#include "support/xvfb.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

// The built guide in a private X server with a window manager, its clock set just before a
// reminder's minute: the 59-second check finds the reminder and the pop-up comes up and slides to
// its place without taking the keyboard from the program in use; a click moves to it, and Escape
// closes it.
class TestPopupXvfb : public QObject {
    Q_OBJECT

    static void End(QProcess& p) {
        if (p.state() == QProcess::NotRunning)
            return;
        p.terminate();
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }

private slots:
    void reminderPopsUp() {
        for (const char* tool : {"faketime", "xdotool", "openbox", "xmessage", "xprop"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(QString::fromLatin1(tool) + " is not installed"));
        Xvfb x;
        if (!x.ok())
            QSKIP("Xvfb is not installed");
        QProcess wm, work;
        wm.setProcessEnvironment(x.Environment());
        wm.start("openbox", {});
        QVERIFY(WaitUntil(
            [&x] {
                return x.Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
            },
            20000));
        ProgramDir dir;
        QVERIFY(dir.InstallBuilt("tarvoss"));
        // This week's folder is there, so no update is asked for.
        QVERIFY(dir.WriteListing("2008-1-14", "3.txt", {"08/01/15 星期二", "19:30 新闻"}));
        QVERIFY(dir.WriteConfig({"[0]", "num=1", "0=央视", "[1]", "num=4", "3=0,cctv-3", "[tx]", "num=1",
                                 "0=08/01/15,19:30 新闻,cctv-3,3"}));

        QProcess guide;
        QProcessEnvironment env = x.Environment();
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        env.insert("FAKETIME_DONT_FAKE_MONOTONIC", "1");  // the timers keep the real pace
        guide.setProcessEnvironment(env);
        guide.setWorkingDirectory(dir.path());
        // The clock starts 40 s before 19:30 and runs on: the first check, 59 s after a start-up of
        // up to 40 s, falls in that minute.
        guide.start("faketime", {"2008-01-15 19:29:20", dir.path() + "/tarvoss"});
        QVERIFY(guide.waitForStarted());

        // The user works in another program once the guide is up.
        QVERIFY(WaitUntil(
            [&x] {
                return !x.Run("xdotool", {"search", "--onlyvisible", "--class", "tarvoss"}).isEmpty();
            },
            40000));
        work.setProcessEnvironment(x.Environment());
        work.start("xmessage", {"-name", "work", "-geometry", "+40+40", "working"});
        QString workId;
        QVERIFY(WaitUntil(
            [&] {
                workId = x.Run("xdotool", {"search", "--onlyvisible", "--classname", "^work$"}).section('\n', 0, 0);
                return !workId.isEmpty() && x.Run("xdotool", {"getactivewindow"}).trimmed() == workId;
            },
            20000));

        const auto popup = [&x] {
            return x.Run("xdotool", {"search", "--onlyvisible", "--name", "^提示$"}, 3000).trimmed();
        };
        // A bounded wait that says what went wrong, well inside the test's own time limit.
        QString found;
        const bool settled = WaitUntil(
            [&] {
                found = popup();
                return !found.isEmpty() || guide.state() != QProcess::Running;
            },
            110000);
        QVERIFY2(
            guide.state() == QProcess::Running,
            qPrintable("the guide ended early: " + QString::fromLocal8Bit(guide.readAllStandardError().right(2000))));
        QVERIFY2(settled, "no pop-up within 110 s");
        // It rests with its right edge on the screen's and its bottom 21 px above the bottom edge.
        const QString id = found.split('\n').first();
        const auto geometry = [&x, &id] { return x.Run("xdotool", {"getwindowgeometry", id}); };
        QVERIFY(WaitUntil([&] { return geometry().contains("Position: 1035,844"); }, 5000));
        QVERIFY(geometry().contains("Geometry: 245x159"));
        const auto active = [&x] { return x.Run("xdotool", {"getactivewindow"}).trimmed(); };
        QCOMPARE(active(), workId);

        // A click on the panel moves to it; Escape closes it, and the guide runs on.
        x.Run("xdotool", {"mousemove", "1065", "904", "click", "1"});
        QVERIFY2(WaitUntil([&] { return active() == id; }, 10000), qPrintable("active: " + active()));
        x.Run("xdotool", {"key", "Escape"});
        QVERIFY(WaitUntil([&] { return popup().isEmpty(); }, 10000));
        QCOMPARE(guide.state(), QProcess::Running);

        ::kill(static_cast<pid_t>(guide.processId()), SIGTERM);
        if (!guide.waitForFinished(20000)) {
            guide.kill();
            guide.waitForFinished(5000);
        }
        End(work);
        End(wm);
    }

    // The pop-up's accessibility on a platform that has it: the X server's, with a session bus of
    // its own where the accessibility bus starts on demand (test_frmTS's checks, run there).
    void accessibleOnX() {
        if (QStandardPaths::findExecutable("dbus-run-session").isEmpty())
            QSKIP("dbus-run-session is not installed");
        if (!QFileInfo::exists("/usr/share/dbus-1/services/org.a11y.Bus.service"))
            QSKIP("the accessibility bus (at-spi2-core) is not installed");
        Xvfb x;
        if (!x.ok())
            QSKIP("Xvfb is not installed");
        QProcess t;
        QProcessEnvironment env = x.Environment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        t.setProcessEnvironment(env);
        t.start("dbus-run-session",
                {"--", QCoreApplication::applicationDirPath() + "/test_frmTS", "accessible", "keys", "startsIn"});
        QVERIFY(t.waitForFinished(120000));
        const QString out = QString::fromUtf8(t.readAllStandardOutput());
        QVERIFY2(t.exitCode() == 0 && out.contains("PASS   : TestFrmTS::accessible()"), qPrintable(out.right(3000)));
    }
};

QTEST_GUILESS_MAIN(TestPopupXvfb)
#include "test_popup_xvfb.moc"
