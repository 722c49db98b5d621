// Hiding and closing the main window with and without a notification area, and the show
// request of a second start.

#include "window/frmMain.h"
#include "window/lifetime.h"
#include "window/listbox.h"
#include "common/settings.h"
#include "support/testkit.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {
const QString kExitQuestion = QStringLiteral("你确定要退出程序吗?");
const QString kReminder = QStringLiteral("08/01/15,19:30 新闻,cctv-3,3");

struct Guide {
    FakeDesktop desk;
    ProgramDir dir;
    std::unique_ptr<frmMain> w;

    explicit Guide(bool notificationArea) {
        desk.realPrograms = false;
        desk.trayShown = notificationArea;
        dir.WriteListing(QStringLiteral("2008-1-14"), QStringLiteral("1.txt"), {QStringLiteral("08/01/15 星期二")});
        NoteMainWindowUnloaded(false);
        w = std::make_unique<frmMain>(dir.path());
        w->Form_Load();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
};
}  // namespace

class TestWindowState : public QObject {
    Q_OBJECT
private slots:
    // "隐藏" hides where the icon can bring the window back, and minimises where nothing could;
    // a second start's request brings it back either way, in front and not minimised.
    void hideAndShowOnRequest_data() {
        QTest::addColumn<bool>("notificationArea");
        QTest::newRow("with a notification area") << true;
        QTest::newRow("without one") << false;
    }
    void hideAndShowOnRequest() {
        QFETCH(bool, notificationArea);
        Guide g(notificationArea);
        QTest::mouseClick(cmdHide(g.w), Qt::LeftButton);
        QCOMPARE(g.w->isHidden(), notificationArea);
        QCOMPARE(g.w->isMinimized(), !notificationArea);
        QVERIFY(timTime(g.w)->isActive());
        QVERIFY(!g.w->IsUnloaded());
        g.w->ShowOnRequest();
        QVERIFY(g.w->isVisible());
        QVERIFY(!g.w->isMinimized());
        g.w->ShowOnRequest();  // asked again while shown: stays as it is
        QVERIFY(g.w->isVisible() && !g.w->isMinimized());
        QVERIFY(g.desk.questions.isEmpty());
    }

    // A close request from the window manager unloads at once with a notification area; without
    // one it asks the exit command's question and ends only on OK, saving as the exit does.
    void closeRequest_data() {
        QTest::addColumn<bool>("notificationArea");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("unloaded");
        QTest::addColumn<bool>("minimised");  // closed from the taskbar: the window comes up with the question
        QTest::newRow("notification area") << true << false << true << false;
        QTest::newRow("none, OK") << false << true << true << false;
        QTest::newRow("none, Cancel") << false << false << false << false;
        QTest::newRow("none, minimised, Cancel") << false << false << false << true;
    }
    void closeRequest() {
        QFETCH(bool, notificationArea);
        QFETCH(bool, ok);
        QFETCH(bool, unloaded);
        QFETCH(bool, minimised);
        Guide g(notificationArea);
        lstTX(g.w)->AddItem(kReminder);
        if (minimised)
            QTest::mouseClick(cmdHide(g.w), Qt::LeftButton);
        g.desk.answers = {ok};
        QCOMPARE(g.w->close(), unloaded);
        QCOMPARE(g.desk.questions, notificationArea ? QStringList{} : QStringList{kExitQuestion});
        QCOMPARE(g.w->IsUnloaded(), unloaded);
        QCOMPARE(g.w->isVisible(), !unloaded);
        QCOMPARE(ReadSetting("tx", "0", "<none>", g.dir.config()), unloaded ? kReminder : QStringLiteral("<none>"));
        if (!unloaded) {
            QVERIFY(timTime(g.w)->isActive());
            QVERIFY(!g.w->isMinimized());
        }
    }

    // Once unloaded (a pop-up may still keep the program alive) nothing brings the window back,
    // and a late close asks nothing.
    void unloadedStaysGone() {
        Guide g(false);
        g.w->Form_Unload();
        g.w->ShowOnRequest();
        QVERIFY(g.w->isHidden());
        QVERIFY(g.w->close());
        QVERIFY(g.desk.questions.isEmpty());
    }
};

QTEST_MAIN(TestWindowState)
#include "test_window_state.moc"
