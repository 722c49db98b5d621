// The schedule's marks, the details window, 正在播出 and the record columns in the main window, as
// a user reaches them: by the object names on screen, the keys and the mouse.

#include "window/channel_pane.h"
#include "window/details_view.h"
#include "window/frmMain.h"
#include "window/listbox.h"
#include "window/now_playing_view.h"
#include "window/record_delegate.h"
#include "window/schedule_delegate.h"
#include "window/schedule_pane.h"
#include "window/search_pane.h"
#include "support/details_fixture.h"
#include "support/testkit.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QToolTip>
#include <QTreeView>

namespace {

// Tuesday 2008-01-15 (tab 3): a programme every half hour, so that 20:00 lies far below the top.
QStringList DayLines(const QString& name) {
    QStringList lines{QStringLiteral("08/01/15 星期二")};
    for (int m = 0; m < 24 * 60; m += 30)
        lines << QStringLiteral("%1:%2 %3 %4")
                     .arg(m / 60, 2, 10, QLatin1Char('0'))
                     .arg(m % 60, 2, 10, QLatin1Char('0'))
                     .arg(name)
                     .arg(m / 30);
    return lines;
}

struct Guide {
    FakeDesktop desk;
    ProgramDir dir;
    std::unique_ptr<frmMain> w;

    explicit Guide(bool details = true) {
        desk.realPrograms = false;
        desk.now = QDateTime(QDate(2008, 1, 15), QTime(20, 10));
        dir.WriteConfig({"[0]", "num=1", "0=央视", "[1]", "num=2", "0=0,cctv-1", "1=0,cctv-2"});
        dir.WriteListing("2008-1-14", "1.txt", DayLines("新闻"));
        dir.WriteListing("2008-1-14", "2.txt", DayLines("体育"));
        if (details) {
            DetailsRow r;
            r.file = "1";
            r.day = 1;
            r.start = "20:00";
            r.stop = "2008-01-15 20:25";
            r.title = "新闻 40";
            r.subTitle = "晚间特别报道";
            r.description = "今天的要闻回顾。";
            QVERIFY(WriteDetails(dir.week("2008-1-14"), {r}));
        }
        w = std::make_unique<frmMain>(dir.path());
        w->Form_Load();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

    template <typename T>
    T* Find(const char* name) const {
        T* found = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (!found)
                found = top->objectName() == QLatin1String(name) ? qobject_cast<T*>(top)
                                                                 : top->findChild<T*>(QLatin1String(name));
        return found;
    }
    ListBox* Schedule() const { return Find<ListBox>("lstTV"); }
};

bool RowInView(QAbstractItemView* view, int row) {
    return view->viewport()->rect().contains(view->visualRect(view->model()->index(row, 0)));
}

// A week for the search: ASCII, upper-case and full-width spellings, and a description to find.
void WriteSearchWeek(const ProgramDir& dir, bool details) {
    dir.WriteConfig({"[0]", "num=1", "0=央视", "[1]", "num=2", "0=0,cctv-1", "1=0,cctv-2"});
    dir.WriteListing("2008-1-14", "1.txt",
                     {"08/01/15 星期二", "08:00 news", "09:00 NEWS 早间", "10:00 ｎｅｗｓ", "11:00 体育"});
    dir.WriteListing("2008-1-14", "2.txt", {"08/01/15 星期二", "12:00 News", "13:00 电影"});
    if (details) {
        DetailsRow r;
        r.file = "2";
        r.day = 1;
        r.start = "13:00";
        r.title = "电影";
        r.description = "一部关于足球的电影。";
        QVERIFY(WriteDetails(dir.week("2008-1-14"), {r}));
    }
}

QStringList RunSearch(const Guide& g, const QString& text) {
    g.Find<QLineEdit>("txtSL")->setText(text);
    QTest::mouseClick(g.Find<QPushButton>("cmdSL"), Qt::LeftButton);
    [&] { QTRY_VERIFY(!g.w->Search().Searching()); }();
    return g.Find<ListBox>("lstSL")->Items();
}

QString TipOf(ListBox* list, int row) {
    list->scrollTo(list->model()->index(row, 0));
    const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
    QHelpEvent tip(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &tip);
    return QToolTip::text();
}

}  // namespace

class TestEpgWiring : public QObject {
    Q_OBJECT
private slots:
    // Today's tab opens on the programme on air, marked; earlier ones are dimmed; the alarm's
    // tick moves the mark.
    void onAirMarkedAndInView() {
        Guide g;
        ListBox* list = g.Schedule();
        auto* marks = qobject_cast<ScheduleDelegate*>(list->itemDelegate());
        QVERIFY(marks);
        const int onAir = int(list->Items().indexOf("20:00 新闻 40"));
        QVERIFY(onAir > 0);
        QCOMPARE(marks->MarkOf(0), RowMark::Heading);
        QCOMPARE(marks->MarkOf(onAir), RowMark::OnAir);
        QCOMPARE(marks->MarkOf(onAir - 1), RowMark::Past);
        QCOMPARE(marks->MarkOf(onAir + 1), RowMark::Plain);
        QVERIFY(RowInView(list, onAir));
        QVERIFY(!RowInView(list, 1));
        QCOMPARE(list->ListIndex(), -1);  // in view, not selected

        g.desk.now = g.desk.now.addSecs(30 * 60);
        g.w->Schedule().ShowOnAir();
        QCOMPARE(marks->MarkOf(onAir), RowMark::Past);
        QCOMPARE(marks->MarkOf(onAir + 1), RowMark::OnAir);

        // Another day's tab marks nothing as past or on air.
        g.w->Schedule().SelectTab(4);
        for (int r = 1; r < list->ListCount(); ++r)
            QCOMPARE(marks->MarkOf(r), RowMark::Plain);
    }

    // Return on a line opens its details; a line without details shows its time range as tooltip.
    void returnOpensDetails() {
        Guide g;
        ListBox* list = g.Schedule();
        const int row = int(list->Items().indexOf("20:00 新闻 40"));
        list->setFocus();
        list->SetListIndex(row);
        QTest::keyClick(list, Qt::Key_Return);
        auto* window = g.Find<DetailsWindow>("frmDetails");
        QVERIFY(window);
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(window->View()->subTitleLabel->text(), QStringLiteral("晚间特别报道"));
        QCOMPARE(window->View()->descriptionText->toPlainText(), QStringLiteral("今天的要闻回顾。"));
        QVERIFY(window->View()->timeLabel->text() == QStringLiteral("1月15日 20:00–20:25（25分钟）"));
        // The list stays as it was: the same line selected, the same texts.
        QCOMPARE(list->ListIndex(), row);
        QCOMPARE(list->Text(), QStringLiteral("20:00 新闻 40"));

        QVERIFY(TipOf(list, row).contains(QStringLiteral("晚间特别报道")));
        QCOMPARE(TipOf(list, row + 1), QStringLiteral("<p>20:30–21:00（30分钟）</p>"));  // as plain text

        // Escape closes it; a double-click on another line opens it for that line.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!window->isVisible());
        const QRect next = list->visualRect(list->model()->index(row + 1, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, next.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, next.center());
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(window->View()->titleLabel->text(), QStringLiteral("新闻 41"));
        QVERIFY(window->View()->subTitleLabel->text().isEmpty() || window->View()->subTitleLabel->isHidden());

        // The heading is no programme: Return there opens nothing new.
        window->hide();
        list->setFocus();
        list->SetListIndex(0);
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(!window->isVisible());
    }

    // 正在播出 from the button beside the day tabs; Return on a row shows that channel on today's
    // tab with the line on air selected, the day tabs as they were.
    void nowPlayingChoosesChannel() {
        Guide g(false);
        g.w->Schedule().SelectTab(5);
        auto* button = g.Find<QPushButton>("cmdNowPlaying");
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("正在播出"));
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        auto* view = g.Find<NowPlayingView>("frmNowPlaying");
        QVERIFY(view);
        QTRY_VERIFY(view->isVisible());
        QCOMPARE(view->Table()->model()->rowCount(), 2);
        QCOMPARE(view->CellText(1, NowPlayingView::ChannelColumn), QStringLiteral("cctv-2"));
        QCOMPARE(view->CellText(1, NowPlayingView::OnAirColumn), QStringLiteral("20:00 体育 40"));

        // The alarm's tick moves it on.
        g.desk.now = g.desk.now.addSecs(30 * 60);
        g.w->Schedule().ShowOnAir();
        QCOMPARE(view->CellText(1, NowPlayingView::OnAirColumn), QStringLiteral("20:30 体育 41"));

        view->Table()->setFocus();
        view->Table()->setCurrentIndex(view->Table()->model()->index(1, 0));
        QTest::keyClick(view->Table(), Qt::Key_Return);
        QCOMPARE(g.w->Channels().CurrentChannelName(), QStringLiteral("cctv-2"));
        QCOMPARE(g.w->Schedule().SelectedTab(), 3);
        QCOMPARE(g.w->Schedule().CurrentTab(), 3);
        QCOMPARE(g.Schedule()->Text(), QStringLiteral("20:30 体育 41"));
        QVERIFY(RowInView(g.Schedule(), g.Schedule()->ListIndex()));
        QCOMPARE(g.w->PanelText(1), QStringLiteral("cctv-2"));
        QCOMPARE(g.Find<QTabBar>("TabStrip1Tabs")->count(), 8);
    }

    // The options beside the search box widen what a search finds; both off it finds what it did.
    void searchOptions_data() {
        QTest::addColumn<bool>("details");
        QTest::addColumn<bool>("fold");
        QTest::addColumn<bool>("descriptions");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("records");
        QTest::newRow("plain") << true << false << false << "news" << QStringList{"08/01/15,08:00 news,cctv-1,0"};
        QTest::newRow("case and width folded")
            << true << true << false << "news"
            << QStringList{"08/01/15,08:00 news,cctv-1,0", "08/01/15,09:00 NEWS 早间,cctv-1,0",
                           "08/01/15,10:00 ｎｅｗｓ,cctv-1,0", "08/01/15,12:00 News,cctv-2,1"};
        QTest::newRow("full-width text folded")
            << true << true << false << "ＮＥＷＳ 早间" << QStringList{"08/01/15,09:00 NEWS 早间,cctv-1,0"};
        QTest::newRow("descriptions off") << true << false << false << "足球" << QStringList{};
        QTest::newRow("descriptions on") << true << false << true << "足球"
                                         << QStringList{"08/01/15,13:00 电影,cctv-2,1"};
        QTest::newRow("no details: the box has no effect") << false << false << true << "足球" << QStringList{};
    }
    void searchOptions() {
        QFETCH(bool, details);
        QFETCH(bool, fold);
        QFETCH(bool, descriptions);
        QFETCH(QString, text);
        QFETCH(QStringList, records);
        FakeDesktop desk;
        desk.realPrograms = false;
        desk.now = QDateTime(QDate(2008, 1, 15), QTime(20, 10));
        ProgramDir dir;
        WriteSearchWeek(dir, details);
        frmMain w(dir.path());
        w.Form_Load();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::mouseClick(w.findChild<QPushButton*>("opt1(1)"), Qt::LeftButton);
        auto* foldBox = w.findChild<QCheckBox*>("chkSLFold");
        auto* detailsBox = w.findChild<QCheckBox*>("chkSLDetails");
        QVERIFY(foldBox && detailsBox);
        QCOMPARE(foldBox->text(), QStringLiteral("忽略大小写和全半角"));
        QCOMPARE(detailsBox->text(), QStringLiteral("搜索简介"));
        QVERIFY(!foldBox->isChecked() && !detailsBox->isChecked());
        QCOMPARE(detailsBox->isEnabled(), details);
        if (fold)
            QTest::mouseClick(foldBox, Qt::LeftButton);
        if (descriptions)
            detailsBox->setChecked(true);  // as a click would, were the box enabled
        QCOMPARE(foldBox->isChecked(), fold);
        w.findChild<QLineEdit*>("txtSL")->setText(text);
        QTest::mouseClick(w.findChild<QPushButton*>("cmdSL"), Qt::LeftButton);
        QTRY_VERIFY(!w.Search().Searching());
        QCOMPARE(w.findChild<ListBox*>("lstSL")->Items(), records);
    }

    // Off the UI thread: the list is empty until the search is done, a second search supersedes
    // the first, and the records are those the synchronous search gives.
    void asyncSearchSuperseded() {
        Guide g(false);
        QTest::mouseClick(g.Find<QPushButton>("opt1(1)"), Qt::LeftButton);
        const QStringList sync = RunSearch(g, "体育");
        QCOMPARE(sync.size(), 48);
        const QStringList other = RunSearch(g, "新闻");
        g.w->Search().SetAsyncFrom(1);
        QCOMPARE(RunSearch(g, "体育"), sync);

        auto* list = g.Find<ListBox>("lstSL");
        g.Find<QLineEdit>("txtSL")->setText("新闻");
        QTest::mouseClick(g.Find<QPushButton>("cmdSL"), Qt::LeftButton);
        QCOMPARE(list->ListCount(), 0);  // the old results go at once
        g.Find<QLineEdit>("txtSL")->setText("体育");
        QTest::mouseClick(g.Find<QPushButton>("cmdSL"), Qt::LeftButton);
        QTRY_VERIFY(!g.w->Search().Searching());
        QCOMPARE(list->Items(), sync);
        // Nothing of the first search arrives later.
        QTest::qWait(100);
        QCOMPARE(list->Items(), sync);
        QVERIFY(other != sync);
    }

    // The reminders, the results and the favourites are drawn in columns; their items stay the records.
    void recordListsDrawnInColumns() {
        Guide g(false);
        for (const char* name : {"lstTX", "lstSL", "lstSC"}) {
            auto* list = g.Find<ListBox>(name);
            QVERIFY2(list, name);
            QVERIFY2(qobject_cast<RecordDelegate*>(list->itemDelegate()), name);
        }
        // More results than fit: never scrolled sideways (the channel name is at the rows' right).
        QTest::mouseClick(g.Find<QPushButton>("opt1(1)"), Qt::LeftButton);
        QCOMPARE(RunSearch(g, "体育").size(), 48);
        auto* results = g.Find<ListBox>("lstSL");
        QTRY_VERIFY(results->verticalScrollBar()->isVisible());
        QVERIFY(!results->horizontalScrollBar()->isVisible());
    }
};

QTEST_MAIN(TestEpgWiring)
#include "test_epg_wiring.moc"
