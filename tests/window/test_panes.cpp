// The window's parts on a bare host widget, without frmMain: what each takes, what it tells.

#include "window/channel_pane.h"
#include "window/guide_setup.h"
#include "window/schedule_pane.h"
#include "window/search_pane.h"
#include "window/tray_icon.h"
#include "support/testkit.h"
#include "common/week.h"

#include <QSignalSpy>
#include <QTest>
#include <QTreeWidgetItem>

namespace {

const QString kWeek = WeekStartFor(QDate(2008, 1, 15));  // the fake clock's week
const QString kPad = QString(39, u' ');

// A program directory with two channels of group 央视 and what the start-up works out for it.
struct Host {
    FakeDesktop desk;
    ProgramDir dir;
    GuideSetup setup;
    QWidget window;

    Host() {
        desk.realPrograms = false;
        dir.WriteConfig({"[0]", "num=1", "0=央视", "[1]", "num=2", "0=0,cctv-1", "1=0,cctv-2"});
        dir.WriteListing(kWeek, "1.txt", {"08/01/15 星期二", "19:00 一台新闻", "22:00 一台晚间"});
        dir.WriteListing(kWeek, "2.txt", {"08/01/15 星期二", "19:00 二台新闻"});
        setup = {dir.path(), dir.config(), DayNames(), kWeek, dir.week(kWeek)};
    }
};

}  // namespace

class TestPanes : public QObject {
    Q_OBJECT
private slots:
    // The search covers what it is told, and Return in its box runs it.
    void searchCoversTheScopeItIsGiven() {
        Host h;
        SearchPane search(h.setup, &h.window);
        SearchScope scope;
        search.SetScopeSource([&scope] { return scope; });
        h.window.show();
        txtSL(h.window)->setText("新闻");
        QTest::keyClick(txtSL(h.window), Qt::Key_Return);
        QCOMPARE(lstSL(h.window)->Items(),
                 QStringList({"08/01/15,19:00 一台新闻,cctv-1,0", "08/01/15,19:00 二台新闻,cctv-2,1"}));
        scope = {true, {"cctv-2" + kPad + ",1"}};
        QTest::keyClick(txtSL(h.window), Qt::Key_Return);
        QCOMPARE(lstSL(h.window)->Items(), QStringList({"08/01/15,19:00 二台新闻,cctv-2,1"}));
    }

    // The schedule shows the channel the channel pane owns. A node selected without a click (by
    // the arrow keys) and then right-clicked changes the channel's number only: nothing is
    // rebuilt until a tab is chosen, and then under the number and the name as they stand.
    void scheduleFollowsTheChannelPane() {
        Host h;
        ChannelPane channels(h.setup, &h.window);
        SchedulePane schedule(h.setup, channels, &h.window);
        QObject::connect(&channels, &ChannelPane::ChannelChosen, &schedule, &SchedulePane::RefreshTvList);
        QSignalSpy chosen(&channels, &ChannelPane::ChannelChosen);
        channels.FillChannelTree();
        schedule.Begin(CurrentTabFor(h.desk.now.date()));
        schedule.SelectStartTab();

        TVList(h.window)->setCurrentItem(TVList(h.window)->Node("_0_0"));
        channels.TVList_MouseUp(Qt::LeftButton);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().first().toString(), "cctv-1");
        QCOMPARE(lstTV(h.window)->Items(), QStringList({"08/01/15 星期二", "19:00 一台新闻", "22:00 一台晚间"}));
        QCOMPARE(schedule.OnAir(), "19:00 一台新闻");

        TVList(h.window)->setCurrentItem(TVList(h.window)->Node("_0_1"));
        lstTV(h.window)->AddItem("marker");
        channels.TVList_MouseUp(Qt::RightButton);  // the menu dismissed
        QCOMPARE(h.desk.menusShown, QList<QStringList>{{"加入收藏"}});
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(channels.CurrentChannel(), 1);
        QCOMPARE(channels.CurrentChannelName(), "cctv-1");
        QCOMPARE(lstTV(h.window)->ListCount(), 4);

        schedule.SelectTab(schedule.SelectedTab());
        QCOMPARE(schedule.ShownChannel(), 1);
        QCOMPARE(schedule.ShownChannelName(), "cctv-1");
        QCOMPARE(lstTV(h.window)->Items(), QStringList({"08/01/15 星期二", "19:00 一台新闻", "22:00 一台晚间"}));
        QCOMPARE(schedule.ReminderForSelectedLine(), QString());  // nothing selected
        lstTV(h.window)->SetListIndex(1);
        QCOMPARE(schedule.ReminderForSelectedLine(), "08/01/15,19:00 一台新闻,cctv-2,1");
    }

    // The tray menu's commands are told as signals; once the icon is removed, a late event asks
    // for nothing.
    void trayCommandsAsSignals() {
        Host h;
        TrayIcon tray(&h.window);
        QSignalSpy show(&tray, &TrayIcon::ShowRequested);
        QSignalSpy hide(&tray, &TrayIcon::HideRequested);
        QSignalSpy update(&tray, &TrayIcon::UpdateRequested);
        QSignalSpy quit(&tray, &TrayIcon::QuitRequested);
        const auto counts = [&] { return QList<qsizetype>{show.size(), hide.size(), update.size(), quit.size()}; };
        h.desk.menuChoices = {1, 2, 3, 4, 0};
        for (int i = 0; i < 5; ++i)
            tray.TrayIcon_RightButtonUp();
        QCOMPARE(counts(), (QList<qsizetype>{1, 1, 1, 1}));
        tray.TrayIcon_DoubleClick();
        QCOMPARE(counts(), (QList<qsizetype>{2, 1, 1, 1}));
        tray.RemoveTrayIcon();
        h.desk.menuChoices = {4};
        tray.TrayIcon_RightButtonUp();
        tray.TrayIcon_DoubleClick();
        QCOMPARE(counts(), (QList<qsizetype>{2, 1, 1, 1}));
        QCOMPARE(h.desk.menusShown.size(), 5);
    }
};

QTEST_MAIN(TestPanes)
#include "test_panes.moc"
