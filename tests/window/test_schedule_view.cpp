// The day tabs and the status bar as a user meets them: the wheel does not change the day, and
// what the listings and the settings file say is shown as text, never as markup.

#include "window/frmMain.h"
#include "window/schedule_pane.h"
#include "window/listbox.h"
#include "support/testkit.h"

#include <QApplication>
#include <QLabel>
#include <QTabBar>
#include <QTest>
#include <QTreeWidgetItem>
#include <QWheelEvent>

namespace {
const QString kMarkupLine = QStringLiteral("20:00 <b>电影</b>:<br>真实的故事");

struct Guide {
    FakeDesktop desk;
    ProgramDir dir;
    std::unique_ptr<frmMain> w;

    Guide() {
        desk.realPrograms = false;
        desk.now = QDateTime(QDate(2008, 1, 15), QTime(20, 30));
        dir.WriteConfig({"[0]", "num=1", "0=央视", "[1]", "num=1", "0=0,<b>一台<br>"});
        dir.WriteListing("2008-1-14", "<b>一台<br>.txt", {"08/01/15 星期二", "08:00 早间", kMarkupLine, "22:00 晚间"});
        w = std::make_unique<frmMain>(dir.path());
        w->Form_Load();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
};

void Wheel(QWidget* target, int notches) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
}
}  // namespace

class TestScheduleView : public QObject {
    Q_OBJECT
private slots:
    void wheelOverTheTabsChangesNothing() {
        Guide g;
        const QStringList shown = lstTV(g.w)->Items();
        QCOMPARE(g.w->Schedule().SelectedTab(), 3);
        Wheel(TabBar(g.w), -1);
        Wheel(TabBar(g.w), 1);
        Wheel(TabBar(g.w), 1);
        QCOMPARE(g.w->Schedule().SelectedTab(), 3);
        QCOMPARE(g.w->Schedule().CurrentTab(), 3);
        QCOMPARE(lstTV(g.w)->Items(), shown);
        // The keyboard still changes the day.
        TabBar(g.w)->setFocus();
        QTest::keyClick(TabBar(g.w), Qt::Key_Right);
        QCOMPARE(g.w->Schedule().SelectedTab(), 4);
        QCOMPARE(g.w->Schedule().CurrentTab(), 4);
    }

    // Both panels take plain text: markup in a channel name or a programme line shows as written.
    void panelsShowText() {
        Guide g;
        QCOMPARE(g.w->PanelText(2), kMarkupLine);  // on air on the start channel
        QCOMPARE(g.w->PanelText(1), QStringLiteral("<b>一台<br>"));
        QTreeWidgetItem* node = TVList(g.w)->Node("_0_0");
        QVERIFY(node);
        TVList(g.w)->expandItem(node->parent());
        QTest::mouseClick(TVList(g.w)->viewport(), Qt::LeftButton, {}, TVList(g.w)->visualItemRect(node).center());
        for (const int panel : {0, 1})
            QCOMPARE(SBPanel(g.w, panel)->textFormat(), Qt::PlainText);
        QCOMPARE(g.w->PanelText(1), QStringLiteral("<b>一台<br>"));
    }
};

QTEST_MAIN(TestScheduleView)
#include "test_schedule_view.moc"
