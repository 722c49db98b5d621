// The built guide in a private X server with a real notification area (trayer): its icon is
// clicked as a person would, and its menu ends the program, which saves on the way out.

#include "programdir.h"
#include "settings.h"
#include "week.h"
#include "xvfb.h"

#include <QFileInfo>
#include <QRect>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

namespace {


// The visible windows of the guide, with their places.
struct XWindow {
    QString id;
    QString name;
    QRect rect;
};

QList<XWindow> GuideWindows(const Xvfb& x) {
    QList<XWindow> found;
    const QStringList ids =
        x.Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--class"), QStringLiteral("tarvoss")})
            .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        XWindow w{id, x.Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id}).trimmed(), {}};
        QHash<QString, int> g;
        const QString shell = x.Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                                QStringLiteral("--shell"), id});
        for (const QString& line : shell.split(u'\n', Qt::SkipEmptyParts))
            g.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
        w.rect = QRect(g.value(QStringLiteral("X")), g.value(QStringLiteral("Y")), g.value(QStringLiteral("WIDTH")),
                       g.value(QStringLiteral("HEIGHT")));
        found << w;
    }
    return found;
}

// The icon: the guide's small window docked in the notification area.
QRect TrayIconRect(const Xvfb& x) {
    for (const XWindow& w : GuideWindows(x))
        if (w.rect.width() > 0 && w.rect.width() <= 64 && w.rect.height() <= 64)
            return w.rect;
    return {};
}

bool Visible(const Xvfb& x, const QString& name) {
    for (const XWindow& w : GuideWindows(x))
        if (w.name == name)
            return true;
    return false;
}

// A pop-up menu is the one guide window that is neither the icon, the main window nor a question.
bool MenuOpen(const Xvfb& x) {
    for (const XWindow& w : GuideWindows(x))
        if (w.rect.height() > 64 && w.name != QLatin1String("Vindla") && w.name != QLatin1String("提示"))
            return true;
    return false;
}

// What the guide shows, for a failure's message.
QString Describe(const Xvfb& x) {
    QStringList parts;
    for (const XWindow& w : GuideWindows(x))
        parts << QStringLiteral("%1 \"%2\" %3,%4 %5x%6")
                     .arg(w.id, w.name)
                     .arg(w.rect.x())
                     .arg(w.rect.y())
                     .arg(w.rect.width())
                     .arg(w.rect.height());
    parts << x.Run(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation")}).trimmed();
    return parts.join(QStringLiteral("; "));
}

void Xdo(const Xvfb& x, const QStringList& args) { x.Run(QStringLiteral("xdotool"), args); }

}  // namespace

class TestTrayXvfb : public QObject {
    Q_OBJECT
private slots:
    void iconMenuHidesShowsAndExits() {
        for (const char* tool : {"Xvfb", "trayer", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
        Xvfb x;
        if (!x.ok())
            QSKIP("Xvfb did not start");

        QProcess tray;
        tray.setProcessEnvironment(x.Environment());
        // A notification area docked at the bottom right, as on a desktop.
        tray.start(QStringLiteral("trayer"),
                   QStringLiteral("--edge bottom --align right --widthtype pixel --width 100 --heighttype pixel "
                                  "--height 32")
                       .split(u' '));
        QVERIFY(tray.waitForStarted());

        ProgramDir dir;
        QVERIFY(dir.InstallBuilt(QStringLiteral("tarvoss")));
        QVERIFY(dir.WriteListing(WeekStartFor(QDate::currentDate()), QStringLiteral("1.txt"),
                                 {QStringLiteral("星期一"), QStringLiteral("08:00 新闻")}));
        QVERIFY(dir.WriteConfig({QStringLiteral("[0]"), QStringLiteral("num=0")}));  // nothing saved yet

        QProcess guide;
        QProcessEnvironment env = x.Environment();
        if (::geteuid() == 0)
            env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        guide.setProcessEnvironment(env);
        guide.setWorkingDirectory(dir.path());
        guide.start(dir.path() + QStringLiteral("/tarvoss"), {});
        QVERIFY(guide.waitForStarted());
        QVERIFY(WaitUntil([&] { return !TrayIconRect(x).isNull(); }, 60000));
        QVERIFY(WaitUntil([&] { return Visible(x, QStringLiteral("Vindla")); }, 30000));
        // Where the icon is now: the notification area may move it while it lays itself out.
        const auto toIcon = [&x] {
            const QPoint icon = TrayIconRect(x).center();
            return QStringList{QStringLiteral("mousemove"), QString::number(icon.x()), QString::number(icon.y())};
        };

        // Under this private X server a right click on the icon has now and then gone unanswered
        // (a few runs in some forty; the cause is not known). A second click is what a person
        // does, and the output says when it was needed.
        const auto menuOpened = [&] {
            if (WaitUntil([&] { return MenuOpen(x); }, 5000))
                return true;
            qWarning("no menu after the first right click (%s); clicking again", qPrintable(Describe(x)));
            Xdo(x, toIcon() + QStringList{QStringLiteral("click"), QStringLiteral("3")});
            return WaitUntil([&] { return MenuOpen(x); }, 5000);
        };

        // The menu opens on the right button's release, not on its press.
        Xdo(x, toIcon() + QStringList{QStringLiteral("mousedown"), QStringLiteral("3")});
        QTest::qWait(300);
        QVERIFY(!MenuOpen(x));
        Xdo(x, {QStringLiteral("mouseup"), QStringLiteral("3")});
        QVERIFY2(menuOpened(), qPrintable(Describe(x)));

        // "隐藏主窗口", the second command.
        Xdo(x, {QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
        QVERIFY(WaitUntil([&] { return !Visible(x, QStringLiteral("Vindla")); }, 10000));
        QCOMPARE(guide.state(), QProcess::Running);

        // A left double-click on the icon brings the window back.
        Xdo(x, toIcon() + QStringList{QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                                    QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
        QVERIFY(WaitUntil([&] { return Visible(x, QStringLiteral("Vindla")); }, 10000));

        // "退出程序", the last command, confirmed with OK (the default button).
        Xdo(x, toIcon() + QStringList{QStringLiteral("click"), QStringLiteral("3")});
        QVERIFY2(menuOpened(), qPrintable(Describe(x)));
        Xdo(x, {QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")});
        QVERIFY(WaitUntil([&] { return Visible(x, QStringLiteral("提示")); }, 10000));
        Xdo(x, {QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY(guide.waitForFinished(20000));
        QCOMPARE(guide.exitStatus(), QProcess::NormalExit);
        QCOMPARE(guide.exitCode(), 0);
        QCOMPARE(ReadSetting(QStringLiteral("system"), QStringLiteral("sc"), QStringLiteral("<none>"), dir.config()),
                 QStringLiteral("0"));
        QCOMPARE(ReadSetting(QStringLiteral("tx"), QStringLiteral("num"), QString(), dir.config()),
                 QStringLiteral("0"));

        tray.terminate();
        tray.waitForFinished(3000);
    }
};

QTEST_GUILESS_MAIN(TestTrayXvfb)
#include "test_tray_xvfb.moc"
