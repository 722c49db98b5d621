#include "support/httpserver.h"
#include "support/programdir.h"
#include "common/settings.h"
#include "common/week.h"
#include "support/xvfb.h"

#include <QFileInfo>
#include <QTest>

#include <csignal>

namespace {
bool WriteScript(const QString& path, const QByteArray& body) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    return f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}
}  // namespace

// The built guide, run for real in a private X server.
class TestProgram : public QObject {
    Q_OBJECT
private slots:
    void runsRefusesASecondCopyAndSavesOnTerminate() {
        Xvfb x;
        if (!x.ok())
            QSKIP("Xvfb is not installed");
        if (QStandardPaths::findExecutable("xdotool").isEmpty())
            QSKIP("xdotool is not installed");
        ProgramDir dir;
        QVERIFY(dir.InstallBuilt("tarvoss"));
        QVERIFY(dir.InstallBuilt("weekfetch.dll"));
        QVERIFY(dir.InstallBuilt("tarvoss_webview.so"));
        QVERIFY(WriteScript(dir.path() + "/orrinsplash.dll", "echo started >> splash.log; exec sleep 60"));
        const QString week = WeekStartFor(QDate::currentDate());
        QVERIFY(dir.WriteListing(week, "1.txt", {"星期一", "08:00 新闻"}));
        QVERIFY(dir.WriteConfig({"[0]", "num=1", "0=央视", "[1]", "num=1", "0=0,cctv-1"}));

        // The strip's page, served here: only a page that answers gets the browser view.
        HttpServer server;
        server.Serve("/ads.htm", HttpReply::Ok("<html><body>ads</body></html>", "text/html; charset=utf-8"));
        QProcessEnvironment env = x.Environment();
        env.insert("TARVOSS_ADS_URL", server.Url("/ads.htm").toString());
        QProcess guide;
        guide.setProcessEnvironment(env);
        guide.setWorkingDirectory(dir.path());
        guide.start(dir.path() + "/tarvoss", {});
        QVERIFY(guide.waitForStarted());
        const auto mainWindow = [&x] { return x.Run("xdotool", {"search", "--name", "^Vindla$"}).trimmed(); };
        QVERIFY(WaitUntil([&] { return !mainWindow().isEmpty(); }, 60000));
        QVERIFY(WaitUntil([&] { return ReadBytes(dir.path() + "/splash.log") == "started\n"; }, 10000));

        // The advertisement's browser view arrives after the window is up; the window stays the
        // same one (a re-created window would vanish and come back before the user's eyes).
        const QString shown = mainWindow();
        const QString pid = QString::number(guide.processId());
        QVERIFY2(WaitUntil(
                     [&] {
                         return !x.Run("pgrep", {"-P", pid, "-f", "QtWebEngineProcess"}).isEmpty();
                     },
                     60000),
                 "the browser view never started");
        QTest::qWait(1000);
        QCOMPARE(mainWindow(), shown);

        // A second copy ends at once and neither reads nor writes anything.
        const QByteArray config = ReadBytes(dir.config());
        const QDateTime modified = QFileInfo(dir.config()).lastModified();
        QProcess second;
        second.setProcessEnvironment(x.Environment());
        second.setWorkingDirectory(dir.path());
        second.start(dir.path() + "/tarvoss", {});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(ReadBytes(dir.config()), config);
        QCOMPARE(QFileInfo(dir.config()).lastModified(), modified);
        QCOMPARE(ReadBytes(dir.path() + "/splash.log"), QByteArray("started\n"));
        QCOMPARE(x.Run("xdotool", {"search", "--name", "^Vindla$"}).trimmed().split('\n').size(), 1);

        // Asked to end by the platform: it saves as an orderly exit does.
        ::kill(static_cast<pid_t>(guide.processId()), SIGTERM);
        QVERIFY(guide.waitForFinished(20000));
        QCOMPARE(ReadSetting("system", "sc", "<none>", dir.config()), QStringLiteral("0"));
        QCOMPARE(ReadSetting("sc", "num", "<none>", dir.config()), QStringLiteral("0"));
        QCOMPARE(ReadSetting("1", "0", "", dir.config()), QStringLiteral("0,cctv-1"));
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "test_program.moc"
