// The advertisement strip of the built guide, run for real in a private X server: the browser
// engine starts only for a page that answers with HTML, the terminal stays quiet, and nothing the
// guide started outlives it.

#include "common/week.h"
#include "support/httpserver.h"
#include "support/programdir.h"
#include "support/xvfb.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

Q_DECLARE_METATYPE(HttpReply)

namespace {
// The guide's process and every process below it, from /proc.
QList<qint64> ProcessTree(qint64 root) {
    QList<qint64> tree{root};
    for (qsizetype i = 0; i < tree.size(); ++i) {
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number)
                continue;
            const QByteArray stat = ReadBytes(QStringLiteral("/proc/%1/stat").arg(pid));
            const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields.at(1).toLongLong() == tree.at(i))
                tree.append(pid);
        }
    }
    return tree;
}

bool Alive(qint64 pid) {
    const QByteArray stat = ReadBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.isEmpty() && !stat.mid(stat.lastIndexOf(')') + 2).startsWith('Z');
}

// The page's own colour, so that a look at the screen tells it is drawn inside the strip.
const QByteArray kPage = "<html><body style=\"background:#00ff00\">ads</body></html>";

// Whether the strip (the window's top band) shows the page: a pixel of it read off the screen.
bool StripShowsPage(Xvfb& x) {
    if (QStandardPaths::findExecutable("xdotool").isEmpty() || QStandardPaths::findExecutable("import").isEmpty())
        return true;  // nothing to look with here: the engine's start is all that is checked
    const QString window = x.Run("xdotool", {"search", "--name", "^Vindla$"}).trimmed().section('\n', 0, 0);
    if (window.isEmpty())
        return false;
    int left = -1, top = -1;
    for (const QString& line : x.Run("xdotool", {"getwindowgeometry", "--shell", window}).split('\n')) {
        if (line.startsWith("X="))
            left = line.mid(2).toInt();
        else if (line.startsWith("Y="))
            top = line.mid(2).toInt();
    }
    if (left < 0 || top < 0)
        return false;
    const QString pixel = x.Run("import", {"-window", "root", "-depth", "8", "-crop",
                                           QStringLiteral("1x1+%1+%2").arg(left + 300).arg(top + 30), "txt:-"});
    return pixel.contains("#00FF00");
}

bool RunsEngine(qint64 guide) {
    for (const qint64 pid : ProcessTree(guide))
        if (pid != guide && ReadBytes(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains("QtWebEngineProcess"))
            return true;
    return false;
}
}  // namespace

class TestAds : public QObject {
    Q_OBJECT
private slots:
    void engineOnlyForAPageThatAnswers_data() {
        QTest::addColumn<HttpReply>("reply");
        QTest::addColumn<bool>("module");  // the browser view's module beside the guide
        QTest::addColumn<bool>("engine");
        const HttpReply html = HttpReply::Ok(kPage, "text/html; charset=utf-8");
        QTest::newRow("html") << html << true << true;
        QTest::newRow("redirect to html") << HttpReply::MovedTo("/page.htm") << true << true;
        QTest::newRow("404") << HttpReply::Status(404) << true << false;
        QTest::newRow("not html") << HttpReply::Ok("ads", "text/plain") << true << false;
        QTest::newRow("hang-up") << HttpReply::HangUp() << true << false;
        // A guide copied without its module: a blank strip and one line on the terminal, never a crash.
        QTest::newRow("html, module missing") << html << false << false;
    }
    void engineOnlyForAPageThatAnswers() {
        QFETCH(HttpReply, reply);
        QFETCH(bool, module);
        QFETCH(bool, engine);
        Xvfb x;
        if (!x.ok())
            QSKIP("Xvfb is not installed");
        ProgramDir dir;
        QVERIFY(dir.InstallBuilt("tarvoss"));
        QVERIFY(dir.InstallBuilt("weekfetch.dll"));
        if (module)
            QVERIFY(dir.InstallBuilt("tarvoss_webview.so"));
        QVERIFY(dir.WriteListing(WeekStartFor(QDate::currentDate()), "1.txt", {"星期一", "08:00 新闻"}));
        QVERIFY(dir.WriteConfig({"[0]", "num=1", "0=央视", "[1]", "num=1", "0=0,cctv-1"}));
        HttpServer server;
        server.Serve("/ads.htm", reply);
        server.Serve("/page.htm", HttpReply::Ok(kPage, "text/html"));
        QTemporaryDir runtime;
        QProcessEnvironment env = x.Environment();
        env.insert("TARVOSS_ADS_URL", server.Url("/ads.htm").toString());
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.remove("QT_LOGGING_RULES");
        env.remove("QTWEBENGINE_CHROMIUM_FLAGS");
        // No session bus: one launched for the guide would outlive it. A dbus-launch that only
        // tells it was run stands in for the real one.
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        const QString launched = runtime.path() + "/dbus-launch.ran";
        QVERIFY(QDir().mkpath(runtime.path() + "/bin"));
        QFile launcher(runtime.path() + "/bin/dbus-launch");
        QVERIFY(launcher.open(QIODevice::WriteOnly));
        launcher.write("#!/bin/sh\necho ran >> '" + QFile::encodeName(launched) + "'\nexit 1\n");
        launcher.close();
        QVERIFY(launcher.setPermissions(launcher.permissions() | QFileDevice::ExeOwner));
        env.insert("PATH", runtime.path() + "/bin:" + env.value("PATH"));
        QProcess guide;
        guide.setProcessEnvironment(env);
        guide.setWorkingDirectory(dir.path());
        guide.start(dir.path() + "/tarvoss", {});
        QVERIFY(guide.waitForStarted());
        const qint64 pid = guide.processId();
        QVERIFY(WaitUntil([&] { return server.Hits("/ads.htm") > 0; }, 60000));
        if (engine) {
            QVERIFY2(WaitUntil([&] { return RunsEngine(pid); }, 60000), "the browser view never started");
            // Drawn in the strip itself, not in a window of its own somewhere else.
            QVERIFY2(WaitUntil([&] { return StripShowsPage(x); }, 60000), "the strip never showed the page");
        } else {
            QTest::qWait(3000);
            QVERIFY(!RunsEngine(pid));
        }
        QCOMPARE(guide.state(), QProcess::Running);

        const QList<qint64> started = ProcessTree(pid);
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        QVERIFY(guide.waitForFinished(20000));
        QCOMPARE(guide.exitStatus(), QProcess::NormalExit);
        for (const qint64 child : started)
            QVERIFY2(WaitUntil([&] { return !Alive(child); }, 10000),
                     qPrintable(QString::number(child) + " outlived it"));
        QVERIFY2(!QFileInfo::exists(launched), "a session bus was launched");
        // A normal start says nothing on the terminal; a missing module is said once.
        QByteArray said = guide.readAllStandardError() + guide.readAllStandardOutput();
        if (::geteuid() == 0)  // the engine's one line when its sandbox is off, as it is for root only
            said.replace("Sandboxing disabled by user.", "");
        if (!module) {
            const QByteArray missing = "tarvoss: the advertisement strip stays blank: tarvoss_webview.so is missing\n";
            QCOMPARE(said.count(missing), 1);
            said.replace(missing, "");
        }
        QVERIFY2(said.trimmed().isEmpty(), said.constData());
    }
};

QTEST_GUILESS_MAIN(TestAds)
#include "test_ads_xvfb.moc"
