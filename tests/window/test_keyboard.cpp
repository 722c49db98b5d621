// The keys of the tree and the lists, pressed on the real widgets: Return chooses, Delete
// deletes after its question, the Menu key and Shift+F10 open the item's menu at the item;
// Return in the search box searches; Tab runs left to right over the controls that can be seen.

#include "window/frmMain.h"
#include "window/frmTS.h"
#include "window/search_pane.h"
#include "window/reminder_pane.h"
#include "window/channel_pane.h"
#include "window/schedule_pane.h"
#include "window/listbox.h"
#include "support/testkit.h"
#include "common/week.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>

#include <memory>

namespace {

const QString kWeek = WeekStartFor(QDate(2008, 1, 15));  // the fake clock's week
const QString kFav3 = ChannelPane::FavouriteRecord(QStringLiteral("cctv-3"), 1);
const QString kFav1 = ChannelPane::FavouriteRecord(QStringLiteral("cctv-1"), 0);
const QString kTx0 = QStringLiteral("08/01/15,19:30 新闻,cctv-3,1");
const QString kTx1 = QStringLiteral("08/01/16,20:00 b,cctv-1,0");

// Group 央视 holds cctv-1 (0) and cctv-3 (1); 空组 has none. Two favourites, two reminders.
struct Guide {
    FakeDesktop desk;
    ProgramDir dir;
    std::unique_ptr<frmMain> w;

    explicit Guide(bool favouritesMode = false) {
        desk.realPrograms = false;
        QStringList cctv3 = {QStringLiteral("星期二"), QStringLiteral("08/01/15")};
        for (int h = 0; h < 24; ++h)
            for (const int m : {0, 30})
                cctv3 << QStringLiteral("%1:%2 三台节目").arg(h, 2, 10, QChar(u'0')).arg(m, 2, 10, QChar(u'0'));
        cctv3 << QStringLiteral("星期三");
        dir.WriteListing(kWeek, QStringLiteral("3.txt"), cctv3);
        dir.WriteListing(kWeek, QStringLiteral("1.txt"),
                         {QStringLiteral("星期二"), QStringLiteral("08/01/15"), QStringLiteral("19:00 一台新闻"),
                          QStringLiteral("星期三")});
        dir.WriteConfig({QStringLiteral("[0]"), QStringLiteral("num=2"), QStringLiteral("0=央视"),
                         QStringLiteral("1=空组"), QStringLiteral("[1]"), QStringLiteral("num=2"),
                         QStringLiteral("0=0,cctv-1"), QStringLiteral("1=0,cctv-3"), QStringLiteral("[sc]"),
                         QStringLiteral("num=2"), QStringLiteral("0=") + kFav3, QStringLiteral("1=") + kFav1,
                         QStringLiteral("[tx]"), QStringLiteral("num=2"), QStringLiteral("0=") + kTx0,
                         QStringLiteral("1=") + kTx1, QStringLiteral("[system]"),
                         QStringLiteral("sc=") + (favouritesMode ? u'1' : u'0')});
        w = std::make_unique<frmMain>(dir.path());
        w->Form_Load();
        w->move(0, 0);
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }
    QTreeWidgetItem* Node(const QString& key) const { return TVList(w)->Node(key); }
    void Key(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        target->setFocus();
        QTest::keyClick(target, key, modifiers);
    }
    // The place a menu opened by key belongs: the middle of the item as the list shows it.
    static QPoint ItemPlace(QAbstractItemView* view, const QModelIndex& index) {
        return view->viewport()->mapToGlobal(view->visualRect(index).intersected(view->viewport()->rect()).center());
    }
};

// Menus for real: the menu is looked at once it is up, then closed with Escape.
struct RealMenus : FakeDesktop {
    QRect opened;
    int TrackMenu(QMenu& menu, const QPoint& pos) override {
        menuPlaces << pos;
        QTimer::singleShot(100, &menu, [this, &menu] {
            opened = menu.isVisible() ? menu.geometry() : QRect();
            QTest::keyClick(&menu, Qt::Key_Escape);
        });
        return Desktop::TrackMenu(menu, pos);
    }
};

}  // namespace

class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    // Moving in the tree chooses nothing; Return chooses the selected node as a left click
    // does: a group with channels makes no channel current, a channel becomes the current one.
    void returnInTheTree() {
        Guide g;
        QTreeWidget* tree = TVList(g.w);
        QCOMPARE(tree->currentItem(), g.Node("_0_0"));  // the start channel
        QCOMPARE(g.w->PanelText(1), QStringLiteral("cctv-1"));
        g.Key(tree, Qt::Key_Home);
        QCOMPARE(tree->currentItem(), g.Node("_0"));
        QCOMPARE(g.w->Channels().CurrentChannel(), 0);
        g.Key(tree, Qt::Key_Return);
        QCOMPARE(g.w->Channels().CurrentChannel(), -1);
        g.Key(tree, Qt::Key_Down);  // the group is open already
        g.Key(tree, Qt::Key_Down);
        QCOMPARE(tree->currentItem(), g.Node("_0_1"));
        QCOMPARE(g.w->Channels().CurrentChannel(), -1);
        QCOMPARE(g.w->PanelText(1), QStringLiteral("cctv-1"));
        g.Key(tree, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(g.w->Channels().CurrentChannel(), 1);
        QCOMPARE(g.w->Channels().CurrentChannelName(), QStringLiteral("cctv-3"));
        QCOMPARE(g.w->PanelText(1), QStringLiteral("cctv-3"));
        QCOMPARE(lstTV(g.w)->List(2), QStringLiteral("00:00 三台节目"));
    }

    // Return on the selected favourite chooses it again after another channel was chosen.
    void returnOnAFavourite() {
        Guide g(true);
        QCOMPARE(g.w->Channels().CurrentChannelName(), QStringLiteral("cctv-3"));  // the first favourite, at start
        opt(g.w, 0)->click();
        TVList(g.w)->expandItem(g.Node("_0"));
        QTest::mouseClick(TVList(g.w)->viewport(), Qt::LeftButton, {},
                          TVList(g.w)->visualItemRect(g.Node("_0_0")).center());
        QCOMPARE(g.w->Channels().CurrentChannelName(), QStringLiteral("cctv-1"));
        opt(g.w, 1)->click();
        QCOMPARE(lstSC(g.w)->ListIndex(), 0);
        g.Key(lstSC(g.w), Qt::Key_Return);
        QCOMPARE(g.w->Channels().CurrentChannel(), 1);
        QCOMPARE(g.w->Channels().CurrentChannelName(), QStringLiteral("cctv-3"));
        QCOMPARE(g.w->PanelText(1), QStringLiteral("cctv-3"));
        QCOMPARE(lstTV(g.w)->List(2), QStringLiteral("00:00 三台节目"));
    }

    // Delete asks the delete command's question about the selected item; with nothing selected
    // it does nothing, and it deletes nothing in the other lists.
    void deleteKey_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<QStringList>("favourites");
        QTest::addColumn<QStringList>("reminders");
        const QStringList favs = {kFav3, kFav1}, txs = {kTx0, kTx1};
        QTest::newRow("favourite, yes") << "lstSC" << 1 << true << QStringList{"你确定要删除(cctv-1)吗?"}
                                        << QStringList{kFav3} << txs;
        QTest::newRow("favourite, no") << "lstSC" << 0 << false << QStringList{"你确定要删除(cctv-3)吗?"} << favs
                                       << txs;
        QTest::newRow("favourite, none selected") << "lstSC" << -1 << true << QStringList{} << favs << txs;
        QTest::newRow("reminder, yes") << "lstTX" << 0 << true << QStringList{"你确定要删除(" + kTx0 + ")吗?"} << favs
                                       << QStringList{kTx1};
        QTest::newRow("reminder, none selected") << "lstTX" << -1 << true << QStringList{} << favs << txs;
        QTest::newRow("schedule list") << "lstTV" << 3 << true << QStringList{} << favs << txs;
    }
    void deleteKey() {
        QFETCH(QString, list);
        QFETCH(int, selected);
        QFETCH(bool, yes);
        QFETCH(QStringList, questions);
        QFETCH(QStringList, favourites);
        QFETCH(QStringList, reminders);
        Guide g(true);
        auto* box = g.w->findChild<ListBox*>(list);
        box->SetListIndex(selected);
        g.desk.answers = {yes};
        const QString chosen = g.w->Channels().CurrentChannelName();
        g.Key(box, Qt::Key_Delete);
        QCOMPARE(g.desk.questions, questions);
        QCOMPARE(lstSC(g.w)->Items(), favourites);
        QCOMPARE(lstTX(g.w)->Items(), reminders);
        QVERIFY(g.desk.menusShown.isEmpty());
        QCOMPARE(g.w->Channels().CurrentChannelName(), chosen);  // deleting chooses nothing
    }

    // The Menu key and Shift+F10 open the menu a right-button release opens, under the same
    // conditions, at the selected item (scrolled into view), or at the list's corner when
    // nothing is selected; the command chosen is carried out.
    void menuKey_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("item");  // a node key, a row number, or "" for none
        QTest::addColumn<bool>("shiftF10");
        QTest::addColumn<QStringList>("menu");  // empty: no menu
        QTest::addColumn<int>("favourites");    // counts once the first command has been chosen
        QTest::addColumn<int>("reminders");
        QTest::newRow("tree channel") << "TVList"
                                      << "_0_0" << false << QStringList{"加入收藏"} << 3 << 2;
        QTest::newRow("tree empty group") << "TVList"
                                          << "_1" << true << QStringList{"加入收藏"} << 3 << 2;
        QTest::newRow("tree group with channels") << "TVList"
                                                  << "_0" << false << QStringList{} << 2 << 2;
        QTest::newRow("schedule programme, far down") << "lstTV"
                                                      << "45" << true << QStringList{"加入提醒"} << 2 << 3;
        QTest::newRow("schedule date line") << "lstTV"
                                            << "1" << false << QStringList{} << 2 << 2;
        QTest::newRow("favourite") << "lstSC"
                                   << "1" << false << QStringList{"删除收藏", "全部删除"} << 1 << 2;
        QTest::newRow("favourites, none selected") << "lstSC"
                                                   << "" << true << QStringList{"删除收藏", "全部删除"} << 2 << 2;
        QTest::newRow("reminder") << "lstTX"
                                  << "0" << true
                                  << QStringList{"删除提醒", "全部删除", "-", "清除过期提醒", "导出日历…"} << 2 << 1;
        QTest::newRow("search result") << "lstSL"
                                       << "0" << false << QStringList{"加入提醒"} << 2 << 3;
        QTest::newRow("search results, none selected") << "lstSL"
                                                       << "" << false << QStringList{} << 2 << 2;
    }
    void menuKey() {
        QFETCH(QString, list);
        QFETCH(QString, item);
        QFETCH(bool, shiftF10);
        QFETCH(QStringList, menu);
        QFETCH(int, favourites);
        QFETCH(int, reminders);
        Guide g(list == "lstSC");
        if (list == "lstSL") {
            opt1(g.w, 1)->click();
            lstSL(g.w)->AddItem(QStringLiteral("08/01/15,19:00 一台新闻,cctv-1,0"));
        }
        if (list == "lstTV") {
            TVList(g.w)->setCurrentItem(g.Node("_0_1"));  // cctv-3 chosen
            g.w->Channels().TVList_MouseUp(Qt::LeftButton);
            lstTV(g.w)->scrollToTop();
        }
        QAbstractItemView* view = g.w->findChild<QAbstractItemView*>(list);
        QModelIndex index;
        if (list == "TVList" && !item.isEmpty()) {
            QTreeWidgetItem* node = g.Node(item);
            if (node->parent())
                TVList(g.w)->expandItem(node->parent());
            TVList(g.w)->setCurrentItem(node);
            index = TVList(g.w)->indexFromItem(node);
        } else if (auto* box = qobject_cast<ListBox*>(view)) {
            box->SetListIndex(item.isEmpty() ? -1 : item.toInt());
            index = item.isEmpty() ? QModelIndex() : box->model()->index(item.toInt(), 0);
        }
        g.desk.menuChoices = {1};
        g.desk.answers = {true};
        const QRect shown(view->viewport()->mapToGlobal(QPoint(0, 0)), view->viewport()->size());
        if (index.isValid())  // where the item will be once it is scrolled into view
            view->scrollTo(index);
        const QPoint place = index.isValid() ? Guide::ItemPlace(view, index) : shown.topLeft();
        if (index.isValid())
            view->scrollToTop();
        if (shiftF10)
            g.Key(view, Qt::Key_F10, Qt::ShiftModifier);
        else
            g.Key(view, Qt::Key_Menu);
        if (menu.isEmpty()) {
            QVERIFY(g.desk.menusShown.isEmpty());
        } else {
            QCOMPARE(g.desk.menusShown, QList<QStringList>{menu});
            QCOMPARE(g.desk.menuPlaces.first(), place);
            QVERIFY(shown.contains(place));
        }
        QCOMPARE(lstSC(g.w)->ListCount(), favourites);
        QCOMPARE(lstTX(g.w)->ListCount(), reminders);
        // The next menu opens at the pointer again.
        QVERIFY(!g.w->Channels().MenuAt() && !g.w->Schedule().MenuAt() && !g.w->Reminders().MenuAt() &&
                !g.w->Search().MenuAt());
    }

    // The real menu comes up with its corner on the item; Escape closes it, choosing nothing.
    void realMenuAtTheItem() {
        auto real = std::make_unique<Guide>();
        RealMenus menus;  // in front of the guide's own fake desktop while it lives
        menus.realPrograms = false;
        QTreeWidgetItem* node = real->Node("_0_1");
        TVList(real->w)->expandItem(node->parent());
        TVList(real->w)->setCurrentItem(node);
        real->Key(TVList(real->w), Qt::Key_Menu);
        QCOMPARE(menus.menuPlaces.size(), 1);
        QCOMPARE(menus.opened.topLeft(), Guide::ItemPlace(TVList(real->w), TVList(real->w)->indexFromItem(node)));
        QCOMPARE(lstSC(real->w)->ListCount(), 2);
        real.reset();  // while its own desktop is still the one in use
    }

    // A key-opened menu starts with its first command highlighted, so Return chooses it; one
    // opened by the mouse starts with none, as the platform's menus do.
    void keyOpenedMenuStartsOnFirstCommand_data() {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("Menu key") << true;
        QTest::newRow("mouse") << false;
    }
    void keyOpenedMenuStartsOnFirstCommand() {
        QFETCH(bool, byKey);
        auto guide = std::make_unique<Guide>();
        struct Highlight : FakeDesktop {
            QString active;
            int TrackMenu(QMenu& menu, const QPoint& pos) override {
                QTimer::singleShot(100, &menu, [this, &menu] {
                    active = menu.activeAction() ? menu.activeAction()->text() : QStringLiteral("<none>");
                    // Return chooses the highlighted command; with none it would do nothing.
                    QTest::keyClick(&menu, menu.activeAction() ? Qt::Key_Return : Qt::Key_Escape);
                });
                return Desktop::TrackMenu(menu, pos);
            }
        } menus;
        menus.realPrograms = false;
        ListBox* reminders = lstTX(guide->w);
        reminders->SetListIndex(0);
        menus.answers = {true};  // the delete question
        if (byKey) {
            guide->Key(reminders, Qt::Key_Menu);
        } else {
            reminders->setFocus();
            QTest::mouseClick(reminders->viewport(), Qt::RightButton, {},
                              reminders->visualRect(reminders->model()->index(0, 0)).center());
        }
        QCOMPARE(menus.active, byKey ? QStringLiteral("删除提醒") : QStringLiteral("<none>"));
        QCOMPARE(menus.questions, byKey ? QStringList{"你确定要删除(" + kTx0 + ")吗?"} : QStringList());
        QCOMPARE(reminders->ListCount(), byKey ? 1 : 2);
        guide.reset();  // while its own desktop is still the one in use
    }

    // Return or space on a reminder or a search result shows it in the pop-up, as a double-click
    // does; with nothing selected the key shows the entry that has the focus, in an empty list
    // nothing.
    void returnShowsThePopUp_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("shown");  // "" for no pop-up
        QTest::newRow("reminder, Return") << "lstTX" << int(Qt::Key_Return) << 1 << kTx1;
        QTest::newRow("reminder, space") << "lstTX" << int(Qt::Key_Space) << 0 << kTx0;
        QTest::newRow("reminder, focus only") << "lstTX" << int(Qt::Key_Return) << -1 << kTx0;
        QTest::newRow("result, Enter") << "lstSL" << int(Qt::Key_Enter) << 0 << "08/01/15,19:00 一台新闻,cctv-1,0";
        QTest::newRow("results empty") << "lstSL" << int(Qt::Key_Space) << -2 << "";
    }
    void returnShowsThePopUp() {
        QFETCH(QString, list);
        QFETCH(int, key);
        QFETCH(int, selected);
        QFETCH(QString, shown);
        Guide g;
        if (list == "lstSL") {
            opt1(g.w, 1)->click();
            if (selected > -2) {
                txtSL(g.w)->setText(QStringLiteral("一台"));
                cmdSL(g.w)->click();
            }
        }
        auto* box = g.w->findChild<ListBox*>(list);
        box->setFocus();
        if (selected >= 0)
            box->SetListIndex(selected);
        else if (selected == -1)
            box->setCurrentIndex(box->model()->index(0, 0));
        QTest::keyClick(box, Qt::Key(key));
        QCOMPARE(TSWindow() ? TSWindow()->Label2->text() : QString(), shown.isEmpty() ? QString() : TSMessage(shown));
        QVERIFY(g.desk.menusShown.isEmpty());
        delete TSWindow();
    }

    // Typing a text and Return in the search box searches, as the button does.
    void returnInTheSearchBox() {
        Guide g;
        opt1(g.w, 1)->click();
        txtSL(g.w)->setFocus();
        txtSL(g.w)->insert(QStringLiteral("一台"));  // as an input method hands it over
        QTest::keyClick(txtSL(g.w), Qt::Key_Return);
        QCOMPARE(lstSL(g.w)->Items(), QStringList{QStringLiteral("08/01/15,19:00 一台新闻,cctv-1,0")});
        QVERIFY(cmdSL(g.w)->isDefault());
    }

    // Tab visits the controls that can be seen, left to right and top to bottom: of each option
    // pair the one selected (the arrows move within the pair), the search box and its button
    // only in the Search mode, when the reminder list no longer covers them. The advertisement
    // strip is never visited, and one Tab leaves it after a click has put the focus there.
    void tabOrder_data() {
        QTest::addColumn<bool>("favourites");
        QTest::addColumn<bool>("search");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("all, reminders") << false << false
                                        << QStringList{"opt(0)",  "TVList",  "TabStrip1Tabs", "cmdNowPlaying", "lstTV",
                                                       "opt1(0)", "cmdHide", "lstTX",         "opt(0)"};
        QTest::newRow("favourites, search")
            << true << true << QStringList{"opt(1)",  "lstSC",   "TabStrip1Tabs", "cmdNowPlaying", "lstTV",
                                           "cmdHide", "opt1(1)", "lstSL",         "chkSLFold",     "txtSL",
                                           "cmdSL",   "opt(1)"};  // 搜索简介: no details, no stop
    }
    void tabOrder() {
        QFETCH(bool, favourites);
        QFETCH(bool, search);
        QFETCH(QStringList, order);
        Guide g(favourites);
        QTest::mouseClick(search ? opt1(g.w, 1) : opt1(g.w, 0), Qt::LeftButton);
        // What the browser view puts into the strip, here a box that would take Tab for itself.
        auto* page = new QWidget(webads(g.w));
        auto* link = new QLineEdit(page);
        page->setGeometry(0, 0, 200, 40);
        page->show();
        QCoreApplication::processEvents();

        QWidget* first = g.w->findChild<QWidget*>(order.first());
        first->setFocus(Qt::TabFocusReason);
        QStringList visited = {QApplication::focusWidget()->objectName()};
        for (int i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, order);

        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), link);
        QTest::keyClick(link, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), first);
        QTest::mouseClick(link, Qt::LeftButton);
        QTest::keyClick(link, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), order.at(order.size() - 2));

        // An arrow selects the other option of the pair, which becomes the Tab stop.
        first->setFocus(Qt::TabFocusReason);
        QTest::keyClick(first, favourites ? Qt::Key_Left : Qt::Key_Right);
        QPushButton* other = opt(g.w, favourites ? 0 : 1);
        QCOMPARE(QApplication::focusWidget(), other);
        QVERIFY(other->isChecked());
        QCOMPARE(TVList(g.w)->isVisible(), favourites);
        QTest::keyClick(other, Qt::Key_Backtab, Qt::ShiftModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), other);
    }
};

QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
