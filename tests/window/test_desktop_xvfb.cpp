// The built guide in a private X server with a window manager, with and without a notification
// area: after "隐藏" there is always a way back, a second start brings the running guide to the
// front and touches nothing, and without a notification area a close request asks first.

#include "support/programdir.h"
#include "common/settings.h"
#include "common/week.h"
#include "support/x11probe.h"
#include "support/xvfb.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

// A desktop: the X server, a window manager, a notification area when asked for, and a guide
// in its own program directory.
class Session {
public:
    Xvfb x;
    std::unique_ptr<XProbe> probe;
    QProcess wm, tray, guide;
    ProgramDir dir;

    static QString Missing() {
        for (const char* tool : {"Xvfb", "openbox", "trayer", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QString::fromLatin1(tool) + QStringLiteral(" is not installed");
        return {};
    }

    ~Session() {
        for (QProcess* p : {&guide, &tray, &wm}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            ::kill(pid_t(p->processId()), SIGCONT);
            p->terminate();
            if (!p->waitForFinished(20000))
                p->kill();
            p->waitForFinished(3000);
        }
    }

    QProcessEnvironment Env() const {
        QProcessEnvironment env = x.Environment();
        if (::geteuid() == 0)
            env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        return env;
    }

    bool Begin(bool notificationArea) {
        if (!x.ok())
            return false;
        probe = std::make_unique<XProbe>(x.display());
        wm.setProcessEnvironment(Env());
        wm.start(QStringLiteral("openbox"), {});
        if (!WaitUntil([this] { return probe->WindowManagerRunning(); }, 20000))
            return false;
        if (notificationArea && !StartTray())
            return false;
        return dir.InstallBuilt(QStringLiteral("tarvoss")) &&
               dir.WriteListing(WeekStartFor(QDate::currentDate()), QStringLiteral("1.txt"),
                                {QStringLiteral("星期一"), QStringLiteral("08:00 新闻")}) &&
               dir.WriteConfig({QStringLiteral("[0]"), QStringLiteral("num=0"), QStringLiteral("[tx]"),
                                QStringLiteral("num=1"), QStringLiteral("0=08/01/15,19:30 新闻,cctv-3,3")});
    }

    // A notification area docked at the bottom right, as on a desktop.
    bool StartTray() {
        tray.setProcessEnvironment(Env());
        tray.start(QStringLiteral("trayer"), QStringLiteral("--edge bottom --align right --widthtype pixel --width "
                                                            "100 --heighttype pixel --height 32")
                                                 .split(u' '));
        return tray.waitForStarted();
    }

    // Starts the guide and waits for its main window; its window id, or 0.
    unsigned long StartGuide() {
        guide.setProcessEnvironment(Env());
        guide.setWorkingDirectory(dir.path());
        guide.start(dir.path() + QStringLiteral("/tarvoss"), {});
        unsigned long id = 0, seen = 0;
        // Up, managed and settled in front: a click before that may land nowhere.
        const bool up = WaitUntil(
            [&] {
                id = Search(QStringLiteral("^Vindla$"), true);
                seen = id ? id : seen;
                return id != 0 && InFront(id);
            },
            60000);
        if (!up) {  // what there was instead, for whoever reads the failure
            qWarning("the guide's window never came to the front: guide %s (exit %d); %s",
                     guide.state() == QProcess::Running ? "running" : "not running", guide.exitCode(),
                     qPrintable(Describe(seen)));
            return 0;
        }
        QTest::qWait(500);
        return id;
    }

    unsigned long Search(const QString& name, bool visibleOnly) const {
        QStringList args = {QStringLiteral("search")};
        if (visibleOnly)
            args << QStringLiteral("--onlyvisible");
        args << QStringLiteral("--name") << name;
        return x.Run(QStringLiteral("xdotool"), args).split(u'\n', Qt::SkipEmptyParts).value(0).toULong();
    }

    // The icon in the notification area: a small window of the guide's.
    bool IconDocked() const {
        const QStringList ids =
            x.Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                              QStringLiteral("--class"), QStringLiteral("tarvoss")})
                .split(u'\n', Qt::SkipEmptyParts);
        for (const QString& id : ids) {
            const QString g = x.Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), id});
            const QString size = g.section(QStringLiteral("Geometry: "), 1).trimmed();
            if (size.section(u'x', 0, 0).toInt() <= 64 && size.section(u'x', 1).toInt() <= 64)
                return true;
        }
        return false;
    }

    void Xdo(const QStringList& args) const { x.Run(QStringLiteral("xdotool"), args); }

    // A left click on the guide's "隐藏", as a person makes it: the pointer comes from elsewhere
    // and rests a moment (a click the very instant a window comes back can miss it).
    void ClickHide(unsigned long id) const {
        QTest::qWait(300);
        const QString window = QString::number(id);
        Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("400"),
             QStringLiteral("300")});
        Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("740"),
             QStringLiteral("76")});
        QTest::qWait(100);
        Xdo({QStringLiteral("click"), QStringLiteral("1")});
    }

    // What the X server says of the window, for a failure's message.
    QString Describe(unsigned long id) const {
        QStringList stack;
        for (const unsigned long w : probe->ClientsByStacking())
            stack << QString::number(w);
        return QStringLiteral("window %1: viewable %2, state %3; stacking %4")
            .arg(id)
            .arg(probe->Viewable(id))
            .arg(int(probe->State(id)))
            .arg(stack.join(u' '));
    }

    bool InFront(unsigned long id) const {
        return probe->Viewable(id) && probe->State(id) == XProbe::WmState::Normal &&
               probe->ClientsByStacking().value(probe->ClientsByStacking().size() - 1) == id;
    }

    // A second start: it must end at once, successfully, and touch no file.
    bool SecondStart(qint64* took) {
        const QByteArray config = ReadBytes(dir.config());
        const QDateTime modified = QFileInfo(dir.config()).lastModified();
        const QStringList files = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QProcess second;
        second.setProcessEnvironment(Env());
        second.setWorkingDirectory(dir.path());
        QElapsedTimer t;
        t.start();
        second.start(dir.path() + QStringLiteral("/tarvoss"), {});
        const bool ended = second.waitForFinished(10000);
        *took = t.elapsed();
        return ended && second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0 &&
               ReadBytes(dir.config()) == config && QFileInfo(dir.config()).lastModified() == modified &&
               QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) == files;
    }
};

}  // namespace

class TestDesktopXvfb : public QObject {
    Q_OBJECT
private slots:
    void withoutNotificationArea() {
        if (!Session::Missing().isEmpty())
            QSKIP(qPrintable(Session::Missing()));
        Session s;
        QVERIFY(s.Begin(false));
        const unsigned long id = s.StartGuide();
        QVERIFY(id);

        // "隐藏" minimises: the window manager still lists the window and brings it back.
        s.ClickHide(id);
        QVERIFY2(WaitUntil([&] { return s.probe->State(id) == XProbe::WmState::Iconic; }, 10000),
                 qPrintable(s.Describe(id)));
        QVERIFY(!s.probe->Viewable(id));
        QVERIFY(s.probe->ClientsByStacking().contains(id));
        s.Xdo({QStringLiteral("windowactivate"), QString::number(id)});
        QVERIFY2(WaitUntil([&] { return s.InFront(id); }, 10000), qPrintable(s.Describe(id)));
        s.ClickHide(id);
        QVERIFY2(WaitUntil([&] { return s.probe->State(id) == XProbe::WmState::Iconic; }, 10000),
                 qPrintable(s.Describe(id)));
        s.Xdo({QStringLiteral("windowmap"), QString::number(id)});
        QVERIFY(WaitUntil([&] { return s.probe->Viewable(id); }, 10000));

        // Minimised and under another window, a second start brings it to the front; so it does
        // when the guide cannot answer at that moment, once it can again.
        s.ClickHide(id);
        QVERIFY2(WaitUntil([&] { return s.probe->State(id) == XProbe::WmState::Iconic; }, 10000),
                 qPrintable(s.Describe(id)));
        const unsigned long cover = s.probe->Cover(QRect(0, 0, 1280, 1024), QStringLiteral("cover"));
        QVERIFY(WaitUntil([&] { return s.InFront(cover); }, 10000));
        qint64 took = 0;
        QVERIFY(s.SecondStart(&took));
        QVERIFY2(WaitUntil([&] { return s.InFront(id); }, 10000), qPrintable(s.Describe(id)));
        qInfo("the second start took %lld ms", took);

        s.ClickHide(id);
        QVERIFY2(WaitUntil([&] { return s.probe->State(id) == XProbe::WmState::Iconic; }, 10000),
                 qPrintable(s.Describe(id)));
        ::kill(pid_t(s.guide.processId()), SIGSTOP);
        QVERIFY(s.SecondStart(&took));
        QVERIFY2(took < 1000, qPrintable(QStringLiteral("the second start took %1 ms").arg(took)));
        QTest::qWait(300);
        QVERIFY(!s.probe->Viewable(id));
        ::kill(pid_t(s.guide.processId()), SIGCONT);
        QVERIFY2(WaitUntil([&] { return s.InFront(id); }, 10000), qPrintable(s.Describe(id)));

        // A notification area that comes later takes the icon, and "隐藏" hides again; once it is
        // gone, "隐藏" minimises again and a close request asks (below).
        QVERIFY(s.StartTray());
        QVERIFY(WaitUntil([&] { return s.IconDocked(); }, 30000));
        s.ClickHide(id);
        QVERIFY2(WaitUntil([&] { return !s.probe->Viewable(id); }, 10000), qPrintable(s.Describe(id)));
        QVERIFY(s.probe->State(id) != XProbe::WmState::Iconic);
        QVERIFY(s.SecondStart(&took));
        QVERIFY2(WaitUntil([&] { return s.InFront(id); }, 10000), qPrintable(s.Describe(id)));
        s.tray.kill();
        QVERIFY(s.tray.waitForFinished(10000));
        QVERIFY(WaitUntil([&] { return !s.IconDocked(); }, 10000));
        s.ClickHide(id);
        QVERIFY2(WaitUntil([&] { return s.probe->State(id) == XProbe::WmState::Iconic; }, 10000),
                 qPrintable(s.Describe(id)));

        // A close request asks the exit question, also when it comes from the taskbar while the
        // window is minimised; Cancel keeps the guide, OK ends it, saving.
        s.probe->CloseRequest(id);
        unsigned long question = 0;
        QVERIFY(WaitUntil([&] { return (question = s.Search(QStringLiteral("^提示$"), true)) != 0; }, 10000));
        s.Xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(question)});
        s.Xdo({QStringLiteral("key"), QStringLiteral("Escape")});
        QVERIFY(WaitUntil([&] { return !s.Search(QStringLiteral("^提示$"), true); }, 10000));
        QTest::qWait(300);
        QCOMPARE(s.guide.state(), QProcess::Running);
        QVERIFY(s.probe->Viewable(id));
        QCOMPARE(ReadSetting("system", "sc", "<none>", s.dir.config()), QStringLiteral("<none>"));

        s.probe->CloseRequest(id);
        QVERIFY(WaitUntil([&] { return (question = s.Search(QStringLiteral("^提示$"), true)) != 0; }, 10000));
        s.Xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(question)});
        s.Xdo({QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY(s.guide.waitForFinished(20000));
        QCOMPARE(s.guide.exitCode(), 0);
        QCOMPARE(ReadSetting("system", "sc", "<none>", s.dir.config()), QStringLiteral("0"));
        QCOMPARE(ReadSetting("tx", "0", "<none>", s.dir.config()), QStringLiteral("08/01/15,19:30 新闻,cctv-3,3"));
    }

    void withNotificationArea() {
        if (!Session::Missing().isEmpty())
            QSKIP(qPrintable(Session::Missing()));
        Session s;
        QVERIFY(s.Begin(true));
        unsigned long id = s.StartGuide();
        QVERIFY(id);
        QVERIFY(WaitUntil([&] { return s.IconDocked(); }, 30000));

        // "隐藏" hides as it always has (the icon brings the window back); a second start does too.
        s.ClickHide(id);
        QVERIFY(WaitUntil([&] { return !s.probe->Viewable(id); }, 10000));
        QVERIFY(s.probe->State(id) != XProbe::WmState::Iconic);
        qint64 took = 0;
        QVERIFY(s.SecondStart(&took));
        QVERIFY2(WaitUntil([&] { return s.InFront(id); }, 10000), qPrintable(s.Describe(id)));

        // A guide that crashed leaves its socket behind; the next guide takes it over.
        s.guide.kill();
        QVERIFY(s.guide.waitForFinished(10000));
        id = s.StartGuide();
        QVERIFY(id);
        QVERIFY(WaitUntil([&] { return s.IconDocked(); }, 30000));
        s.ClickHide(id);
        QVERIFY(WaitUntil([&] { return !s.probe->Viewable(id); }, 10000));
        QVERIFY(s.SecondStart(&took));
        QVERIFY2(WaitUntil([&] { return s.InFront(id); }, 10000), qPrintable(s.Describe(id)));

        // With the icon in place a close request ends the guide at once, as it always has.
        s.probe->CloseRequest(id);
        QVERIFY(s.guide.waitForFinished(20000));
        QCOMPARE(s.guide.exitCode(), 0);
        QCOMPARE(ReadSetting("system", "sc", "<none>", s.dir.config()), QStringLiteral("0"));
    }
};

QTEST_GUILESS_MAIN(TestDesktopXvfb)
#include "test_desktop_xvfb.moc"
