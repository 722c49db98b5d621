// The 正在播出 view, the details window and the list delegates on real widgets (offscreen): what
// they show, what a tick repaints, what their signals and menus hand on.

#include "window/details_view.h"
#include "window/listbox.h"
#include "window/now_playing_view.h"
#include "window/record_delegate.h"
#include "window/schedule_delegate.h"
#include "support/details_fixture.h"
#include "support/testkit.h"

#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QTreeView>

namespace {

// Day numbers in these tests count from this Monday as 0, so day 1 is Tuesday the 15th.
const QDate kMonday(2008, 1, 14);

QDateTime Tuesday(int h, int m) {
    return QDateTime(kMonday.addDays(1), QTime(h, m));
}

// The listing for cctv-1 is 1.txt, while 湖南卫视 has a file under its own name. The days are headed
// in two ways, date and weekday on one line or on two, and both must be understood.
void WriteWeek(const ProgramDir& dir) {
    dir.WriteListing("2008-1-14", "1.txt",
                     {"08/01/15 星期二", "19:00 新闻联播", "19:30 焦点访谈", "20:00 <b>电视剧</b>", "星期三",
                      "08/01/16", "06:00 朝闻天下"});
    dir.WriteListing("2008-1-14", "湖南卫视.txt", {"08/01/15 星期二", "19:00 快乐大本营", "21:00 晚间"});
}

// The last channel has no listing, so its row must be there with empty cells.
const QList<NowPlayingChannel> kChannels = {{"cctv-1", 1}, {"湖南卫视", 12}, {"无文件", 3}};

}  // namespace

class TestEpgViews : public QObject {
    Q_OBJECT
private slots:
    // One view is carried through all the steps, so the clock, the current row and the signal
    // counts of one step are the starting point of the next.
    void nowPlayingTicks() {
        FakeDesktop fake;
        ProgramDir dir;
        WriteWeek(dir);
        NowPlayingView view;
        view.resize(700, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.SetChannels(dir.week("2008-1-14"), kMonday, kChannels, Tuesday(19, 15));
        QCOMPARE(view.Table()->model()->rowCount(), 3);
        QCOMPARE(view.CellText(0, NowPlayingView::ChannelColumn), QStringLiteral("cctv-1"));
        QCOMPARE(view.CellText(0, NowPlayingView::OnAirColumn), QStringLiteral("19:00 新闻联播"));
        // 15 of the 30 minutes from 19:00 to 19:30 have passed.
        QCOMPARE(view.CellText(0, NowPlayingView::ProgressColumn), QStringLiteral("50%"));
        QCOMPARE(view.CellText(0, NowPlayingView::NextColumn), QStringLiteral("19:30 焦点访谈"));
        // 15 of 120 minutes are 12.5%, shown rounded down.
        QCOMPARE(view.CellText(1, NowPlayingView::ProgressColumn), QStringLiteral("12%"));
        QCOMPARE(view.CellText(2, NowPlayingView::OnAirColumn), QString());
        // The header names every column in Chinese.
        QStringList header;
        for (int c = 0; c < NowPlayingView::ColumnCount; ++c)
            header << view.Table()->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(header, QStringList({"频道", "正在播出", "进度", "下一个节目"}));

        QSignalSpy changed(view.Table()->model(), &QAbstractItemModel::dataChanged);
        view.Tick(Tuesday(19, 20));  // only the bars move
        QVERIFY(view.LastChangedRows().isEmpty());
        // The moving bars are announced with a single signal for the whole table, and
        // LastChangedRows leaves them out because it reports changes of programme. 20 of 30
        // minutes then give 66%.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(view.CellText(0, NowPlayingView::ProgressColumn), QStringLiteral("66%"));
        changed.clear();
        view.Tick(Tuesday(19, 30));  // cctv-1 rolls over
        QCOMPARE(view.LastChangedRows(), QList<int>({0}));
        // The tick's usual signal for the bars, and one more for the row whose programme changed.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(view.CellText(0, NowPlayingView::OnAirColumn), QStringLiteral("19:30 焦点访谈"));
        // A line from the listing stays text, never markup.
        QCOMPARE(view.CellText(0, NowPlayingView::NextColumn), QStringLiteral("20:00 <b>电视剧</b>"));

        // Return chooses the row: the channel and the line on air.
        QSignalSpy chosen(&view, &NowPlayingView::RowChosen);
        view.Table()->setFocus();
        // Both Return and the menu key act on the current row, so this choice also decides the
        // first reminder below.
        view.Table()->setCurrentIndex(view.Table()->model()->index(1, 0));
        QTest::keyClick(view.Table(), Qt::Key_Return);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0), QVariantList({12, QStringLiteral("湖南卫视"), QStringLiteral("19:00 快乐大本营")}));

        // The row's menu: "加入提醒" for the next programme, from the keyboard and the mouse.
        QSignalSpy reminders(&view, &NowPlayingView::ReminderRequested);
        // Set before the key is sent, because keyClick delivers the event before it returns and
        // the menu is asked for in that time.
        fake.menuChoices = {1};
        QTest::keyClick(view.Table(), Qt::Key_Menu);
        QCOMPARE(fake.menusShown.value(0), QStringList({"加入提醒"}));
        QCOMPARE(reminders.count(), 1);
        // A reminder is the date, the time with the title, the channel and its number, separated
        // by commas. At 19:30 the next programme of 湖南卫视 is the one at 21:00.
        QCOMPARE(reminders.at(0).at(0).toString(), QStringLiteral("08/01/15,21:00 晚间,湖南卫视,12"));
        fake.menuChoices = {1};
        // Row 1 is still the current one, so a menu opened over row 0 shows that the mouse
        // position decides, not the current row. The event goes to the viewport, whose coordinates
        // visualRect uses.
        const QPoint row0 = view.Table()->visualRect(view.Table()->model()->index(0, 1)).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, row0, view.Table()->viewport()->mapToGlobal(row0));
        QApplication::sendEvent(view.Table()->viewport(), &click);
        QCOMPARE(reminders.count(), 2);
        QCOMPARE(reminders.at(1).at(0).toString(), QStringLiteral("08/01/15,20:00 <b>电视剧</b>,cctv-1,1"));
        // Nothing next: the entry is there but does nothing.
        fake.menuChoices = {1};
        view.Table()->setCurrentIndex(view.Table()->model()->index(2, 0));
        QTest::keyClick(view.Table(), Qt::Key_Menu);
        QCOMPARE(reminders.count(), 2);

        // A new day reads the listings again and keeps the chosen row.
        view.Tick(QDateTime(kMonday.addDays(2), QTime(6, 10)));
        // Two days after Monday is the 16th, the day with the two-line heading in 1.txt; its 06:00
        // programme started ten minutes earlier.
        QCOMPARE(view.CellText(0, NowPlayingView::OnAirColumn), QStringLiteral("06:00 朝闻天下"));
        QCOMPARE(view.Table()->currentIndex().row(), 2);
    }

    // The row names matter: recordColumns() expects the date to be dropped where the name starts
    // with "narrower". The favourite has no date or time, only a name padded with 39 spaces and a
    // number.
    void recordColumns_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << "26/12/23,02:45 百家讲坛,cctv-10,4" << 500;
        QTest::newRow("the list's own width")
            << "26/12/23,02:45 百家讲坛之非常长的节目名称再长一些,中央电视台综合频道,4" << 266;
        QTest::newRow("narrower than date and name") << "26/12/23,02:45 百家讲坛,很长很长很长的频道名称,4" << 170;
        QTest::newRow("favourite") << "湖南卫视" + QString(39, ' ') + ",12" << 266;
    }
    // The channel name is drawn whole at the right, the title cut between; nothing overlaps.
    void recordColumns() {
        QFETCH(QString, record);
        QFETCH(int, width);
        const QFontMetrics fm(QApplication::font());
        const RecordColumns c = SplitRecord(record);
        const QRect row(0, 0, width, fm.height() + 4);
        const RecordDelegate::Layout l = RecordDelegate::LayOut(c, fm, row);
        // The width is measured with the metrics given to LayOut, so equality means that the name
        // is neither shortened nor given spare room.
        QCOMPARE(l.channel.width(), fm.horizontalAdvance(c.channel));
        // Whole and inside the row, which drops the date (then the time) to make room.
        QVERIFY(l.channel.right() <= row.right());
        QCOMPARE(l.date.isNull(), QString(QTest::currentDataTag()).startsWith("narrower") || c.date.isEmpty());
        // In a narrow row the title may be left out altogether, and then there is nothing to
        // measure.
        if (!l.title.isNull()) {
            QVERIFY(l.title.right() < l.channel.left());
            QVERIFY(fm.horizontalAdvance(l.titleShown) <= l.title.width());
            // Either the whole title or a cut one that ends in an ellipsis (U+2026), so that a
            // reader can see something is missing.
            QVERIFY(l.titleShown == c.title || l.titleShown.endsWith(QChar(0x2026)));
        }
        QVERIFY(l.time.isNull() || l.date.isNull() || l.time.left() > l.date.right());
        QVERIFY(!RecordDelegate::ReadableText(c).contains(','));
        // Two spaces in a row would be a favourite's padding showing through.
        QVERIFY(!RecordDelegate::ReadableText(c).contains("  "));

        // On a list: drawn without touching the record.
        ListBox box(true);
        box.resize(width, 100);
        auto* delegate = new RecordDelegate(&box);
        box.setItemDelegate(delegate);
        box.AddItem(record);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // Grabbing makes the list paint, and so runs the delegate before the record is compared.
        QVERIFY(!box.grab().isNull());
        QCOMPARE(box.List(0), record);
        // The tooltip is the readable row, as plain text.
        QHelpEvent tip(QEvent::ToolTip, box.visualRect(box.model()->index(0, 0)).center(), QCursor::pos());
        QStyleOptionViewItem option;
        option.initFrom(&box);
        // Called directly, so the test need not wait for the tooltip delay.
        QVERIFY(delegate->helpEvent(&tip, &box, option, box.model()->index(0, 0)));
    }

    void scheduleMarks() {
        ListBox box(false);
        box.resize(300, 120);
        // Monday takes rows 0 to 3, the last of them blank, and Tuesday's heading is row 4. The
        // programme of hour h is therefore at row 5 + h, which is where the sums below come from.
        QStringList rows = {"星期一", "08/01/14", "19:00 一", ""};
        rows += QStringList{"08/01/15 星期二"};
        for (int h = 0; h < 24; ++h)
            rows << QStringLiteral("%1:00 节目%2").arg(h, 2, 10, QChar('0')).arg(h);
        rows << "";
        for (int i = 0; i < 5; ++i)
            rows << "";
        box.AddItems(rows);
        ScheduleDelegate delegate(&box);
        // The constructor alone puts the delegate on the list; there is no setItemDelegate call
        // here.
        QCOMPARE(box.itemDelegate(), &delegate);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // Update returns the row on air: at 19:45 that is the 19:00 programme, row 24. It also
        // sets the marks that MarkOf reads, so it has to come first.
        QCOMPARE(delegate.Update(rows, 1, Tuesday(19, 45)), 5 + 19);
        QCOMPARE(delegate.MarkOf(4), RowMark::Heading);
        QCOMPARE(delegate.MarkOf(3), RowMark::DayBreak);
        QCOMPARE(delegate.MarkOf(5 + 18), RowMark::Past);
        delegate.ScrollToOnAir();
        // Row 24 lies far below the first 120 pixels, so it can only be visible if the list was
        // scrolled.
        QVERIFY(box.viewport()->rect().contains(box.visualRect(box.model()->index(24, 0))));
        QCOMPARE(box.ListIndex(), -1);  // shown, never chosen
        // A tick in the same programme changes nothing; the next hour moves the mark.
        QCOMPARE(delegate.Update(rows, 1, Tuesday(19, 59)), 24);
        // A programme is on air from its very first minute, so at 20:00 the mark is already on row
        // 25 and row 24 is past.
        QCOMPARE(delegate.Update(rows, 1, Tuesday(20, 0)), 25);
        QCOMPARE(delegate.MarkOf(24), RowMark::Past);
        QVERIFY(!box.grab().isNull());

        // The row's tooltip comes from the given function, as plain text.
        delegate.SetToolTip([](int row) { return row == 25 ? QStringLiteral("<b>20:00</b>") : QString(); });
        // visualRect of a row out of view lies outside the viewport, so the row is brought in
        // before its centre is taken.
        box.scrollTo(box.model()->index(25, 0));
        const QPoint at = box.visualRect(box.model()->index(25, 0)).center();
        QHelpEvent tip(QEvent::ToolTip, at, box.viewport()->mapToGlobal(at));
        QStyleOptionViewItem option;
        option.initFrom(&box);
        QVERIFY(delegate.helpEvent(&tip, &box, option, box.model()->index(25, 0)));
        // QToolTip detects rich text by itself, so the text has to be escaped for the tags to be
        // seen as characters.
        QVERIFY(QToolTip::text().contains("&lt;b&gt;"));
    }

    void detailsWindow() {
        ProgramDir dir;
        const QString week = dir.week("2008-1-14");
        QVERIFY(QDir().mkpath(week));
        DetailsRow r;
        // File, day and start time tie this entry to the 19:00 line of the rows below, shown as
        // Tuesday of "1.txt".
        r.file = "1";
        r.day = 1;
        r.start = "19:00";
        r.stop = "2008-01-15 19:45";
        r.title = "<i>新闻联播</i>";
        r.subTitle = "今日要闻";
        r.description = "第一行\n第二行 <b>不是标记</b>";
        r.categories = "新闻\n时事";
        r.episodeOnscreen = "第3期";
        r.isNew = 1;
        r.previouslyShown = 1;
        QVERIFY(WriteDetails(week, {r}));
        DetailsStore store;
        store.SetWeekFolder(week);
        const QStringList rows = {"08/01/15 星期二", "19:00 <i>新闻联播</i>", "19:30 焦点访谈"};

        DetailsWindow window;
        window.ShowProgramme(DescribeScheduleRow(rows, 1, 3, kMonday, &store, "1.txt"));
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DetailsView* v = window.View();
        // The end comes from the details: 19:45, 45 minutes after the start, although the
        // listing's next line already begins at 19:30.
        QCOMPARE(v->timeLabel->text(), QStringLiteral("1月15日 19:00–19:45（45分钟）"));
        QCOMPARE(v->titleLabel->text(), QStringLiteral("<i>新闻联播</i>"));
        QCOMPARE(v->episodeLabel->text(), QStringLiteral("第3期"));
        // The stored categories are separated by line breaks and shown joined with "、".
        QCOMPARE(v->categoriesLabel->text(), QStringLiteral("类别：新闻、时事"));
        QCOMPARE(v->flagsLabel->text(), QStringLiteral("新节目　重播"));
        QCOMPARE(v->descriptionText->toPlainText(), r.description);
        // A QLabel detects markup unless told otherwise, so this goes through all labels in the
        // window, and one added later is covered too.
        for (QLabel* l : window.findChildren<QLabel*>())
            QCOMPARE(l->textFormat(), Qt::PlainText);
        // Every control is named for assistive technology, in Chinese.
        for (QWidget* w : window.findChildren<QWidget*>()) {
            // Skips Qt's own helper widgets and anything nested deeper than a direct child of the
            // view or the window.
            if (w->objectName().startsWith("qt_") || (w->parent() != v && w->parent() != &window))
                continue;
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
            // U+4E00 begins the main block of Chinese characters, so a name starting with a Latin
            // letter fails.
            QVERIFY(w->accessibleName().at(0).unicode() >= 0x4e00);
        }

        // A line without details: its range from the listing; the parts it lacks are hidden.
        window.ShowProgramme(DescribeScheduleRow(rows, 2, 3, kMonday, &store, "1.txt"));
        // This is the last row, so no following line gives an end and the range stays open.
        QCOMPARE(v->timeLabel->text(), QStringLiteral("1月15日 19:30 起"));
        QCOMPARE(v->titleLabel->text(), QStringLiteral("焦点访谈"));
        // The window still held the first programme's subtitle and description, so they must be
        // hidden on reuse. isHidden asks about the widget's own state, whatever its parents'
        // state.
        QVERIFY(v->subTitleLabel->isHidden() && v->descriptionText->isHidden());
        // Escape closes it.
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(!window.isVisible());
    }
};

QTEST_MAIN(TestEpgViews)
#include "test_epg_views.moc"
