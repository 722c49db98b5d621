/*
 * Starts the guide's main window against a made-up desktop and a temporary program folder, then
 * compares its lists, panels, timers and settings file with what the folder held. The order is the
 * same throughout: the desktop with its clock, the folder and its files, the window built on the
 * folder's path, and then Form_Load called by hand where loading is wanted. The window's
 * constructor already builds the controls and starts the splash program; Form_Load reads the files
 * and fills the lists. Files must therefore be written before the step that reads them. The
 * objects are locals, so the window goes before the folder and the desktop it uses.
 */
#include "window/frmMain.h"
#include "window/channel_pane.h"
#include "window/schedule_pane.h"
#include "window/listbox.h"
#include "support/privileges.h"
#include "common/settings.h"
#include "support/testkit.h"
#include "common/week.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>

namespace {
// A week of 2008-1-14 for two channels; 1.txt is the first file of the folder.
void WriteWeek(const ProgramDir& dir) {
    // Row counts elsewhere rest on this text. Tuesday has a header and three programmes, which
    // gives the 4 rows expected later, while Thursday to Saturday have headers alone.
    QVERIFY(dir.WriteListing("2008-1-14", "1.txt",
                             {"08/01/14 星期一", "08:00 一台早间", "08/01/15 星期二", "08:00 一台早间新闻",
                              "12:00 一台午间", "19:30 一台新闻", "08/01/16 星期三", "09:00 x", "08/01/17 星期四",
                              "08/01/18 星期五", "08/01/19 星期六", "08/01/20 星期日", "10:00 周日节目"}));
    // Only Tuesday is listed here, with programmes unlike those of 1.txt, so a list built from the
    // wrong file is noticed.
    QVERIFY(dir.WriteListing("2008-1-14", "2.txt", {"08/01/15 星期二", "08:00 二台", "09:00 二台新闻"}));
}

// cctv-1 (index 0, 1.txt) is the tree's first channel.
void WriteChannels(const ProgramDir& dir) {
    // Both channels have a listing from WriteWeek: cctv-1 is found in 1.txt and cctv-2 in 2.txt.
    QVERIFY(dir.WriteConfig({"[0]", "num=1", "0=央视", "[1]", "num=2", "0=0,cctv-1", "1=0,cctv-2"}));
}

// Makes a file that can be started as a program whatever its extension: the first line names the
// shell and the owner's execute bit is added to the bits it has. False means it could not be
// opened or its permissions not changed.
bool WriteScript(const QString& path, const QString& body) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
    // Closing writes out the buffered text, and Linux refuses to run a file that is still open for
    // writing.
    f.close();
    return f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}
}  // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data supplies rows. The class has no fields, so nothing carries over from one test to the next.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // Tabs count from 1 and the first is the whole week, so a day's tab is its number from Monday
    // plus one: Monday 1 + 1 = 2, Sunday 7 + 1 = 8. Sunday the 20th must still belong to the week
    // that began on the 14th.
    void weekAndTab_data() {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("weekStart");
        QTest::newRow("Monday") << QDate(2008, 1, 14) << 2 << "2008-1-14";
        QTest::newRow("Sunday") << QDate(2008, 1, 20) << 8 << "2008-1-14";
    }
    void weekAndTab() {
        QFETCH(QDate, today);
        QFETCH(int, tab);
        QFETCH(QString, weekStart);
        FakeDesktop desk;
        desk.realPrograms = false;
        desk.now = QDateTime(today, QTime(10, 30));
        ProgramDir dir;
        WriteWeek(dir);
        WriteChannels(dir);
        frmMain w(dir.path());
        w.Form_Load();
        QCOMPARE(w.Schedule().CurrentTab(), tab);
        QCOMPARE(w.Schedule().SelectedTab(), tab);
        // Month and day carry no leading zeros, and the folder name below uses the same text, so a
        // padded form would miss the listings.
        QCOMPARE(w.Setup().WeekStart, weekStart);
        QCOMPARE(w.Setup().WeekFolder, dir.path() + "/kvet/" + weekStart);
        QCOMPARE(w.Setup().SettingsPath, dir.config());
        QCOMPARE(w.Setup().DayNames.size(), 8);
        // This name differs from the 星期日 of the listings and of the tab's label, so the three
        // cannot be used for one another.
        QCOMPARE(w.Setup().DayNames.last(), QStringLiteral("星期周"));
        QVERIFY(QFileInfo(dir.path() + "/kvet").isDir());
        QVERIFY(timTime(w)->isActive());
        // Ticks 59 seconds apart leave no clock minute without one, as long as they come on time.
        QCOMPARE(timTime(w)->interval(), 59000);
        // The week's folder exists, so no update was asked for and there is nothing to watch.
        QVERIFY(!timDownLoad(w)->isActive());
        if (tab == 8)  // Sunday's section of the first file, which runs to the end
            QCOMPARE(lstTV(w)->Items(), (QStringList{"08/01/20 星期日", "10:00 周日节目"}));
    }

    // The tree's first channel is shown at start, named in panel 1: today's tab, on air in panel 2.
    void firstChannelShownWithProgrammeOnAir() {
        FakeDesktop desk;
        desk.realPrograms = false;
        // 12:30 falls after the 12:00 programme and before the 19:30 one, so the 12:00 line is the
        // one on air.
        desk.now = QDateTime(QDate(2008, 1, 15), QTime(12, 30));
        ProgramDir dir;
        WriteWeek(dir);
        WriteChannels(dir);
        frmMain w(dir.path());
        w.Form_Load();
        QCOMPARE(w.Channels().CurrentChannel(), 0);
        QCOMPARE(w.Schedule().ShownChannel(), 0);
        QCOMPARE(w.PanelText(1), QStringLiteral("cctv-1"));
        QCOMPARE(lstTV(w)->Items(),
                 (QStringList{"08/01/15 星期二", "08:00 一台早间新闻", "12:00 一台午间", "19:30 一台新闻"}));
        QCOMPARE(w.PanelText(2), QStringLiteral("12:00 一台午间"));
        QCOMPARE(lstTV(w)->ListIndex(), -1);  // nothing selected by the rebuild

        // The week view: every day's section and exactly seven empty rows.
        w.Schedule().SelectTab(1);
        QCOMPARE(w.Schedule().CurrentTab(), 1);
        QCOMPARE(lstTV(w)->Items().count(QString()), 7);
        // Row 0 is Monday's header, so the empty rows follow the days' sections and none comes
        // first.
        QCOMPARE(lstTV(w)->List(0), QStringLiteral("08/01/14 星期一"));
        // The week view includes today, so the programme on air stays in the panel.
        QCOMPARE(w.PanelText(2), QStringLiteral("12:00 一台午间"));

        // Another day: panel 2 is emptied and stays empty.
        w.Schedule().SelectTab(4);
        // Tab 4 is the third day, Wednesday.
        QCOMPARE(lstTV(w)->Items(), (QStringList{"08/01/16 星期三", "09:00 x"}));
        // 09:00 is earlier than the clock's 12:30, yet x is not named: the time of day counts only
        // on today's date.
        QCOMPARE(w.PanelText(2), QString());
    }

    // The schedule is rebuilt when the tab, the channel's number or its name differs from what is
    // shown. An extra row put into the list by hand tells the cases apart, since a rebuild throws
    // it away.
    void rebuildOnlyWhenTabOrChannelChanged() {
        FakeDesktop desk;
        desk.realPrograms = false;
        desk.now = QDateTime(QDate(2008, 1, 15), QTime(7, 0));  // before the first programme
        ProgramDir dir;
        WriteWeek(dir);
        WriteChannels(dir);
        frmMain w(dir.path());
        w.Form_Load();
        QCOMPARE(w.PanelText(2), QString());
        QCOMPARE(lstTV(w)->ListCount(), 4);

        // Same tab, same channel: nothing changes.
        lstTV(w)->AddItem("marker");
        // Tab 3 is Tuesday's and already current, so the marker must survive as the fifth row,
        // index 4.
        w.Schedule().SelectTab(3);
        QCOMPARE(lstTV(w)->List(4), QStringLiteral("marker"));

        // A favourite chosen: the channel pane's number and name, which the schedule compares.
        const auto choose = [&w](const QString& name, int index) {
            // Adds a favourite and selects it as the last row, which makes it the channel pane's
            // current channel. The schedule takes no notice until SelectTab is called.
            lstSC(w)->AddItem(ChannelPane::FavouriteRecord(name, index));
            lstSC(w)->SetListIndex(lstSC(w)->ListCount() - 1);
        };
        // Another name under the same number is another listing: rebuilt for that name.
        QCOMPARE(w.Channels().CurrentChannel(), 0);
        // The number stays 0, so comparing numbers alone would leave cctv-1's programmes on
        // screen.
        choose(QStringLiteral("cctv-2"), 0);
        w.Schedule().SelectTab(3);
        QCOMPARE(w.Schedule().ShownChannelName(), QStringLiteral("cctv-2"));
        QCOMPARE(lstTV(w)->Items(), (QStringList{"08/01/15 星期二", "08:00 二台", "09:00 二台新闻"}));

        // A new channel number with the same tab and name rebuilds too.
        lstTV(w)->AddItem("marker");
        // The tree has just two channels, yet number 5 finds 2.txt, because the listing is looked
        // up by name. The expected rows are the same as before, so only the vanished marker proves
        // the rebuild.
        choose(QStringLiteral("cctv-2"), 5);
        w.Schedule().SelectTab(3);
        QCOMPARE(w.Schedule().ShownChannel(), 5);
        QCOMPARE(lstTV(w)->Items(), (QStringList{"08/01/15 星期二", "08:00 二台", "09:00 二台新闻"}));

        // A channel without a listing file: the week view still has its seven empty rows.
        choose(QStringLiteral("无此频道"), 6);
        w.Schedule().SelectTab(1);
        QCOMPARE(lstTV(w)->Items(), QStringList(7, QString()));
    }

    // No week folder: the update is asked for without a question, and the window comes up with
    // an empty schedule list while it runs.
    void noWeekFolderStillComesUp() {
        FakeDesktop desk;
        desk.realPrograms = false;
        // With a process number to hand out, the pretended start succeeds and the update counts as
        // running. Without one the request would end at once as a failure.
        desk.fakePid = 4242;
        ProgramDir dir;
        frmMain w(dir.path());
        w.Form_Load();
        QVERIFY(!QFileInfo::exists(w.Setup().WeekFolder));
        // The constructor starts the splash program and Form_Load the updater, hence this order.
        QCOMPARE(desk.started, (QStringList{dir.path() + "/orrinsplash.dll", dir.path() + "/weekfetch.dll"}));
        QVERIFY(desk.questions.isEmpty());
        QCOMPARE(ReadSetting("system", "downloading", "<none>", dir.config()), QStringLiteral("1"));
        QCOMPARE(w.PanelText(1), QStringLiteral("正在更新!"));
        QVERIFY(timDownLoad(w)->isActive());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // A modal dialog here would hold up a start that nobody may be watching.
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(lstTV(w)->ListCount(), 0);
        QCOMPARE(w.PanelText(2), QString());
    }

    // Form_Load is not called, so everything measured here is the constructor's work.
    void layout() {
        FakeDesktop desk;
        desk.realPrograms = false;
        ProgramDir dir;
        frmMain w(dir.path());
        QCOMPARE(w.windowTitle(), QStringLiteral("Vindla"));
        QCOMPARE(w.size(), QSize(864, 641));
        // Equal limits keep the user from resizing the window, which the fixed positions below
        // depend on.
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QVERIFY(!(w.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(w.windowFlags() & Qt::WindowSystemMenuHint));
        QVERIFY(!w.windowIcon().isNull());
        const struct {
            const char* name;
            QRect rect;
        } controls[] = {
            // lstSL ends 24 px higher than the first layout: the search's options sit under it.
            {"lstTV", {176, 96, 433, 508}},     {"TabStrip1", {168, 64, 449, 553}},   {"TVList", {8, 88, 153, 521}},
            {"lstSC", {8, 88, 153, 520}},       {"lstTX", {624, 88, 233, 520}},       {"lstSL", {624, 88, 233, 460}},
            {"txtSL", {624, 576, 161, 26}},     {"cmdSL", {800, 576, 57, 25}},        {"webads", {0, 0, 904, 60}},
            {"SB", {0, 616, 864, 25}},          {"Frame1", {16, 64, 137, 25}},        {"Frame2", {632, 64, 217, 25}},
            {"chkSLFold", {624, 550, 144, 24}}, {"chkSLDetails", {772, 550, 85, 24}},
        };
        // Controls are found by object name. The numbers fit together: lstSL ends at 88 + 460 =
        // 548, the check boxes fill 550 to 574, txtSL starts at 576, and SB ends at 616 + 25 =
        // 641, the window's height.
        for (const auto& c : controls) {
            QWidget* widget = w.findChild<QWidget*>(QString::fromLatin1(c.name));
            // A missing control ends the test here with its name, before the pointer is used.
            QVERIFY2(widget, c.name);
            QCOMPARE(widget->geometry(), c.rect);
        }
        QCOMPARE(w.findChild<QPushButton*>("opt1(1)")->text(), QStringLiteral("搜索"));
        QCOMPARE(w.findChild<QPushButton*>("cmdHide")->geometry(), QRect(80, 0, 57, 25));
        QCOMPARE(TabBar(w)->count(), 8);
        QCOMPARE(TabBar(w)->tabText(0), QStringLiteral("本周"));
        // Qt counts tabs from 0, so Sunday is 7 here and 8 in the schedule pane's own numbering.
        QCOMPARE(TabBar(w)->tabText(7), QStringLiteral("星期日"));
        QCOMPARE(TabBar(w)->font().families().first(), QStringLiteral("宋体"));
        QCOMPARE(TabBar(w)->font().pointSizeF(), 11.25);
        QCOMPARE(SBPanel(w, 0)->width(), 192);
        QCOMPARE(SBPanel(w, 1)->width(), 333);
        QVERIFY(!cmdSL(w)->autoDefault() && cmdSL(w)->isDefault());
    }

    void splashStartedAndEnded() {
        FakeDesktop desk;
        ProgramDir dir;
        WriteWeek(dir);
        // exec puts sleep in the shell's place, so the process number the guide keeps is that of
        // sleep itself and ending it leaves no child behind. Real programs are left switched on
        // for this test.
        QVERIFY(WriteScript(dir.path() + "/orrinsplash.dll", "exec sleep 30"));
        frmMain w(dir.path());
        const qint64 splash = w.SplashProcess();
        QVERIFY(splash > 0);
        QVERIFY(desk.IsRunning(splash));
        w.Form_Load();
        QCOMPARE(desk.ended, QList<qint64>{splash});
        // A process goes some time after it is told to end, so its absence is polled for.
        QTRY_VERIFY_WITH_TIMEOUT(!desk.IsRunning(splash), 5000);
    }

    // The update is asked for before the splash program is ended.
    void updateRequestedBeforeSplashEnds() {
        FakeDesktop desk;
        desk.realPrograms = false;
        desk.fakePid = 4242;
        ProgramDir dir;
        frmMain w(dir.path());
        w.Form_Load();
        // The pretended desktop gives both programs the number 4242, so the names tell the starts
        // apart.
        QCOMPARE(desk.events, (QStringList{"start orrinsplash.dll 4242", "start weekfetch.dll 4242", "end 4242"}));
    }

    void missingSplashChangesNothingElse() {
        FakeDesktop desk;
        ProgramDir dir;
        WriteWeek(dir);
        WriteChannels(dir);
        frmMain w(dir.path());
        // There is no splash file to start, and 0 stands for no process. Nothing must then be
        // ended on its account, as the empty list below checks.
        QCOMPARE(w.SplashProcess(), 0);
        w.Form_Load();
        QVERIFY(desk.ended.isEmpty());
        // The desktop's default day is Tuesday 2008-01-15, whose section has 4 rows.
        QCOMPARE(lstTV(w)->ListCount(), 4);
    }

    // Shutdown writes the lists and the view mode in one rewrite; keys past the new count stay.
    void unloadSavesFiveThenThree() {
        FakeDesktop desk;
        desk.realPrograms = false;
        ProgramDir dir;
        WriteWeek(dir);
        QVERIFY(dir.WriteConfig({"[sc]", "num=5", "0=a", "1=b", "2=c", "3=d", "4=e", "[other]", "keep=1"}));
        {
            // The inner block destroys the window before the file is read, so the values checked
            // are the final ones.
            frmMain w(dir.path());
            w.Form_Load();
            lstSC(w)->Clear();
            for (const QString& s : {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")})
                lstSC(w)->AddItem(s);
            lstTX(w)->Clear();
            w.Form_Unload();
            QVERIFY(w.IsUnloaded());
            QVERIFY(w.isHidden());
            w.Form_Unload();  // a second unload writes nothing more
        }
        // The fallback text tells a key that is absent from one that is present but empty.
        const auto r = [&](const char* s, const char* k) { return ReadSetting(s, k, "<none>", dir.config()); };
        QCOMPARE(r("sc", "num"), QStringLiteral("3"));
        QCOMPARE(r("sc", "0"), QStringLiteral("x"));
        QCOMPARE(r("sc", "2"), QStringLiteral("z"));
        // Three entries were written over keys 0 to 2, and 3 and 4 keep their old values. Whoever
        // reads the list must stop at num.
        QCOMPARE(r("sc", "3"), QStringLiteral("d"));
        QCOMPARE(r("sc", "4"), QStringLiteral("e"));
        QCOMPARE(r("tx", "num"), QStringLiteral("0"));
        QCOMPARE(r("tx", "0"), QStringLiteral("<none>"));
        QCOMPARE(r("system", "sc"), QStringLiteral("0"));
        QCOMPARE(r("other", "keep"), QStringLiteral("1"));
    }

    // Garbage in config.ini: the guide starts, shows what it can, and a start-up writes nothing.
    void badSettingsFile() {
        FakeDesktop desk;
        desk.realPrograms = false;
        ProgramDir dir;
        // With the week in place no update is requested; a request would write its own keys and
        // spoil the byte comparison below.
        WriteWeek(dir);
        QFile f(dir.config());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The counts cover a negative number, ones far too large and text that is no number; the
        // channel entry is a lone byte above 127.
        f.write(
            "\xff\xfe garbage\r\n[0]\r\nnum=-7\r\n[1]\r\nnum=99999\r\n0=\xd0\r\n[sc]\r\nnum=abc\r\n[tx]\r\n"
            "num=40000\r\n[system]\r\nsc=zz\r\n\x00\x01\x02");
        f.close();
        const QByteArray before = ReadBytes(dir.config());
        frmMain w(dir.path());
        w.Form_Load();
        QCOMPARE(lstTV(w)->ListCount(), 0);  // no channel could be read: no listing is shown
        QCOMPARE(lstSC(w)->ListCount(), 0);
        QCOMPARE(lstTX(w)->ListCount(), 0);
        QCOMPARE(ReadBytes(dir.config()), before);
    }

    void platformCloseUnloadsAndSaves() {
        FakeDesktop desk;
        desk.realPrograms = false;
        ProgramDir dir;
        WriteWeek(dir);
        frmMain w(dir.path());
        w.Form_Load();
        w.show();
        lstTX(w)->AddItem(QStringLiteral("08/01/15,19:30 新闻,cctv-3,3"));
        // Goes through the window's close event instead of calling Form_Unload, as a desktop's
        // close request does.
        w.close();
        QVERIFY(w.IsUnloaded());
        QCOMPARE(ReadSetting("tx", "0", "", dir.config()), QStringLiteral("08/01/15,19:30 新闻,cctv-3,3"));
    }

    void hideKeepsEverythingRunning() {
        FakeDesktop desk;
        desk.realPrograms = false;
        ProgramDir dir;
        WriteWeek(dir);
        WriteChannels(dir);
        frmMain w(dir.path());
        w.Form_Load();
        w.show();
        QTest::mouseClick(cmdHide(w), Qt::LeftButton);
        QVERIFY(w.isHidden());
        // Hiding is not closing: nothing is unloaded, the timer goes on and the list keeps its
        // rows.
        QVERIFY(!w.IsUnloaded());
        QVERIFY(timTime(w)->isActive());
        QCOMPARE(lstTV(w)->ListCount(), 4);
    }

    void readOnlyProgramDirectory() {
        FakeDesktop desk;
        desk.realPrograms = false;
        ProgramDir dir;
        WriteWeek(dir);
        QVERIFY(dir.WriteConfig({"[sc]", "num=1", "0=a"}));
        const QByteArray before = ReadBytes(dir.config());
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        {
            // Root ignores permission bits, so they are made to count for the length of this
            // block.
            FilePermissionsApply asUser;
            if (!asUser.Ok())
                QSKIP("root's permission bypass cannot be given up here");
            // Proves that the folder refuses new files; otherwise the unchanged settings below
            // would prove nothing.
            QVERIFY2(!QFile(dir.path() + "/probe").open(QIODevice::WriteOnly), "the folder is read-only");
            frmMain w(dir.path());
            w.Form_Load();
            w.Form_Unload();
        }
        // Nothing inside a folder can be deleted without write permission on it, so it is given
        // back.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(ReadBytes(dir.config()), before);
    }
};

// Creates the QApplication that widgets need before any test runs.
QTEST_MAIN(TestStartup)
#include "test_startup.moc"
