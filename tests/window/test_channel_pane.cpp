#include "window/frmMain.h"
#include "window/channel_pane.h"
#include "window/schedule_pane.h"
#include "window/listbox.h"
#include "common/settings.h"
#include "support/testkit.h"
#include "common/week.h"

#include <QPushButton>
#include <QTest>
#include <QTreeWidgetItem>

#include <memory>

namespace {

const QString kWeek = WeekStartFor(QDate(2008, 1, 15));  // the fake clock's week
const QString kPad = QString(39, u' ');

// Tuesday 2008-01-15 (the fake clock's day) of a channel whose listing says `tag`.
QStringList Listing(const QString& tag) {
    return {QStringLiteral("星期二"), QStringLiteral("08/01/15"), QStringLiteral("19:00 ") + tag,
            QStringLiteral("星期三")};
}

// A guide over its own program directory; the desktop outlives the window.
struct Guide {
    FakeDesktop desk;
    ProgramDir dir;
    std::unique_ptr<frmMain> w;

    explicit Guide(const QStringList& config, const QStringList& listings = {}) {
        desk.realPrograms = false;
        dir.WriteConfig(config);
        QDir().mkpath(dir.week(kWeek));
        for (const QString& name : listings)
            dir.WriteListing(kWeek, name + QStringLiteral(".txt"), Listing(name));
        Load();
    }
    void Load() {
        w = std::make_unique<frmMain>(dir.path());
        w->Form_Load();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    QTreeWidgetItem* Node(const QString& key) const { return TVList(w)->Node(key); }
    void ClickNode(const QString& key, Qt::MouseButton button) const {
        QTreeWidgetItem* n = Node(key);
        QVERIFY(n);
        if (n->parent())
            TVList(w)->expandItem(n->parent());
        QTest::mouseClick(TVList(w)->viewport(), button, {}, TVList(w)->visualItemRect(n).center());
    }
    void ClickItem(ListBox* box, int row, Qt::MouseButton button) const {
        const QRect r = box->visualRect(box->model()->index(row, 0));
        QVERIFY(r.isValid());
        QTest::mouseClick(box->viewport(), button, {}, r.center());
    }
    QString Setting(const QString& section, const QString& key) const {
        return ReadSetting(section, key, QStringLiteral("<none>"), dir.config());
    }
};

}  // namespace

class TestChannelPane : public QObject {
    Q_OBJECT
private slots:
    void treeFromSettings() {
        Guide g({"[0]", "num=3", "0=央视", "1=地方", "2=空组", "[1]", "num=10", "0=0,cctv-1", "1=1,btv",
                 "2=02,no such group", "2=1,ignored second line of key 2", "3=no comma", "4=0,cctv-5,extra,fields",
                 "6=1,湖南卫视", "7=1 ,blank after the group", "8=0,cctv-1", "9=-1,negative group", "10=0,beyond num"});
        ChannelTree* t = TVList(g.w);
        QCOMPARE(t->topLevelItemCount(), 3);
        const QStringList groupTexts = {"央视", "地方", "空组"};
        for (int i = 0; i < 3; ++i) {
            QTreeWidgetItem* group = t->topLevelItem(i);
            QCOMPARE(group->text(0), groupTexts[i]);
            QCOMPARE(group->data(0, ChannelTree::KeyRole).toString(), "_" + QString::number(i));
            QCOMPARE(group->data(0, ChannelTree::TagRole).toInt(), i - 1);
            QCOMPARE(group->isExpanded(), i == 0);  // the start channel's group alone is opened
        }
        // Each group's children: key, text and Tag, in channel-index order. Equal entries (0 and 8)
        // both appear; entries that cannot be placed leave the others' Tags alone.
        const auto children = [t](int group) {
            QStringList out;
            for (int i = 0; i < t->topLevelItem(group)->childCount(); ++i) {
                const QTreeWidgetItem* c = t->topLevelItem(group)->child(i);
                out << c->data(0, ChannelTree::KeyRole).toString() + " " + c->text(0) + " " +
                           QString::number(c->data(0, ChannelTree::TagRole).toInt());
            }
            return out;
        };
        QCOMPARE(children(0), QStringList({"_0_0 cctv-1 0", "_0_4 cctv-5 4", "_0_8 cctv-1 8"}));
        QCOMPARE(children(1), QStringList({"_1_1 btv 1", "_1_6 湖南卫视 6"}));
        QCOMPARE(children(2), QStringList());
        QVERIFY(!g.Node("_02_2"));
        QVERIFY(!g.Node("_2_2"));
        QVERIFY(!g.Node("_1 _7"));
    }

    void missingSettingsGiveEmptyPanes() {
        FakeDesktop desk;
        desk.realPrograms = false;
        ProgramDir dir;
        frmMain w(dir.path());
        w.Form_Load();
        QCOMPARE(TVList(w)->topLevelItemCount(), 0);
        QCOMPARE(lstSC(w)->ListCount(), 0);
        QVERIFY(opt(w, 0)->isChecked());
        w.Channels().TVList_MouseUp(Qt::LeftButton);  // nothing selected: nothing happens
        w.Channels().TVList_MouseUp(Qt::RightButton);
        QCOMPARE(w.Channels().CurrentChannel(), 0);
        QVERIFY(desk.menusShown.isEmpty());
    }

    void treeClicks() {
        Guide g({"[0]", "num=2", "0=空组", "1=央视", "[1]", "num=2", "0=1,cctv-1", "1=1,cctv-2"},
                {"空组", "cctv1", "cctv2"});
        // A group without channels is a channel: its caption is looked up, its Tag (-1) chosen.
        g.ClickNode("_0", Qt::LeftButton);
        QCOMPARE(g.w->Channels().CurrentChannel(), -1);
        QCOMPARE(g.w->Channels().CurrentChannelName(), "空组");
        QCOMPARE(g.w->PanelText(1), "空组");
        QVERIFY(lstTV(g.w)->Items().contains("19:00 空组"));

        g.ClickNode("_1_1", Qt::LeftButton);
        QCOMPARE(g.w->Channels().CurrentChannel(), 1);
        QCOMPARE(g.w->Channels().CurrentChannelName(), "cctv-2");
        QCOMPARE(g.w->PanelText(1), "cctv-2");
        const QStringList shown = lstTV(g.w)->Items();
        QVERIFY(shown.contains("19:00 cctv2"));

        // A group with channels: channel -1, everything else stays; no menu for any button.
        g.ClickNode("_1", Qt::LeftButton);
        QCOMPARE(g.w->Channels().CurrentChannel(), -1);
        g.ClickNode("_1", Qt::RightButton);
        QCOMPARE(g.w->Channels().CurrentChannel(), -1);
        QCOMPARE(g.w->Channels().CurrentChannelName(), "cctv-2");
        QCOMPARE(g.w->PanelText(1), "cctv-2");
        QCOMPARE(lstTV(g.w)->Items(), shown);
        QVERIFY(g.desk.menusShown.isEmpty());
        // The next tab click rebuilds for the name still current.
        g.w->Schedule().SelectTab(4);
        QCOMPARE(lstTV(g.w)->Items(), QStringList({"星期三"}));  // Wednesday: its heading alone
        g.w->Schedule().SelectTab(3);
        QCOMPARE(lstTV(g.w)->Items(), shown);

        // A right click elsewhere acts on the selected node: channel chosen, view untouched.
        g.ClickNode("_1_0", Qt::LeftButton);
        QCOMPARE(g.w->Channels().CurrentChannel(), 0);
        // Neither a click on the empty space below the nodes nor a Ctrl+click takes it away.
        QWidget* treeArea = TVList(g.w)->viewport();
        QTest::mouseClick(treeArea, Qt::LeftButton, {}, QPoint(10, treeArea->height() - 5));
        QTest::mouseClick(treeArea, Qt::LeftButton, Qt::ControlModifier,
                          TVList(g.w)->visualItemRect(g.Node("_1_0")).center());
        QCOMPARE(TVList(g.w)->SelectedNode(), g.Node("_1_0"));
        QCOMPARE(g.w->Channels().CurrentChannel(), 0);
        TVList(g.w)->setCurrentItem(g.Node("_1_1"));  // selected, as the keyboard would: no effect yet
        QCOMPARE(g.w->Channels().CurrentChannel(), 0);
        g.desk.menuChoices = {1};
        g.ClickNode("_0", Qt::RightButton);  // pointer over another node
        QCOMPARE(g.desk.menusShown, QList<QStringList>({{"加入收藏"}}));
        QCOMPARE(g.w->Channels().CurrentChannel(), 1);
        QCOMPARE(g.w->Channels().CurrentChannelName(), "cctv-1");
        QCOMPARE(g.w->PanelText(1), "cctv-1");
        QCOMPARE(lstSC(g.w)->Items(), QStringList({"cctv-2" + kPad + ",1"}));
    }

    // Right after start the tree's first channel, whose index is 0, is shown (never the folder's
    // first file); choosing it again changes nothing, choosing another shows that one.
    void channelZeroRightAfterStart() {
        Guide g({"[0]", "num=1", "0=央视", "[1]", "num=2", "0=0,cctv-1", "1=0,cctv-2"}, {"0", "1", "2"});
        QCOMPARE(g.w->Channels().CurrentChannel(), 0);
        QCOMPARE(g.w->PanelText(1), "cctv-1");
        QVERIFY(lstTV(g.w)->Items().contains("19:00 1"));
        g.ClickNode("_0_0", Qt::LeftButton);
        QCOMPARE(g.w->Channels().CurrentChannel(), 0);
        QVERIFY(lstTV(g.w)->Items().contains("19:00 1"));
        g.ClickNode("_0_1", Qt::LeftButton);
        QCOMPARE(g.w->PanelText(1), "cctv-2");
        QVERIFY(lstTV(g.w)->Items().contains("19:00 2"));
    }

    void addFavourites() {
        Guide g({"[0]", "num=2", "0=空组", "1=央视", "[1]", "num=8", "7=1,cctv-5"});
        QCOMPARE(ChannelPane::FavouriteRecord("cctv-5", 7), "cctv-5" + kPad + ",7");
        QCOMPARE(ChannelPane::FavouriteRecord("cctv-5", 7).size(), 47);
        QCOMPARE(ChannelPane::FavouriteRecord("x", -1), "x" + kPad + ",-1");

        g.ClickNode("_1_7", Qt::LeftButton);
        lstSC(g.w)->AddItem("old" + kPad + ",2");
        lstSC(g.w)->SetListIndex(0);
        QCOMPARE(g.w->Channels().CurrentChannel(), 2);
        g.ClickNode("_1_7", Qt::LeftButton);
        g.desk.menuChoices = {1, 0, 1};
        g.ClickNode("_1_7", Qt::RightButton);
        g.ClickNode("_1_7", Qt::RightButton);  // dismissed: nothing added
        g.ClickNode("_1_7", Qt::RightButton);  // already a favourite: added again
        g.ClickNode("_0", Qt::LeftButton);
        g.desk.menuChoices = {1};
        g.ClickNode("_0", Qt::RightButton);  // a group without channels becomes a favourite too
        QCOMPARE(lstSC(g.w)->Items(), QStringList({"old" + kPad + ",2", "cctv-5" + kPad + ",7", "cctv-5" + kPad + ",7",
                                                   "空组" + kPad + ",-1"}));
        QCOMPARE(lstSC(g.w)->ListIndex(), 0);  // the list keeps its selection
        QCOMPARE(g.desk.menusShown.size(), 4);
    }

    void chooseFavourite() {
        Guide g({"[sc]", "num=2", "0=cctv-5" + kPad + ",7", "1=cctv-1" + kPad + ",3"}, {"5", "1"});
        opt(g.w, 1)->click();
        QVERIFY(lstSC(g.w)->isVisible());
        QVERIFY(!TVList(g.w)->isVisible());

        g.ClickItem(lstSC(g.w), 0, Qt::LeftButton);
        QCOMPARE(g.w->Channels().CurrentChannel(), 7);
        QCOMPARE(g.w->Channels().CurrentChannelName(), "cctv-5");
        QCOMPARE(g.w->PanelText(1), "cctv-5");
        QVERIFY(lstTV(g.w)->Items().contains("19:00 5"));

        // The keyboard moves the selection, and each move chooses.
        lstSC(g.w)->setFocus();
        QTest::keyClick(lstSC(g.w), Qt::Key_Down);
        QCOMPARE(g.w->Channels().CurrentChannel(), 3);
        QCOMPARE(g.w->Channels().CurrentChannelName(), "cctv-1");
        QVERIFY(lstTV(g.w)->Items().contains("19:00 1"));

        // Switching back changes nothing but what is shown.
        opt(g.w, 0)->click();
        QVERIFY(TVList(g.w)->isVisible());
        QVERIFY(!lstSC(g.w)->isVisible());
        QCOMPARE(g.w->Channels().CurrentChannel(), 3);
        QCOMPARE(lstSC(g.w)->ListIndex(), 1);
    }

    void deleteFavourites_data() {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<QStringList>("left");
        const QString one = "你确定要删除(cctv-5)吗?", all = "你确定要删除全部收藏吗?";
        QTest::newRow("delete, yes") << 0 << 1 << true << QStringList{one} << QStringList{"b"};
        QTest::newRow("delete, no") << 0 << 1 << false << QStringList{one} << QStringList{"a", "b"};
        QTest::newRow("delete, none selected") << -1 << 1 << true << QStringList{} << QStringList{"a", "b"};
        QTest::newRow("delete all, yes") << 1 << 2 << true << QStringList{all} << QStringList{};
        QTest::newRow("delete all, no") << 1 << 2 << false << QStringList{all} << QStringList{"a", "b"};
        QTest::newRow("menu dismissed") << 0 << 0 << true << QStringList{} << QStringList{"a", "b"};
    }
    void deleteFavourites() {
        QFETCH(int, selected);
        QFETCH(int, command);
        QFETCH(bool, answer);
        QFETCH(QStringList, questions);
        QFETCH(QStringList, left);
        const QString a = "cctv-5" + kPad + ",7", b = "cctv-1" + kPad + ",3";
        Guide g({"[sc]", "num=2", "0=" + a, "1=" + b, "[system]", "sc=1"}, {"5", "1"});
        lstSC(g.w)->SetListIndex(selected);
        const int channel = g.w->Channels().CurrentChannel();
        const QString name = g.w->Channels().CurrentChannelName();
        const QStringList shown = lstTV(g.w)->Items();

        g.desk.menuChoices = {command};
        g.desk.answers = {answer};
        g.ClickItem(lstSC(g.w), 1, Qt::RightButton);  // over another item: acts on the selected one
        QTest::qWait(20);                             // what the list view does after a removal comes later
        QCOMPARE(g.desk.menusShown, QList<QStringList>({{"删除收藏", "全部删除"}}));
        QCOMPARE(g.desk.questions, questions);
        QStringList expected;
        for (const QString& x : left)
            expected << (x == "a" ? a : b);
        QCOMPARE(lstSC(g.w)->Items(), expected);
        // A removal leaves nothing selected; otherwise the selection stays.
        QCOMPARE(lstSC(g.w)->ListIndex(), expected.size() < 2 ? -1 : selected);
        QCOMPARE(g.w->Channels().CurrentChannel(), channel);
        QCOMPARE(g.w->Channels().CurrentChannelName(), name);
        QCOMPARE(lstTV(g.w)->Items(), shown);
    }

    void deleteAllAsksOnEmptyList() {
        Guide g({});
        g.desk.menuChoices = {2};
        g.w->Channels().lstSC_MouseUp(Qt::RightButton);
        g.w->Channels().lstSC_MouseUp(Qt::LeftButton);  // no menu for other buttons
        QCOMPARE(g.desk.menusShown.size(), 1);
        QCOMPARE(g.desk.questions, QStringList({"你确定要删除全部收藏吗?"}));
    }

    // The view mode from [system] sc, and the channel the guide starts on: the one last shown
    // ([system] lastchannel) where the view has it, else the first favourite in the favourites'
    // mode, else the tree's first channel, selected in the tree and named in panel 1. Never the
    // folder's first file ("a"), which no channel names.
    void restoreViewMode_data() {
        QTest::addColumn<QString>("sc");    // [system] sc, "<none>" for no key
        QTest::addColumn<QString>("last");  // [system] lastchannel, "<none>" for no key
        QTest::addColumn<int>("favourites");
        QTest::addColumn<bool>("favouritesMode");
        QTest::addColumn<int>("favourite");  // the favourite selected, -1 for none
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("name");
        const QString none = "<none>";
        QTest::newRow("missing key") << none << none << 2 << false << -1 << 2 << "cctv-2";
        QTest::newRow("0") << "0" << none << 2 << false << -1 << 2 << "cctv-2";
        QTest::newRow("not a number") << "yes" << none << 2 << false << -1 << 2 << "cctv-2";
        QTest::newRow("1") << "1" << none << 2 << true << 0 << 5 << "cctv-5";
        QTest::newRow("2") << "2" << none << 2 << true << 0 << 5 << "cctv-5";
        QTest::newRow("beyond 16 bits") << "99999" << none << 2 << true << 0 << 5 << "cctv-5";
        QTest::newRow("beyond 64 bits") << "-123456789012345678901234567890" << none << 2 << true << 0 << 5 << "cctv-5";
        QTest::newRow("-1") << "-1" << none << 2 << true << 0 << 5 << "cctv-5";
        QTest::newRow("zero written long") << "-000" << none << 2 << false << -1 << 2 << "cctv-2";
        QTest::newRow("not whole") << "1.5" << none << 2 << false << -1 << 2 << "cctv-2";
        QTest::newRow("empty") << "" << none << 2 << false << -1 << 2 << "cctv-2";
        QTest::newRow("1, no favourites") << "1" << none << 0 << true << -1 << 2 << "cctv-2";
        QTest::newRow("last in the tree") << "0"
                                          << "5" << 2 << false << -1 << 5 << "cctv-5";
        QTest::newRow("last in the tree, no favourites") << "1"
                                                         << "5" << 0 << true << -1 << 5 << "cctv-5";
        QTest::newRow("last a favourite") << "1"
                                          << " 2 " << 2 << true << 1 << 2 << "cctv-2";
        QTest::newRow("last no channel") << "0"
                                         << "9" << 2 << false << -1 << 2 << "cctv-2";
        QTest::newRow("last no favourite") << "1"
                                           << "9" << 2 << true << 0 << 5 << "cctv-5";
        QTest::newRow("last an empty group's Tag") << "0"
                                                   << "0" << 2 << false << -1 << 2 << "cctv-2";
        QTest::newRow("last not a number") << "0"
                                           << "cctv-5" << 2 << false << -1 << 2 << "cctv-2";
    }
    void restoreViewMode() {
        QFETCH(QString, sc);
        QFETCH(QString, last);
        QFETCH(int, favourites);
        QFETCH(bool, favouritesMode);
        QFETCH(int, favourite);
        QFETCH(int, channel);
        QFETCH(QString, name);
        // Group 1 is empty (its Tag is 0); cctv-2 is the tree's first channel.
        QStringList config = {"[0]",
                              "num=2",
                              "0=央视",
                              "1=空组",
                              "[1]",
                              "num=6",
                              "2=0,cctv-2",
                              "5=0,cctv-5",
                              "[sc]",
                              "num=" + QString::number(favourites),
                              "0=cctv-5" + kPad + ",5",
                              "1=cctv-2" + kPad + ",2",
                              "[system]"};
        if (sc != "<none>")
            config << "sc=" + sc;
        if (last != "<none>")
            config << "lastchannel=" + last;
        Guide g(config, {"a", "2", "5"});  // "a" is the first file: what the empty name finds
        QCOMPARE(lstSC(g.w)->ListCount(), favourites);
        QCOMPARE(opt(g.w, 1)->isChecked(), favouritesMode);
        QCOMPARE(opt(g.w, 0)->isChecked(), !favouritesMode);
        QCOMPARE(lstSC(g.w)->isVisible(), favouritesMode);
        QCOMPARE(TVList(g.w)->isVisible(), !favouritesMode);
        QCOMPARE(lstSC(g.w)->ListIndex(), favourite);
        QCOMPARE(g.w->Channels().CurrentChannel(), channel);
        QCOMPARE(g.w->Channels().CurrentChannelName(), name);
        QCOMPARE(g.w->PanelText(1), name);
        if (favourite < 0) {
            QVERIFY(TVList(g.w)->SelectedNode());
            QCOMPARE(TVList(g.w)->SelectedNode()->text(0), name);
            QVERIFY(TVList(g.w)->SelectedNode()->parent()->isExpanded());
        }
        QCOMPARE(lstTV(g.w)->Items(), Listing(QString::number(channel)).mid(0, 3));
    }

    // The channel shown at the exit is the next start's; a group standing for a channel, or no
    // channel shown, leaves the key as it was.
    void lastChannelRoundTrip() {
        Guide g({"[0]", "num=2", "0=央视", "1=空组", "[1]", "num=3", "0=0,cctv-1", "2=0,cctv-3"}, {"1", "3"});
        QCOMPARE(g.w->Channels().CurrentChannelName(), "cctv-1");
        g.ClickNode("_0_2", Qt::LeftButton);
        g.w->Form_Unload();
        QCOMPARE(g.Setting("system", "lastchannel"), "2");
        g.Load();
        QCOMPARE(g.w->Channels().CurrentChannelName(), "cctv-3");
        QCOMPARE(g.w->PanelText(1), "cctv-3");
        QCOMPARE(lstTV(g.w)->Items(), Listing("3").mid(0, 3));
        g.ClickNode("_1", Qt::LeftButton);  // the empty group: its caption finds no file
        QCOMPARE(g.w->Channels().CurrentChannelName(), "空组");
        g.w->Form_Unload();
        QCOMPARE(g.Setting("system", "lastchannel"), "2");

        // No channel in the tree: nothing is chosen and the schedule shows no file at all.
        QVERIFY(g.dir.WriteConfig({"[0]", "num=1", "0=空组", "[system]", "lastchannel=2"}));
        g.Load();
        QCOMPARE(g.w->Channels().CurrentChannelName(), "");
        QCOMPARE(g.w->PanelText(1), "");
        QCOMPARE(lstTV(g.w)->ListCount(), 0);
        g.w->Form_Unload();
        QCOMPARE(g.Setting("system", "lastchannel"), "2");
    }

    void favouritesRoundTrip() {
        QStringList config = {"[system]", "sc=1", "[sc]", "num=5"};
        QStringList five;
        for (int i = 0; i < 5; ++i) {
            five << "ch" + QString::number(i) + kPad + "," + QString::number(i);
            config << QString::number(i) + "=" + five.last();
        }
        Guide g(config);
        QCOMPARE(lstSC(g.w)->Items(), five);
        lstSC(g.w)->RemoveItem(1);
        lstSC(g.w)->RemoveItem(1);
        g.w->Form_Unload();
        QCOMPARE(g.Setting("sc", "num"), "3");
        QCOMPARE(g.Setting("sc", "1"), five[3]);
        QCOMPARE(g.Setting("sc", "3"), five[3]);  // left over from the longer list, never read
        QCOMPARE(g.Setting("sc", "4"), five[4]);
        QCOMPARE(g.Setting("system", "sc"), "1");

        g.Load();
        QCOMPARE(lstSC(g.w)->Items(), QStringList({five[0], five[3], five[4]}));
        QVERIFY(opt(g.w, 1)->isChecked());
        opt(g.w, 0)->click();
        g.w->Form_Unload();
        QCOMPARE(g.Setting("system", "sc"), "0");
        g.Load();
        QVERIFY(opt(g.w, 0)->isChecked());
        QCOMPARE(lstSC(g.w)->ListCount(), 3);
    }

    void oddFavouriteRecords() {
        // Every record is kept as it is; those that name no channel choose nothing.
        const QStringList odd = {
            "", "no comma", "a,b,c", "bad index" + kPad + ",x", "big" + kPad + ",99999", "cctv-5" + kPad + ",7"};
        QStringList config = {"[sc]", "num=7"};
        for (int i = 0; i < odd.size(); ++i)
            config << QString::number(i) + "=" + odd[i];  // key 6 missing: an empty entry
        Guide g(config);
        QCOMPARE(lstSC(g.w)->Items(), odd + QStringList{""});

        lstSC(g.w)->SetListIndex(5);
        QCOMPARE(g.w->Channels().CurrentChannel(), 7);
        for (const int row : {0, 1, 6}) {  // no field 1: nothing changes
            lstSC(g.w)->SetListIndex(row);
            QCOMPARE(g.w->Channels().CurrentChannel(), 7);
            QCOMPARE(g.w->Channels().CurrentChannelName(), "cctv-5");
        }
        lstSC(g.w)->SetListIndex(3);  // field 1 is no number: the channel number stays
        QCOMPARE(g.w->Channels().CurrentChannel(), 7);
        QCOMPARE(g.w->Channels().CurrentChannelName(), "bad index");
        lstSC(g.w)->SetListIndex(4);
        QCOMPARE(g.w->Channels().CurrentChannel(), 7);
        QCOMPARE(g.w->Channels().CurrentChannelName(), "big");
        lstSC(g.w)->SetListIndex(2);
        QCOMPARE(g.w->Channels().CurrentChannelName(), "a");
        QCOMPARE(g.w->PanelText(1), "a");

        g.w->Form_Unload();
        g.Load();
        QCOMPARE(lstSC(g.w)->Items(), odd + QStringList{""});
    }

    void getTvName() {
        Guide g({"[1]", "num=3", "0=0,cctv-1", "1=no comma", "2=0, spaced ,x", "5=0,beyond num"});
        QCOMPARE(g.w->Channels().GetTvName(0), "cctv-1");
        QCOMPARE(g.w->Channels().GetTvName(1), "");
        QCOMPARE(g.w->Channels().GetTvName(2), " spaced ");
        QCOMPARE(g.w->Channels().GetTvName(5), "beyond num");  // read whatever num says
        QCOMPARE(g.w->Channels().GetTvName(-1), "");
        QCOMPARE(g.w->Channels().GetTvName(9), "");
        // Read afresh at every call.
        g.dir.WriteConfig({"[1]", "num=1", "0=0,renamed"});
        QCOMPARE(g.w->Channels().GetTvName(0), "renamed");
    }
};

QTEST_MAIN(TestChannelPane)
#include "test_channel_pane.moc"
