// The built guide in a private X server with a real notification area (trayer): its icon is
// clicked as a person would, and its menu ends the program, which saves on the way out.

#include "support/programdir.h"
#include "common/settings.h"
#include "common/week.h"
#include "support/xwindows.h"

#include <QFileInfo>
#include <QRect>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

namespace {

// The icon: the guide's window docked in the notification area, which the guide names.
QRect TrayIconRect(const Xvfb& x) {
    const std::optional<XWindow> icon = NamedWindow(x, QStringLiteral("TrayIcon"));
    return icon ? icon->rect : QRect();
}

bool MenuOpen(const Xvfb& x) {
    return Shown(x, QStringLiteral("TrayMenu"));
}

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
        XVERIFY(x, WaitUntil([&] { return !TrayIconRect(x).isNull(); }, 60000), "the icon");
        XVERIFY(x, WaitUntil([&] { return Shown(x, QStringLiteral("Vindla")); }, 30000), "the main window");
        // Where the icon is now, once two looks agree: the notification area may move it while it
        // lays itself out, and a click aimed at where it was goes to the area instead.
        const auto toIcon = [&x] {
            QRect last, icon;
            WaitUntil(
                [&] {
                    const QRect before = last;
                    last = TrayIconRect(x);
                    QTest::qWait(250);
                    icon = last;
                    return !last.isNull() && last == before;
                },
                10000);
            const QPoint at = icon.center();
            return QStringList{QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())};
        };

        // The menu opens on the right button's release, not on its press.
        Xdo(x, toIcon() + QStringList{QStringLiteral("mousedown"), QStringLiteral("3")});
        QTest::qWait(300);
        XVERIFY(x, !MenuOpen(x), "no menu after the press alone");
        Xdo(x, {QStringLiteral("mouseup"), QStringLiteral("3")});
        XVERIFY(x, WaitUntil([&] { return MenuOpen(x); }, 10000), "the menu after the release");

        // "隐藏主窗口", the second command.
        Xdo(x, {QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
        XVERIFY(x, WaitUntil([&] { return !Shown(x, QStringLiteral("Vindla")); }, 10000), "the window hidden");
        XVERIFY(x, guide.state() == QProcess::Running, "the guide still running");

        // A left double-click on the icon brings the window back.
        Xdo(x, toIcon() + QStringList{QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                                      QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
        XVERIFY(x, WaitUntil([&] { return Shown(x, QStringLiteral("Vindla")); }, 10000), "the window back");

        // "退出程序", the last command, confirmed with OK (the default button).
        Xdo(x, toIcon() + QStringList{QStringLiteral("click"), QStringLiteral("3")});
        XVERIFY(x, WaitUntil([&] { return MenuOpen(x); }, 10000), "the menu after a right click");
        Xdo(x, {QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")});
        XVERIFY(x, AnswerQuestion(x, QStringLiteral("Return")), "the exit question answered");
        XVERIFY(x, guide.waitForFinished(20000), "the guide ended");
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
