// The settings window and the refresh as the main window reaches them: 设置 by Ctrl+, by the
// tray and by the status bar's menu, the channel tree refilled at once, a new week at Monday
// 00:00, and why an update failed where the user looks.

#include "window/frmMain.h"
#include "window/schedule_pane.h"
#include "window/lifetime.h"
#include "window/listbox.h"
#include "window/reminder_pane.h"
#include "window/settings_dialog.h"
#include "window/tray_icon.h"
#include "window/update_watch.h"
#include "common/settings.h"
#include "common/update_protocol.h"
#include "data/update_hint.h"
#include "support/programdir.h"
#include "support/testkit.h"

#include <QPushButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTreeWidgetItemIterator>

namespace {
const QString kWeek = QStringLiteral("2008-1-14");
const QStringList kChannels = {QStringLiteral("[0]"),       QStringLiteral("num=1"), QStringLiteral("0=央视"),
                               QStringLiteral("[1]"),       QStringLiteral("num=2"), QStringLiteral("0=0,cctv-1"),
                               QStringLiteral("1=0,cctv-2")};

QStringList TreeTexts(frmMain* form) {
    QStringList texts;
    auto* tree = form->findChild<ChannelTree*>(QStringLiteral("TVList"));
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        texts << (*it)->text(0);
    return texts;
}
}  // namespace

class TestSettingsWiring : public QObject {
    Q_OBJECT

    FakeDesktop* fake = nullptr;
    ProgramDir* dir = nullptr;
    frmMain* form = nullptr;

    void Load(const QStringList& extra = {}, bool weekPresent = true) {
        if (weekPresent)
            QVERIFY(dir->WriteListing(kWeek, QStringLiteral("1.txt"), {QStringLiteral("08/01/15 星期二")}));
        QVERIFY(dir->WriteConfig(kChannels + extra));
        form = new frmMain(dir->path());
        form->Form_Load();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }
    QLabel* Panel1() const { return form->findChild<QLabel*>(QStringLiteral("SBPanel1")); }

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

    // Every way in opens the one settings window, modal to the guide's, once at a time.
    void openSettings_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("Ctrl+,") << "key";
        QTest::newRow("tray menu") << "tray";
        QTest::newRow("status bar menu") << "status bar";
    }
    void openSettings() {
        QFETCH(QString, way);
        Load();
        QApplication::setActiveWindow(form);
        QVERIFY(QTest::qWaitForWindowActive(form));
        for (int round = 0; round < 2; ++round) {
            if (way == "key") {
                QTest::keyClick(form, Qt::Key_Comma, Qt::ControlModifier);
            } else if (way == "tray") {
                fake->menuChoices = {5};
                form->Tray().TrayIcon_RightButtonUp();
            } else {
                fake->menuChoices = {5};
                QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), Panel1()->mapToGlobal(QPoint(5, 5)));
                QApplication::sendEvent(Panel1(), &e);
            }
            QTRY_VERIFY(form->Settings());
            QCOMPARE(form->Settings()->parentWidget(), form);
            QVERIFY(form->Settings()->isModal());
        }
        QCOMPARE(form->findChildren<SettingsDialog*>().size(), 1);
        if (way == "tray")
            QCOMPARE(fake->menusShown.first(),
                     QStringList({"显示主窗口", "隐藏主窗口", "-", "立即更新", "设置", "-", "退出程序"}));
        if (way == "status bar")
            QCOMPARE(fake->menusShown.first(), QStringList({"设置", "立即更新", "-", "退出程序"}));
        form->Settings()->reject();
        QTRY_VERIFY(!form->Settings());
    }

    // 导出日历… in the settings window writes the reminders the guide holds, through the file dialog.
    void settingsExportCalendar() {
        Load();
        QTest::keyClick(form, Qt::Key_Comma, Qt::ControlModifier);
        QTRY_VERIFY(form->Settings());
        auto* button = form->Settings()->findChild<QPushButton*>(QStringLiteral("cmdExportIcs"));
        QVERIFY(button);
        QCOMPARE(button->accessibleName(), QStringLiteral("导出日历"));
        const QString file = dir->path() + QStringLiteral("/out.ics");
        fake->saveNames = {file};
        button->click();
        QCOMPARE(fake->saveDialogs.size(), 1);
        QTRY_VERIFY(QFileInfo::exists(file));
        QVERIFY(ReadBytes(file).startsWith("BEGIN:VCALENDAR\r\n"));
        form->Settings()->reject();
    }

    // The status bar's 立即更新 and 退出程序 ask what the tray's ask, and act on the answer.
    void statusBarCommands() {
        Load();
        fake->menuChoices = {3};
        fake->answers = {false};
        form->SB_ContextMenu(QPoint());
        QCOMPARE(fake->questions, QStringList({"您的电脑里已经有本周的电视节目了,您还要更新吗?"}));
        QVERIFY(fake->started.filter("/weekfetch.dll").isEmpty());
        fake->menuChoices = {3};
        fake->answers = {true};
        form->SB_ContextMenu(QPoint());
        QCOMPARE(fake->started.filter("/weekfetch.dll").size(), 1);
        fake->menuChoices = {4};
        fake->answers = {false};
        form->SB_ContextMenu(QPoint());
        QVERIFY(!form->IsUnloaded());
        QCOMPARE(fake->questions.last(), "你确定要退出程序吗?");
        fake->menuChoices = {4};
        fake->answers = {true};
        form->SB_ContextMenu(QPoint());
        QVERIFY(form->IsUnloaded());
    }

    // Channels added in 设置 are in the tree at once, and the chosen one stays selected.
    void channelsChangedRefillsTree() {
        Load();
        auto* tree = form->findChild<ChannelTree*>(QStringLiteral("TVList"));
        QTreeWidgetItem* chosen = tree->findItems(QStringLiteral("cctv-2"), Qt::MatchRecursive).value(0);
        QVERIFY(chosen);
        tree->setCurrentItem(chosen);
        QVERIFY(WriteSettings(dir->config(), {{"1", "num", "3"}, {"1", "2", "0,新频道"}}));
        form->OpenSettings();
        QVERIFY(form->Settings());
        emit form->Settings()->channelsChanged();
        QCOMPARE(TreeTexts(form), QStringList({"央视", "cctv-1", "cctv-2", "新频道"}));
        QVERIFY(tree->SelectedNode());
        QCOMPARE(tree->SelectedNode()->text(0), "cctv-2");
        form->Settings()->reject();
    }

    // At the first tick after Monday 00:00 the new week is the one shown, and it is asked for;
    // the request's time is kept for the next start.
    void tickAcrossMondaySwitchesWeek() {
        fake->now = QDateTime(QDate(2008, 1, 20), QTime(23, 59, 30));
        Load();
        QCOMPARE(form->Setup().WeekStart, kWeek);
        form->Reminders().timTime_Timer();
        QCOMPARE(form->Setup().WeekStart, kWeek);
        QVERIFY(fake->started.isEmpty() || fake->started.filter("/weekfetch.dll").isEmpty());
        fake->now = QDateTime(QDate(2008, 1, 21), QTime(0, 0, 29));
        form->Reminders().timTime_Timer();
        QCOMPARE(form->Setup().WeekStart, "2008-1-21");
        QCOMPARE(form->Setup().WeekFolder, dir->week("2008-1-21"));
        QCOMPARE(form->Schedule().SelectedTab(), 2);  // Sunday's tab gave way to Monday's
        QCOMPARE(form->Schedule().CurrentTab(), 2);
        QCOMPARE(fake->started.filter("/weekfetch.dll").size(), 1);
        QCOMPARE(ReadSetting(update_protocol::kSection, update_protocol::kUnzipPath, QString(), dir->config()),
                 dir->week("2008-1-21"));
        QVERIFY(!ReadSetting("system", "refreshlast", QString(), dir->config()).isEmpty());
        // The next tick in the same week asks for nothing more.
        form->Reminders().timTime_Timer();
        QCOMPARE(fake->started.filter("/weekfetch.dll").size(), 1);
    }

    // 从不 (never) keeps the new week's folder unasked for, though the week still moves on.
    void tickWithRefreshNever() {
        fake->now = QDateTime(QDate(2008, 1, 20), QTime(23, 59, 30));
        Load({"[system]", "refresh=0"});
        fake->now = QDateTime(QDate(2008, 1, 21), QTime(0, 1));
        form->Reminders().timTime_Timer();
        QCOMPARE(form->Setup().WeekStart, "2008-1-21");
        QVERIFY(fake->started.filter("/weekfetch.dll").isEmpty());
    }

    // After a failed update the status text's tooltip and the empty schedule's hint say why.
    void failureReasonShown() {
        using namespace update_protocol;
        const QString id = QStringLiteral("req-1");
        Load({}, false);
        // As the updater leaves it after the request the start made.
        QVERIFY(WriteSettings(dir->config(), {{kSection, kUpdateId, id},
                                              {kSection, kUpdateResult, ResultText(id, false)},
                                              {kSection, kUpdateReason, ReasonValue(id, "http 404")}}));
        const QString tip = UpdateFailureTooltip(dir->config());
        QVERIFY(tip.contains("404"));
        emit form->Updates().StatusText(QStringLiteral("更新失败!"));
        QCOMPARE(Panel1()->text(), "更新失败!");
        QCOMPARE(Panel1()->toolTip(), tip);
        emit form->Updates().StatusText(QStringLiteral("正在更新!"));
        QVERIFY(Panel1()->toolTip().isEmpty());

        const QString hint = EmptyScheduleHint(dir->config(), false);
        QVERIFY(hint.contains("404"));
        QVERIFY(hint.contains("在“设置”中填写节目表地址（Ctrl+,）"));
        auto* list = form->findChild<ListBox*>(QStringLiteral("lstTV"));
        QCOMPARE(list->ListCount(), 0);  // the hint is no row
        // Drawn by the view: the empty list's area holds more than its background.
        const QImage shot = list->viewport()->grab().toImage();
        const QRgb base = shot.pixel(1, 1);
        bool drawn = false;
        for (int y = 0; y < shot.height() && !drawn; ++y)
            for (int x = 0; x < shot.width() && !drawn; ++x)
                drawn = shot.pixel(x, y) != base;
        QVERIFY(drawn);
    }
};

QTEST_MAIN(TestSettingsWiring)
#include "test_settings_wiring.moc"
