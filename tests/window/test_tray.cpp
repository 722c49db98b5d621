// The notification-area icon and its menu, driven through the desktop seam: the menu's choice and
// the answers to its questions come from the test.

#include "window/frmMain.h"
#include "window/channel_pane.h"
#include "window/tray_icon.h"
#include "window/lifetime.h"
#include "window/listbox.h"
#include "support/programdir.h"
#include "common/settings.h"
#include "support/testkit.h"

#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

namespace {
const QString kWeek = QStringLiteral("2008-1-14");
const QString kUpdateQuestion = QStringLiteral("您的电脑里已经有本周的电视节目了,您还要更新吗?");
const QString kExitQuestion = QStringLiteral("你确定要退出程序吗?");
const QStringList kTrayCaptions = {QStringLiteral("显示主窗口"), QStringLiteral("隐藏主窗口"), QStringLiteral("-"),
                                   QStringLiteral("立即更新"),   QStringLiteral("设置"),       QStringLiteral("-"),
                                   QStringLiteral("退出程序")};

// A stand-in for the window of the toolkit's embedded X11 icon (same class name): it reports
// what that window reports, a context request at the right button's press and a double-click;
// the release itself reaches the guide as the mouse event on the window.
class QSystemTrayIconSys : public QWidget {
    Q_OBJECT
public:
    explicit QSystemTrayIconSys(QSystemTrayIcon* icon) : QWidget(nullptr, Qt::Window), m_icon(icon) { resize(22, 22); }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::RightButton)
            emit m_icon->activated(QSystemTrayIcon::Context);
        else if (e->button() == Qt::LeftButton)
            emit m_icon->activated(QSystemTrayIcon::Trigger);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            emit m_icon->activated(QSystemTrayIcon::DoubleClick);
    }

private:
    QSystemTrayIcon* m_icon;
};

int UpdaterStarts(const FakeDesktop& d) {
    return static_cast<int>(d.started.filter(QStringLiteral("/weekfetch.dll")).size());
}
}  // namespace

class TestTray : public QObject {
    Q_OBJECT

    FakeDesktop* fake = nullptr;
    ProgramDir* dir = nullptr;
    frmMain* form = nullptr;

    void Load(bool weekPresent) {
        if (weekPresent)
            QVERIFY(dir->WriteListing(kWeek, QStringLiteral("1.txt"), {QStringLiteral("08/01/15 星期二")}));
        QVERIFY(dir->WriteConfig({QStringLiteral("[sc]"), QStringLiteral("num=1"),
                                  QStringLiteral("0=") + ChannelPane::FavouriteRecord(QStringLiteral("cctv-1"), 0),
                                  QStringLiteral("[system]"), QStringLiteral("sc=1")}));
        form = new frmMain(dir->path());
        form->Form_Load();
        form->show();
    }

private slots:
    void init() {
        fake = new FakeDesktop;
        fake->realPrograms = false;
        dir = new ProgramDir;
        NoteMainWindowUnloaded(false);
    }
    void cleanup() {
        delete form;
        form = nullptr;
        delete dir;
        delete fake;
    }

    void iconIsAddedOnceWithItsTip() {
        Load(true);
        QSystemTrayIcon* icon = trayIcon(form);
        QVERIFY(icon);
        QCOMPARE(icon->toolTip(), QStringLiteral("电视节目预告"));
        QVERIFY(!icon->icon().isNull());
        QVERIFY(!icon->contextMenu());  // the guide opens its own menu
        form->Tray().AddTrayIcon();
        QCOMPARE(trayIcon(form), icon);
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            QVERIFY(trayRetry(form)->isActive());  // keeps looking for a notification area
    }

    // Where the icon has no window of the guide's (D-Bus, other platforms) the toolkit's events
    // are all there is: only a double-click and the context request act.
    void iconEvents_data() {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("menu");
        QTest::addColumn<bool>("shown");
        QTest::newRow("double-click") << int(QSystemTrayIcon::DoubleClick) << false << true;
        QTest::newRow("context request") << int(QSystemTrayIcon::Context) << true << false;
        QTest::newRow("left click") << int(QSystemTrayIcon::Trigger) << false << false;
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << false << false;
    }
    void iconEvents() {
        QFETCH(int, reason);
        QFETCH(bool, menu);
        QFETCH(bool, shown);
        Load(true);
        form->hide();
        emit trayIcon(form)->activated(QSystemTrayIcon::ActivationReason(reason));
        QTest::qWait(20);  // commands run once the icon's own event is over
        QCOMPARE(fake->menusShown.size(), menu ? 1 : 0);
        if (menu)
            QCOMPARE(fake->menusShown.first(), kTrayCaptions);
        QCOMPARE(form->isVisible(), shown);
    }

    // The embedded X11 icon's window: the menu opens when the right button is released over it,
    // not at the press (when the toolkit already reports a context request), and not when the
    // button is released elsewhere; a left double-click shows the window. The window is named.
    void iconWindowEvents_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("menu");
        QTest::addColumn<bool>("shown");
        QTest::newRow("right press") << "right press" << false << false;
        QTest::newRow("right press and release") << "right click" << true << false;
        QTest::newRow("right released outside") << "right release outside" << false << false;
        QTest::newRow("left click") << "left click" << false << false;
        QTest::newRow("left double-click") << "left double-click" << false << true;
    }
    void iconWindowEvents() {
        QFETCH(QString, action);
        QFETCH(bool, menu);
        QFETCH(bool, shown);
        Load(true);
        form->hide();
        QSystemTrayIconSys iconWindow(trayIcon(form));
        iconWindow.show();
        QCOMPARE(iconWindow.windowTitle(), QStringLiteral("TrayIcon"));
        const QPoint in(10, 10), out(60, 60);
        if (action == "right press") {
            QTest::mousePress(&iconWindow, Qt::RightButton, {}, in);
        } else if (action == "right click") {
            QTest::mouseClick(&iconWindow, Qt::RightButton, {}, in);
        } else if (action == "right release outside") {
            QTest::mousePress(&iconWindow, Qt::RightButton, {}, in);
            QTest::mouseRelease(&iconWindow, Qt::RightButton, {}, out);
        } else if (action == "left click") {
            QTest::mouseClick(&iconWindow, Qt::LeftButton, {}, in);
        } else if (action == "left double-click") {
            QTest::mouseDClick(&iconWindow, Qt::LeftButton, {}, in);
        }
        QTest::qWait(20);  // commands run once the icon's own event is over
        QCOMPARE(fake->menusShown.size(), menu ? 1 : 0);
        QCOMPARE(form->isVisible(), shown);
    }

    void showHideAndDismiss() {
        Load(true);
        const QString panel = form->PanelText(1);
        fake->menuChoices = {2, 0, 1, 1};
        form->Tray().TrayIcon_RightButtonUp();
        QVERIFY(!form->isVisible());
        QVERIFY(!form->IsUnloaded());
        QVERIFY(timTime(form)->isActive());  // reminders keep being checked
        QCOMPARE(lstSC(form)->ListCount(), 1);
        form->Tray().TrayIcon_RightButtonUp();  // dismissed: nothing
        QVERIFY(!form->isVisible());
        form->Tray().TrayIcon_RightButtonUp();
        QVERIFY(form->isVisible());
        form->Tray().TrayIcon_RightButtonUp();  // shown again while visible: still visible
        QVERIFY(form->isVisible());
        QCOMPARE(fake->menusShown.size(), 4);
        QVERIFY(fake->questions.isEmpty());
        QCOMPARE(UpdaterStarts(*fake), 0);
        QCOMPARE(form->PanelText(1), panel);
    }

    void updateNow_data() {
        QTest::addColumn<bool>("weekPresent");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("requested");
        QTest::newRow("week present, yes") << true << true << true << true;
        QTest::newRow("week present, no") << true << false << true << false;
        QTest::newRow("no week") << false << false << false << true;
    }
    void updateNow() {
        QFETCH(bool, weekPresent);
        QFETCH(bool, answer);
        QFETCH(bool, asked);
        QFETCH(bool, requested);
        Load(weekPresent);
        fake->started.clear();
        form->SetPanel(1, QStringLiteral("cctv-1"));
        fake->answers = {answer};
        fake->menuChoices = {3};
        form->Tray().TrayIcon_RightButtonUp();
        QCOMPARE(fake->questions, asked ? QStringList{kUpdateQuestion} : QStringList());
        QCOMPARE(UpdaterStarts(*fake), requested ? 1 : 0);
        // The fake updater cannot start, so a request ends as a failure at once.
        QCOMPARE(form->PanelText(1), requested ? QStringLiteral("更新失败!") : QStringLiteral("cctv-1"));
    }

    void exit_data() {
        QTest::addColumn<bool>("hiddenFirst");
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << false << true;
        QTest::newRow("OK while hidden") << true << true;
        QTest::newRow("Cancel") << false << false;
    }
    void exit() {
        QFETCH(bool, hiddenFirst);
        QFETCH(bool, ok);
        Load(true);
        QVERIFY(WriteSettings(dir->config(), {{QStringLiteral("system"), QStringLiteral("sc"), QStringLiteral("9")}}));
        if (hiddenFirst)
            form->Tray().TrayCommand(2);
        fake->answers = {ok};
        fake->menuChoices = {4};
        form->Tray().TrayIcon_RightButtonUp();
        QCOMPARE(fake->questions, QStringList{kExitQuestion});
        QCOMPARE(form->IsUnloaded(), ok);
        QCOMPARE(MainWindowUnloaded(), ok);
        // Saved at unload only: the Favourites mode and the list go back to the file.
        const QString sc = ReadSetting(QStringLiteral("system"), QStringLiteral("sc"), QString(), dir->config());
        QCOMPARE(sc, ok ? QStringLiteral("1") : QStringLiteral("9"));
        if (ok) {
            QVERIFY(!trayIcon(form)->isVisible());
            QVERIFY(!trayRetry(form)->isActive());
            QVERIFY(!timTime(form)->isActive());
            QCOMPARE(ReadSetting(QStringLiteral("sc"), QStringLiteral("num"), QString(), dir->config()),
                     QStringLiteral("1"));
            form->Tray().TrayIcon_RightButtonUp();  // a late tray event after the unload opens nothing
            QCOMPARE(fake->menusShown.size(), 1);
        } else {
            QVERIFY(form->isVisible());
            QVERIFY(timTime(form)->isActive());
        }
    }
};

QTEST_MAIN(TestTray)
#include "test_tray.moc"
