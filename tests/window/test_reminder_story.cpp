/*
 * Drives a whole main window through simulated mouse clicks and a fake desktop that supplies the
 * clock, the menu choices and the count of beeps. The steps build on each other: the channel and
 * the day tab chosen first determine the record that the right click adds, and the timer check
 * then matches that record against the clock. Unloading writes the list to config.ini, from which
 * a second window on the same directory must rebuild it.
 */
#include "window/frmMain.h"
#include "window/channel_pane.h"
#include "window/reminder_pane.h"
#include "window/schedule_pane.h"
#include "window/frmTS.h"
#include "window/lifetime.h"
#include "window/listbox.h"
#include "common/settings.h"
#include "support/testkit.h"

#include <QLabel>
#include <QPointer>
#include <QTabBar>
#include <QTest>
#include <QTreeWidgetItem>

// One reminder from the click on its channel to its pop-up and back from the settings file.
class TestReminderStory : public QObject {
    Q_OBJECT
private slots:
    void reminderEndToEnd() {
        FakeDesktop desk;
        desk.realPrograms = false;
        desk.now = QDateTime(QDate(2008, 1, 14), QTime(9, 0));
        ProgramDir dir;
        // In section [1] the key is the channel number and the value starts with the group:
        // "3=1,cctv-3" is channel 3 in group 1, hence node "_1_3" and listing 3.txt.
        QVERIFY(dir.WriteConfig({"[0]", "num=2", "0=地方", "1=央视", "[1]", "num=4", "0=0,北京", "1=1,cctv-1",
                                 "2=1,cctv-2", "3=1,cctv-3"}));
        QVERIFY(dir.WriteListing("2008-1-14", "1.txt", {"08/01/14 星期一", "08:00 一台"}));
        QVERIFY(dir.WriteListing("2008-1-14", "3.txt",
                                 {"08/01/14 星期一", "18:00 动画", "08/01/15 星期二", "07:00 早间", "19:30 新闻",
                                  "20:00 电影", "08/01/16 星期三", "09:00 x"}));

        auto w = std::make_unique<frmMain>(dir.path());
        w->Form_Load();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));

        // A left click on cctv-3 in the channel tree.
        QTreeWidgetItem* node = TVList(w)->Node("_1_3");
        QVERIFY(node);
        // A node under a collapsed parent has no visible rectangle, so the click below would miss
        // it.
        TVList(w)->expandItem(node->parent());
        QTest::mouseClick(TVList(w)->viewport(), Qt::LeftButton, {}, TVList(w)->visualItemRect(node).center());
        QCOMPARE(w->Channels().CurrentChannel(), 3);
        QCOMPARE(w->Channels().CurrentChannelName(), QStringLiteral("cctv-3"));

        // Tuesday's tab, the line 19:30 新闻, a right click and "加入提醒".
        QTest::mouseClick(TabBar(w), Qt::LeftButton, {}, TabBar(w)->tabRect(2).center());
        // CurrentTab counts from 1 and the tab bar from 0, so index 2 gives 3.
        QCOMPARE(w->Schedule().CurrentTab(), 3);
        const int row = int(lstTV(w)->Items().indexOf("19:30 新闻"));
        QVERIFY(row > 0);
        const QPoint at = lstTV(w)->visualRect(lstTV(w)->model()->index(row, 0)).center();
        QTest::mouseClick(lstTV(w)->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(lstTV(w)->ListIndex(), row);
        desk.menuChoices = {1};
        QTest::mouseClick(lstTV(w)->viewport(), Qt::RightButton, {}, at);
        QCOMPARE(desk.menusShown, QList<QStringList>{{"加入提醒"}});
        // The date comes from the tab, not the clock, which still stands at Monday 08/01/14.
        QCOMPARE(lstTX(w)->Items(), QStringList{"08/01/15,19:30 新闻,cctv-3,3"});

        // Its minute comes: one beep and the pop-up with the message.
        desk.now = QDateTime(QDate(2008, 1, 15), QTime(19, 30, 12));
        // Called directly, so the test need not wait for the real timer; 12 seconds past 19:30
        // still counts as that minute.
        w->Reminders().timTime_Timer();
        QCOMPARE(desk.beeps, 1);
        QPointer<frmTS> ts = TSWindow();
        QVERIFY(ts);
        QVERIFY(ts->isVisible());
        QCOMPARE(ts->Label2->text(),
                 QStringLiteral("提醒日期  08/01/15\r\n\r\n提醒节目  19:30 新闻\r\n\r\n电 视 台  cctv-3"));
        QVERIFY(QTest::qWaitForWindowExposed(ts));
        QTest::mouseClick(ts->Label1, Qt::LeftButton, {}, ts->Label1->rect().center());
        QVERIFY(!TSWindow());
        // The window may be destroyed only once events run, after TSWindow() has already let go of
        // it; the QPointer turns null then.
        QTRY_VERIFY_WITH_TIMEOUT(ts.isNull(), 2000);
        QCOMPARE(lstTX(w)->ListCount(), 1);  // the record stays

        // Saved at unload and read back at the next start.
        w->Form_Unload();
        NoteMainWindowUnloaded(false);
        w.reset();
        QCOMPARE(ReadSetting("tx", "0", "", dir.config()), QStringLiteral("08/01/15,19:30 新闻,cctv-3,3"));
        frmMain again(dir.path());
        again.Form_Load();
        QCOMPARE(lstTX(again)->Items(), QStringList{"08/01/15,19:30 新闻,cctv-3,3"});
    }
};

QTEST_MAIN(TestReminderStory)
#include "test_reminder_story.moc"
