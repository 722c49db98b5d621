#include "window/frmMain.h"
#include "window/channel_pane.h"
#include "window/reminder_pane.h"
#include "window/schedule_pane.h"
#include "window/frmTS.h"
#include "window/listbox.h"
#include "common/settings.h"
#include "support/testkit.h"

#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QTest>

#include <memory>

namespace {
// cctv-3 is channel 3; its week of 2008-1-14 has no Monday section.
const QStringList kListing = {"08/01/15 星期二", "19:30 新闻", "08/01/16 星期三", "21:00 三晚",
                              "08/01/17 星期四", "07:00 四早", "08/01/18 星期五", "06:00 五",
                              "08/01/19 星期六", "05:00 六",   "08/01/20 星期日", "23:00 日晚"};

// The main window loaded on Tuesday 2008-1-15 with cctv-3 chosen and `extraConfig` in config.ini.
struct Guide {
    FakeDesktop desk;
    ProgramDir dir;
    std::unique_ptr<frmMain> w;

    explicit Guide(const QStringList& extraConfig = {}) {
        desk.realPrograms = false;
        desk.now = QDateTime(QDate(2008, 1, 15), QTime(10, 0));
        dir.WriteConfig(QStringList{"[0]", "num=1", "0=央视", "[1]", "num=4", "0=0,cctv-1", "1=0,cctv-2", "2=0,cctv-5",
                                    "3=0,cctv-3"} +
                        extraConfig);
        dir.WriteListing("2008-1-14", "3.txt", kListing);
        w = std::make_unique<frmMain>(dir.path());
        w->Form_Load();
        Choose("_0_3");
    }
    // Chooses the channel of tree node `key` as a left click on it does.
    void Choose(const QString& key) {
        TVList(w)->setCurrentItem(TVList(w)->Node(key));
        w->Channels().TVList_MouseUp(Qt::LeftButton);
    }
    // Shows tab `tab` and selects the first row whose text is `line`.
    void Select(int tab, const QString& line) {
        w->Schedule().SelectTab(tab);
        lstTV(w)->SetListIndex(int(lstTV(w)->Items().indexOf(line)));
    }
};

void CloseTS() {
    delete TSWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
}  // namespace

class TestReminders : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { CloseTS(); }

    // [tx] num 3 with only two keys: three entries, one empty, in code-unit order whatever the
    // locale; all three are saved back at unload.
    void loadAndSave() {
        QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
        Guide g({"[tx]", "num=3", "0=08/01/16,20:00 b,cctv-1,0", "1=08/01/16,20:00 B,cctv-1,0"});
        const QStringList expected = {"", "08/01/16,20:00 B,cctv-1,0", "08/01/16,20:00 b,cctv-1,0"};
        QCOMPARE(lstTX(g.w)->Items(), expected);
        lstTX(g.w)->AddItem("08/01/15,19:30 中文,cctv-3,3");
        lstTX(g.w)->AddItem("08/01/15,19:30 Zed,cctv-3,3");
        lstTX(g.w)->AddItem("08/01/15,19:30 ärger,cctv-3,3");
        QCOMPARE(lstTX(g.w)->Items(), (QStringList{"", "08/01/15,19:30 Zed,cctv-3,3", "08/01/15,19:30 ärger,cctv-3,3",
                                                   "08/01/15,19:30 中文,cctv-3,3", expected.at(1), expected.at(2)}));
        g.w->Form_Unload();
        QCOMPARE(ReadSetting("tx", "num", "", g.dir.config()), QStringLiteral("6"));
        QCOMPARE(ReadSetting("tx", "0", "missing", g.dir.config()), QString());
        QCOMPARE(ReadSetting("tx", "5", "", g.dir.config()), expected.at(2));
        QLocale::setDefault(QLocale::c());
    }

    void countNotANumber() {
        Guide g({"[tx]", "num=2x", "0=08/01/16,20:00 b,cctv-1,0"});
        QCOMPARE(lstTX(g.w)->ListCount(), 0);
    }

    // Dated from WeekStart: by the empty rows above the line in the week view, by the tab in a
    // day view. Headings, date lines and empty rows make no reminder and open no menu.
    void addByCommand_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("date");  // "" when the line makes no reminder
        QTest::newRow("week, Tuesday after a day without listing") << 1 << "19:30 新闻"
                                                                   << "08/01/15";
        QTest::newRow("week, Wednesday") << 1 << "21:00 三晚"
                                         << "08/01/16";
        QTest::newRow("week, Thursday") << 1 << "07:00 四早"
                                        << "08/01/17";
        QTest::newRow("week, Friday") << 1 << "06:00 五"
                                      << "08/01/18";
        QTest::newRow("week, Saturday") << 1 << "05:00 六"
                                        << "08/01/19";
        QTest::newRow("week, Sunday") << 1 << "23:00 日晚"
                                      << "08/01/20";
        QTest::newRow("week, date line") << 1 << "08/01/16 星期三"
                                         << "";
        QTest::newRow("week, empty row") << 1 << ""
                                         << "";
        QTest::newRow("day Wednesday") << 4 << "21:00 三晚"
                                       << "08/01/16";
        QTest::newRow("day Friday") << 6 << "06:00 五"
                                    << "08/01/18";
        QTest::newRow("day Sunday") << 8 << "23:00 日晚"
                                    << "08/01/20";
        QTest::newRow("day heading") << 6 << "08/01/18 星期五"
                                     << "";
    }
    void addByCommand() {
        QFETCH(int, tab);
        QFETCH(QString, line);
        QFETCH(QString, date);
        Guide g;
        g.Select(tab, line);
        QCOMPARE(lstTV(g.w)->Text(), line);
        g.desk.menuChoices = {1};
        g.w->Schedule().lstTV_MouseUp(Qt::RightButton);
        if (date.isEmpty()) {
            QCOMPARE(g.desk.menusShown.size(), 0);
            QCOMPARE(lstTX(g.w)->ListCount(), 0);
            return;
        }
        QCOMPARE(g.desk.menusShown, QList<QStringList>{{"加入提醒"}});
        QCOMPARE(lstTX(g.w)->Items(), QStringList{date + "," + line + ",cctv-3,3"});
    }

    void addByCommandDoesNothing_data() {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<int>("menus");
        QTest::newRow("menu closed") << Qt::RightButton << 0 << true << 1;
        QTest::newRow("left button") << Qt::LeftButton << 1 << true << 0;
        QTest::newRow("middle button") << Qt::MiddleButton << 1 << true << 0;
        QTest::newRow("nothing selected") << Qt::RightButton << 1 << false << 0;
    }
    void addByCommandDoesNothing() {
        QFETCH(Qt::MouseButton, button);
        QFETCH(int, choice);
        QFETCH(bool, selected);
        QFETCH(int, menus);
        Guide g;
        g.Select(1, selected ? "19:30 新闻" : "none");
        g.desk.menuChoices = {choice};
        g.w->Schedule().lstTV_MouseUp(button);
        QCOMPARE(g.desk.menusShown.size(), menus);
        QCOMPARE(lstTX(g.w)->ListCount(), 0);
    }

    // The same line twice gives two equal entries; a channel without a name still gives a record.
    void duplicatesAndUnnamedChannel() {
        Guide g;
        g.Select(3, "19:30 新闻");
        g.desk.menuChoices = {1, 1};
        g.w->Schedule().lstTV_MouseUp(Qt::RightButton);
        g.w->Schedule().lstTV_MouseUp(Qt::RightButton);
        QCOMPARE(lstTX(g.w)->Items(), (QStringList{"08/01/15,19:30 新闻,cctv-3,3", "08/01/15,19:30 新闻,cctv-3,3"}));
        g.Choose("_0");  // a group with channels was selected since
        QCOMPARE(g.w->Channels().CurrentChannel(), -1);
        QCOMPARE(g.w->Schedule().ReminderForSelectedLine(), QStringLiteral("08/01/15,19:30 新闻,,-1"));
    }

    // Whatever is dropped, from this program or another, stands for lstTV's selected line.
    void dragAndDrop_data() {
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("the line itself") << "text/plain"
                                         << "19:30 新闻" << QStringList{"08/01/15,19:30 新闻,cctv-3,3"};
        QTest::newRow("another program's files") << "text/uri-list"
                                                 << "07:00 四早" << QStringList{"08/01/17,07:00 四早,cctv-3,3"};
        QTest::newRow("nothing") << ""
                                 << "05:00 六" << QStringList{"08/01/19,05:00 六,cctv-3,3"};
        QTest::newRow("a day heading selected") << "text/plain"
                                                << "08/01/17 星期四" << QStringList{};
    }
    void dragAndDrop() {
        QFETCH(QString, mimeType);
        QFETCH(QString, line);
        QFETCH(QStringList, entries);
        Guide g;
        g.Select(1, line);
        QMimeData data;
        if (!mimeType.isEmpty())
            data.setData(mimeType, "file:///etc/passwd\r\n");
        QWidget* target = lstTX(g.w)->viewport();
        const QPoint at(10, 10);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QVERIFY(move.isAccepted());
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        QCOMPARE(lstTX(g.w)->Items(), entries);
        QCOMPARE(g.desk.menusShown.size(), 0);
    }

    void remove_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<QStringList>("left");
        const QString a = "08/01/15,19:30 新闻,cctv-3,3";
        const QString b = "08/01/16,20:00 b,cctv-1,0";
        QTest::newRow("one, yes") << 1 << 1 << true << QStringList{"你确定要删除(" + b + ")吗?"} << QStringList{a};
        QTest::newRow("one, no") << 1 << 0 << false << QStringList{"你确定要删除(" + a + ")吗?"} << QStringList{a, b};
        QTest::newRow("one, none selected") << 1 << -1 << true << QStringList{} << QStringList{a, b};
        QTest::newRow("all, yes") << 2 << 0 << true << QStringList{"你确定要删除全部提醒吗?"} << QStringList{};
        QTest::newRow("all, no") << 2 << -1 << false << QStringList{"你确定要删除全部提醒吗?"} << QStringList{a, b};
        QTest::newRow("menu closed") << 0 << 0 << true << QStringList{} << QStringList{a, b};
    }
    void remove() {
        QFETCH(int, choice);
        QFETCH(int, selected);
        QFETCH(bool, yes);
        QFETCH(QStringList, questions);
        QFETCH(QStringList, left);
        Guide g({"[tx]", "num=2", "0=08/01/16,20:00 b,cctv-1,0", "1=08/01/15,19:30 新闻,cctv-3,3"});
        lstTX(g.w)->SetListIndex(selected);
        g.desk.menuChoices = {choice};
        g.desk.answers = {yes};
        g.w->Reminders().lstTX_MouseUp(Qt::LeftButton);  // only the right button opens the menu
        QCOMPARE(g.desk.menusShown.size(), 0);
        g.w->Reminders().lstTX_MouseUp(Qt::RightButton);
        QCOMPARE(g.desk.menusShown, (QList<QStringList>{{"删除提醒", "全部删除", "-", "清除过期提醒", "导出日历…"}}));
        QCOMPARE(g.desk.questions, questions);
        QCOMPARE(lstTX(g.w)->Items(), left);
        QTest::qWait(20);  // what the list view does after a removal comes later
        QCOMPARE(lstTX(g.w)->ListIndex(), left.size() == 2 ? selected : -1);
    }

    // A double-click shows the selected entry at once, without a beep.
    void preview() {
        Guide g({"[tx]", "num=2", "0=08/01/16,20:00 b,cctv-1,0", "1=08/01/15,19:30 新闻,cctv-3,3"});
        g.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(g.w.get()));
        const QRect second = lstTX(g.w)->visualRect(lstTX(g.w)->model()->index(1, 0));
        QTest::mouseDClick(lstTX(g.w)->viewport(), Qt::LeftButton, {}, second.center());
        QVERIFY(TSWindow());
        QCOMPARE(TSWindow()->Label2->text(), TSMessage("08/01/16,20:00 b,cctv-1,0"));
        QCOMPARE(g.desk.beeps, 0);
    }

    // Every due entry beeps and is shown in list order; a second tick in the minute is silent
    // for them, an entry added later in the minute still fires, malformed entries never do.
    void alarm() {
        const QString a = "08/01/15,19:30 新闻,cctv-3,3";
        const QString comma = "08/01/15,19:30 新闻,联播,cctv-3,3";
        const QString later = "08/01/15,19:30 天气,cctv-1,0";
        Guide g({"[tx]", "num=7", "0=" + a, "1=08/01/15", "2=" + a, "3=", "4=08/01/15,19:31 x,cctv-1,0", "5=" + comma,
                 "6=08/01/14,19:30 新闻,cctv-3,3"});
        g.desk.now = QDateTime(QDate(2008, 1, 15), QTime(19, 30, 2));
        g.w->Reminders().timTime_Timer();
        QCOMPARE(g.desk.beeps, 3);
        QVERIFY(TSWindow());
        QCOMPARE(TSWindow()->Label2->text(), TSMessage(comma));  // the last due entry in list order
        g.desk.now = g.desk.now.addSecs(57);
        g.w->Reminders().timTime_Timer();
        QCOMPARE(g.desk.beeps, 3);
        lstTX(g.w)->AddItem(later);
        g.w->Reminders().timTime_Timer();
        QCOMPARE(g.desk.beeps, 4);
        QCOMPARE(TSWindow()->Label2->text(), TSMessage(later));
        g.desk.now = QDateTime(QDate(2008, 1, 15), QTime(19, 31, 1));
        g.w->Reminders().timTime_Timer();
        QCOMPARE(g.desk.beeps, 5);
        QCOMPARE(lstTX(g.w)->ListCount(), 8);  // firing changes no entry
    }

    // After a stop of hours the first check makes up for the last hour only, each entry once.
    void catchUpAfterAStop() {
        const QString old = "08/01/15,18:29 旧,cctv-3,3";
        const QString missed = "08/01/15,19:00 错过,cctv-3,3";
        const QString now = "08/01/15,19:30 新闻,cctv-3,3";
        Guide g({"[tx]", "num=3", "0=" + old, "1=" + missed, "2=" + now});
        g.desk.now = QDateTime(QDate(2008, 1, 15), QTime(19, 30, 30));
        g.w->Reminders().timTime_Timer();
        QCOMPARE(g.desk.beeps, 2);
        QCOMPARE(TSWindow()->Label2->text(), TSMessage(now));
        g.desk.now = g.desk.now.addSecs(59);
        g.w->Reminders().timTime_Timer();
        QCOMPARE(g.desk.beeps, 2);
    }

    // Panel 2 follows the clock at every check while the list stays as built (its selection
    // kept); a day view of another day, or of yesterday after midnight, shows nothing on air.
    void onAirFollowsTheClock() {
        Guide g;
        g.dir.WriteListing(
            "2008-1-14", "1.txt",
            {"08/01/15 星期二", "04:00 早间", "05:00 晨读", "06:00 朝闻", "07:00 午前", "08/01/16 星期三", "00:00 夜"});
        g.desk.now = QDateTime(QDate(2008, 1, 15), QTime(4, 59, 50));
        g.Choose("_0_0");  // read afresh: it is another channel than the one shown
        g.Select(3, "06:00 朝闻");
        QCOMPARE(g.w->PanelText(2), QStringLiteral("04:00 早间"));
        const QStringList rows = lstTV(g.w)->Items();
        g.desk.now = QDateTime(QDate(2008, 1, 15), QTime(5, 0, 37));
        g.w->Reminders().timTime_Timer();
        QCOMPARE(g.w->PanelText(2), QStringLiteral("05:00 晨读"));
        QCOMPARE(lstTV(g.w)->Items(), rows);
        QCOMPARE(lstTV(g.w)->Text(), QStringLiteral("06:00 朝闻"));

        g.Select(1, "06:00 朝闻");  // the week view holds today too
        g.desk.now = QDateTime(QDate(2008, 1, 15), QTime(6, 1, 0));
        g.w->Reminders().timTime_Timer();
        QCOMPARE(g.w->PanelText(2), QStringLiteral("06:00 朝闻"));

        g.Select(4, "00:00 夜");  // Wednesday's view on Tuesday
        g.w->Reminders().timTime_Timer();
        QCOMPARE(g.w->PanelText(2), QString());

        g.Select(3, "06:00 朝闻");
        QCOMPARE(g.w->PanelText(2), QStringLiteral("06:00 朝闻"));
        g.desk.now = QDateTime(QDate(2008, 1, 16), QTime(0, 30, 0));  // midnight has passed
        g.w->Reminders().timTime_Timer();
        QCOMPARE(g.w->PanelText(2), QString());
    }
};

QTEST_MAIN(TestReminders)
#include "test_reminders.moc"
