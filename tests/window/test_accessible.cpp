// What assistive technology is told about the main window, read through Qt's accessibility
// interfaces as a screen reader's bridge reads them: a Chinese name and the right role for every
// control, option buttons as radio buttons, the window as a window, menus by their purpose, and
// the on-air panel's changes sent as name changes.

#include "window/frmMain.h"
#include "window/channel_pane.h"
#include "window/schedule_pane.h"
#include "window/tray_icon.h"
#include "support/testkit.h"
#include "common/week.h"

#include <QAccessible>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>

#include <memory>

namespace {

const QString kWeek = WeekStartFor(QDate(2008, 1, 15));

struct Guide {
    FakeDesktop desk;
    ProgramDir dir;
    std::unique_ptr<frmMain> w;

    Guide() {
        desk.realPrograms = false;
        dir.WriteListing(
            kWeek, QStringLiteral("1.txt"),
            {QStringLiteral("08/01/15 星期二"), QStringLiteral("19:00 一台新闻"), QStringLiteral("20:00 一台")});
        dir.WriteListing(
            kWeek, QStringLiteral("3.txt"),
            {QStringLiteral("08/01/15 星期二"), QStringLiteral("19:10 三台电影"), QStringLiteral("21:00 三台")});
        dir.WriteConfig({QStringLiteral("[0]"), QStringLiteral("num=1"), QStringLiteral("0=央视"),
                         QStringLiteral("[1]"), QStringLiteral("num=2"), QStringLiteral("0=0,cctv-1"),
                         QStringLiteral("1=0,cctv-3")});
        w = std::make_unique<frmMain>(dir.path());
        w->Form_Load();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    static QAccessibleInterface* Of(QObject* o) { return QAccessible::queryAccessibleInterface(o); }
    QAccessibleInterface* Of(const QString& name) const { return Of(w->findChild<QObject*>(name)); }
};

// Every control shown: named, whatever its role; items and the view's own parts aside.
void CollectUnnamed(QAccessibleInterface* iface, QStringList& unnamed, int depth = 0) {
    static const QList<QAccessible::Role> parts = {
        QAccessible::ListItem,  QAccessible::TreeItem,     QAccessible::Cell,
        QAccessible::Row,       QAccessible::Column,       QAccessible::PageTab,
        QAccessible::ScrollBar, QAccessible::ColumnHeader, QAccessible::RowHeader};
    if (!iface || depth > 6 || parts.contains(iface->role()) || iface->state().invisible)
        return;
    if (iface->text(QAccessible::Name).trimmed().isEmpty() && iface->object() &&
        !iface->object()->objectName().isEmpty())
        unnamed << iface->object()->objectName();
    for (int i = 0; i < iface->childCount(); ++i)
        CollectUnnamed(iface->child(i), unnamed, depth + 1);
}

}  // namespace

class TestAccessible : public QObject {
    Q_OBJECT
private slots:
    void namesAndRoles_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::newRow("window") << "frmMain"
                                << "电视节目预告" << int(QAccessible::Window);
        QTest::newRow("所有") << "opt(0)"
                              << "所有" << int(QAccessible::RadioButton);
        QTest::newRow("收藏") << "opt(1)"
                              << "收藏" << int(QAccessible::RadioButton);
        QTest::newRow("提醒") << "opt1(0)"
                              << "提醒" << int(QAccessible::RadioButton);
        QTest::newRow("搜索") << "opt1(1)"
                              << "搜索" << int(QAccessible::RadioButton);
        QTest::newRow("hide") << "cmdHide"
                              << "隐藏" << int(QAccessible::Button);
        QTest::newRow("tree") << "TVList"
                              << "频道" << int(QAccessible::Tree);
        QTest::newRow("favourites") << "lstSC"
                                    << "收藏" << int(QAccessible::List);
        QTest::newRow("schedule") << "lstTV"
                                  << "节目表" << int(QAccessible::List);
        QTest::newRow("reminders") << "lstTX"
                                   << "提醒" << int(QAccessible::List);
        QTest::newRow("results") << "lstSL"
                                 << "搜索结果" << int(QAccessible::List);
        QTest::newRow("search box") << "txtSL"
                                    << "搜索文字" << int(QAccessible::EditableText);
        QTest::newRow("search button") << "cmdSL"
                                       << "搜索节目" << int(QAccessible::Button);
        // Qt names the tab list after the day selected.
        QTest::newRow("day tabs") << "TabStrip1Tabs"
                                  << "星期二" << int(QAccessible::PageTabList);
        QTest::newRow("status bar") << "SB"
                                    << "状态栏" << int(QAccessible::StatusBar);
        QTest::newRow("panel 1") << "SBPanel1"
                                 << "频道：cctv-1" << int(QAccessible::StaticText);
        QTest::newRow("panel 2") << "SBPanel2"
                                 << "正在播出：19:00 一台新闻" << int(QAccessible::StaticText);
    }
    void namesAndRoles() {
        QFETCH(QString, control);
        QFETCH(QString, name);
        QFETCH(int, role);
        Guide g;
        QAccessibleInterface* iface = control == "frmMain" ? Guide::Of(g.w.get()) : g.Of(control);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QCOMPARE(int(iface->role()), role);
        QVERIFY(!iface->object()->objectName().isEmpty());  // tools still find it by its control name
    }

    // Nothing shown goes without a name, in either mode of either pair; the day tabs read as
    // their captions.
    void everythingShownIsNamed() {
        Guide g;
        for (const auto& [channels, right] : {std::pair{0, 0}, std::pair{1, 1}}) {
            opt(g.w, channels)->click();
            opt1(g.w, right)->click();
            QStringList unnamed;
            CollectUnnamed(Guide::Of(g.w.get()), unnamed);
            QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
        }
        QAccessibleInterface* tabs = g.Of("TabStrip1Tabs");
        QStringList days;
        for (int i = 0; i < tabs->childCount(); ++i)
            if (tabs->child(i)->role() == QAccessible::PageTab)
                days << tabs->child(i)->text(QAccessible::Name);
        QCOMPARE(days, QStringList({"本周", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"}));
    }

    // An option button tells whether it is the one chosen, and pressing it through its action is
    // a click: the pair's handler runs.
    void optionsAreRadioButtons() {
        Guide g;
        QAccessibleInterface* all = g.Of("opt(0)");
        QAccessibleInterface* favourites = g.Of("opt(1)");
        QVERIFY(all->state().checkable && all->state().checked);
        QVERIFY(favourites->state().checkable && !favourites->state().checked);
        QAccessibleActionInterface* press = favourites->actionInterface();
        QVERIFY(press);
        QVERIFY(press->actionNames().contains(QAccessibleActionInterface::pressAction()));
        press->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(favourites->state().checked && !all->state().checked);
        QVERIFY(lstSC(g.w)->isVisible() && !TVList(g.w)->isVisible());
    }

    // Each change of a panel is a change of its accessible name (which Qt sends to the bridge as
    // a name change: the real-window test hears it); an empty panel is named by its purpose.
    void panelsFollowTheirText() {
        Guide g;
        TVList(g.w)->setCurrentItem(TVList(g.w)->Node(QStringLiteral("_0_1")));
        g.w->Channels().TVList_MouseUp(Qt::LeftButton);
        QCOMPARE(g.Of("SBPanel1")->text(QAccessible::Name), QStringLiteral("频道：cctv-3"));
        QCOMPARE(g.Of("SBPanel2")->text(QAccessible::Name), QStringLiteral("正在播出：19:10 三台电影"));
        g.w->Schedule().SelectTab(4);  // another day: nothing on air
        QCOMPARE(g.Of("SBPanel2")->text(QAccessible::Name), QStringLiteral("正在播出"));
    }

    // Menus are announced by their purpose; their object names and window titles stay for tools.
    void menusByPurpose_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("purpose");
        QTest::newRow("tree") << "TVList"
                              << "AddFavouriteMenu"
                              << "加入收藏";
        QTest::newRow("schedule") << "lstTV"
                                  << "AddReminderMenu"
                                  << "加入提醒";
        QTest::newRow("favourites") << "lstSC"
                                    << "FavouritesMenu"
                                    << "收藏";
        QTest::newRow("reminders") << "lstTX"
                                   << "RemindersMenu"
                                   << "提醒";
        QTest::newRow("tray") << ""
                              << "TrayMenu"
                              << "托盘菜单";
    }
    void menusByPurpose() {
        QFETCH(QString, list);
        QFETCH(QString, menu);
        QFETCH(QString, purpose);
        struct Looking : FakeDesktop {
            QString object, title, name;
            int role = 0;
            int TrackMenu(QMenu& m, const QPoint&) override {
                object = m.objectName();
                title = m.windowTitle();
                QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&m);
                name = iface->text(QAccessible::Name);
                role = iface->role();
                return 0;
            }
        };
        Guide g;
        Looking looking;
        looking.realPrograms = false;
        g.w->findChild<ListBox*>("lstTX")->AddItem(QStringLiteral("08/01/15,19:00 一台新闻,cctv-1,0"));
        if (list.isEmpty()) {
            g.w->Tray().TrayIcon_RightButtonUp();
        } else {
            QWidget* view = g.w->findChild<QWidget*>(list);
            if (auto* box = qobject_cast<ListBox*>(view))
                box->SetListIndex(box->ListCount() - 1);
            if (list == "lstSC")
                opt(g.w, 1)->click();
            view->setFocus();
            QTest::keyClick(view, Qt::Key_Menu);
        }
        QCOMPARE(looking.object, menu);
        QCOMPARE(looking.title, menu);
        QCOMPARE(looking.name, purpose);
        QCOMPARE(looking.role, int(QAccessible::PopupMenu));
    }
};

QTEST_MAIN(TestAccessible)
#include "test_accessible.moc"
