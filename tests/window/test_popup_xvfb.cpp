#include "support/programdir.h"
#include "support/xvfb.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

// The built guide in a private X server, its clock set just before a reminder's minute: the
// 59-second check finds the reminder and the pop-up comes up and slides to its place.
class TestPopupXvfb : public QObject {
    Q_OBJECT
private slots:
    void reminderPopsUp() {
        if (QStandardPaths::findExecutable("faketime").isEmpty())
            QSKIP("faketime is not installed");
        if (QStandardPaths::findExecutable("xdotool").isEmpty())
            QSKIP("xdotool is not installed");
        Xvfb x;
        if (!x.ok())
            QSKIP("Xvfb is not installed");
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

        const auto popup = [&x] { return x.Run("xdotool", {"search", "--name", "^提示$"}, 3000).trimmed(); };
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

        ::kill(static_cast<pid_t>(guide.processId()), SIGTERM);
        if (!guide.waitForFinished(20000)) {
            guide.kill();
            guide.waitForFinished(5000);
        }
    }
};

QTEST_GUILESS_MAIN(TestPopupXvfb)
#include "test_popup_xvfb.moc"
