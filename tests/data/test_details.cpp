/*
 * Exercises the programme details from the database file in a week's folder to the text shown for
 * a schedule row. The fixture writes rows into a temporary week folder, a DetailsStore is pointed
 * at that folder, and DescribeScheduleRow joins the listing's rows with what the store finds.
 * TimeRangeText and ProgrammeSummary then turn the result into text. The sample programme from
 * News() is the shared reference, so its day and start time decide which rows get details.
 */
#include "data/details.h"
#include "data/schedule.h"
#include "support/details_fixture.h"
#include "support/programdir.h"
#include "common/week.h"

#include <QTest>

namespace {

// Weekday numbers count from this date: day 0 is Monday 14 January and day 1 is Tuesday the 15th.
const QDate kMonday(2008, 1, 14);

// A full sample row that the tests store as it is or change in one or two fields. Its day and stop
// both point to Tuesday 15 January, and the expected texts below depend on these values.
DetailsRow News() {
    DetailsRow r;
    r.file = QStringLiteral("1");
    r.day = 1;
    r.start = QStringLiteral("19:00");
    r.stop = QStringLiteral("2008-01-15 19:30");
    r.title = QStringLiteral("新闻联播");
    r.subTitle = QStringLiteral("今日要闻");
    r.description = QStringLiteral("<b>不是标记</b> 国内外大事。");
    // Categories are stored as one text with a newline between them. The store gives them back as
    // a list.
    r.categories = QStringLiteral("新闻\n时事");
    // The numbers count from zero, so this is season 2, episode 5. The last field is part one of
    // one, and the summary shows no part for it.
    r.episodeNs = QStringLiteral("1.4.0/1");
    r.rating = QStringLiteral("G");
    r.starRating = QStringLiteral("4/5");
    r.premiere = 1;
    return r;
}

}  // namespace

class TestDetails : public QObject {
    Q_OBJECT
private slots:
    // The store reads the contract's file: fields, the title chosen among equal starts, and
    // nothing for a missing file, another week's file or an unknown line.
    void store() {
        ProgramDir dir;
        const QString week = dir.week("2008-1-14");
        QVERIFY(QDir().mkpath(week));
        DetailsStore store;
        store.SetWeekFolder(week);
        QVERIFY(!store.HasDetails());
        QVERIFY(!store.Find("1.txt", 1, "19:00"));
        QVERIFY(!QFileInfo::exists(week + "/.details.sqlite"));  // read-only: never made

        // The rerun has the same file, day and start as News(), so the title alone can tell the
        // two rows apart.
        DetailsRow rerun = News();
        rerun.title = QStringLiteral("新闻联播（重播）");
        rerun.stop.clear();
        // The rerun goes in first on purpose: the lookup by title below must pass over it, and the
        // one with an unknown title must return it.
        QVERIFY(WriteDetails(week, {rerun, News()}));
        // SetWeekFolder is not called again, so the store has to notice by itself a file that
        // appeared after the folder was set.
        QVERIFY(store.HasDetails());
        const auto d = store.Find("1.txt", 1, "19:00", QStringLiteral("新闻联播"));
        QVERIFY(d);
        QCOMPARE(d->title, QStringLiteral("新闻联播"));
        QCOMPARE(d->subTitle, QStringLiteral("今日要闻"));
        QCOMPARE(d->categories, QStringList({"新闻", "时事"}));
        QCOMPARE(d->stop, QDateTime(QDate(2008, 1, 15), QTime(19, 30)));
        // News() sets the premiere flag alone, and the other two read back as false.
        QVERIFY(d->premiere && !d->isNew && !d->previouslyShown);
        QCOMPARE(d->starRating, QStringLiteral("4/5"));
        // Without a matching title, the first stored; a NULL stop is no stop.
        const auto first = store.Find("1", 1, "19:00", QStringLiteral("别的"));
        QVERIFY(first);
        QCOMPARE(first->title, rerun.title);
        QVERIFY(!first->stop.isValid());
        QVERIFY(!store.Find("1.txt", 2, "19:00"));
        QVERIFY(!store.Find("1.txt", 1, "19:01"));
        // The quote must be taken as part of a file name and not end a string in the query. The
        // same lookup as before follows, to show that the table still answers.
        QVERIFY(!store.Find("1'; DROP TABLE programme; --", 1, "19:00"));
        QVERIFY(store.Find("1.txt", 1, "19:00"));
        QCOMPARE(store.Channel("1.txt")->id, QStringLiteral("1.example"));

        // A new week swapped in under the same folder name: the new file is read, not the old one.
        QVERIFY(QFile::remove(week + "/.details.sqlite"));
        // The path is the same as before, so a store that kept the old file open or held on to its
        // rows would still give the old title.
        DetailsRow other = News();
        other.title = QStringLiteral("晚间新闻");
        QVERIFY(WriteDetails(week, {other}));
        QCOMPARE(store.Find("1.txt", 1, "19:00")->title, QStringLiteral("晚间新闻"));

        // A file that names another week is never paired with this one.
        const QString next = dir.week("2008-1-21");
        QVERIFY(QDir().mkpath(next));
        // The last argument makes the file name the week of 14 January while it lies in the folder
        // of the 21st.
        QVERIFY(WriteDetails(next, {News()}, "2008-1-14"));
        store.SetWeekFolder(next);
        QVERIFY(!store.HasDetails());
        // Not a database at all.
        const QString bad = dir.week("2008-1-28");
        QVERIFY(WriteGbk(bad + "/.details.sqlite", "不是数据库"));
        store.SetWeekFolder(bad);
        QVERIFY(!store.Find("1.txt", 1, "19:00"));
    }

    // What a schedule row shows: its time range from the listing, or from the details' stop.
    void describe_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("range");
        // Row numbers in the cases below count from zero with the heading as row 0, so row 2 is
        // the 19:00 line. In this one-day list the 00:30 line belongs to the night after Tuesday
        // evening.
        const QStringList tuesday = {"08/01/15 星期二", "06:00 朝闻天下", "19:00 新闻联播",
                                     "23:30 晚间新闻",  "00:30 重播",     "备注行"};
        QTest::newRow("to the next line") << 3 << tuesday << 1 << 1 << QStringLiteral("06:00–19:00（13小时）");
        // The next line starts at 23:30, which would make four and a half hours. The stored stop
        // of 19:30 gives 30 minutes.
        QTest::newRow("the details' stop wins") << 3 << tuesday << 2 << 1 << QStringLiteral("19:00–19:30（30分钟）");
        QTest::newRow("across midnight") << 3 << tuesday << 3 << 1 << QStringLiteral("23:30–00:30（1小时）");
        // A remark without a time follows, so nothing gives an end and just the start is shown.
        QTest::newRow("the last line") << 3 << tuesday << 4 << 1 << QStringLiteral("00:30 起");
        // The remark has no start and so an empty range, yet it still reports the day of its
        // section.
        QTest::newRow("no programme line") << 3 << tuesday << 5 << 1 << QString();
        const QStringList week = {
            "星期一", "08:00 早间", "", "08/01/15 星期二", "19:00 新闻联播", "24:00 全天节目结束", "", "", "",
            "",       "",           ""};
        QTest::newRow("week view, Tuesday") << 1 << week << 4 << 1 << QStringLiteral("19:00–19:30（30分钟）");
        // The blank row closes Monday. Without that rule the programme would seem to run until
        // Tuesday's 19:00 line.
        QTest::newRow("week view, Monday's last") << 1 << week << 1 << 0 << QStringLiteral("08:00 起");
        // The end mark at 24:00 counts as an end time but is displayed as 00:00, hence the
        // replacement in the expected text.
        QTest::newRow("24:00 ends the day") << 1 << QStringList{"星期一", "23:00 夜场", "24:00 全天节目结束", ""} << 1
                                            << 0 << QStringLiteral("23:00–24:00（1小时）").replace("24:00", "00:00");
    }
    void describe() {
        QFETCH(int, tab);
        QFETCH(QStringList, rows);
        QFETCH(int, row);
        QFETCH(int, day);
        QFETCH(QString, range);
        ProgramDir dir;
        const QString week = dir.week("2008-1-14");
        QVERIFY(QDir().mkpath(week));
        QVERIFY(WriteDetails(week, {News()}));
        DetailsStore store;
        store.SetWeekFolder(week);
        const ProgrammeInfo info = DescribeScheduleRow(rows, row, tab, kMonday, &store, "1.txt");
        QCOMPARE(info.day, day);
        QCOMPARE(TimeRangeText(info), range);
        // The single stored row is Tuesday's 19:00, and no case has a 19:00 line on another day,
        // so the start time alone tells whether details must be there.
        QCOMPARE(info.details.has_value(), info.start == "19:00");
        if (info.start == "00:30")
            QCOMPARE(info.date, QDate(2008, 1, 16));  // after midnight: the next day
    }

    void summary() {
        ProgramDir dir;
        const QString week = dir.week("2008-1-14");
        QVERIFY(QDir().mkpath(week));
        DetailsRow r = News();
        // One long line without breaks stays a single line of the summary, so its length can be
        // checked by index.
        r.description = QString(300, u'长');
        QVERIFY(WriteDetails(week, {r}));
        DetailsStore store;
        store.SetWeekFolder(week);
        const QStringList rows = {"星期二", "19:00 新闻联播", "19:30 天气预报"};
        const QString text = ProgrammeSummary(DescribeScheduleRow(rows, 1, 3, kMonday, &store, "1.txt"));
        const QStringList lines = text.split('\n');
        // The order is fixed: time range, title, subtitle, episode, categories. The stored newline
        // between categories becomes a list comma.
        QCOMPARE(lines.mid(0, 5),
                 QStringList({"19:00–19:30（30分钟）", "新闻联播", "今日要闻", "第2季 第5集", "类别：新闻、时事"}));
        QCOMPARE(lines.at(5).size(), 201);  // the start of the description, cut
        // Without details: the listing's own range and title.
        QCOMPARE(ProgrammeSummary(DescribeScheduleRow(rows, 2, 3, kMonday, nullptr, "1.txt")),
                 QStringLiteral("19:30 起\n天气预报"));
    }

    void episode_data() {
        QTest::addColumn<QString>("ns");
        QTest::addColumn<QString>("onscreen");
        QTest::addColumn<QString>("text");
        QTest::newRow("season and episode") << "1.4."
                                            << ""
                                            << "第2季 第5集";
        // A total after the slash is left out, and each number goes up by one: 0/3 is season 1 and
        // 11/24 is episode 12.
        QTest::newRow("totals") << "0/3.11/24.0/1"
                                << ""
                                << "第1季 第12集";
        QTest::newRow("episode only") << ".9."
                                      << ""
                                      << "第10集";
        QTest::newRow("parts") << "..1/2"
                               << ""
                               << "第2部分";
        // The on-screen text replaces the computed one and loses its outer spaces.
        QTest::newRow("on-screen wins") << "1.4."
                                        << " S02E05 "
                                        << "S02E05";
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "";
        // Fields that do not parse are dropped quietly, which leaves an empty text and no error.
        QTest::newRow("not numbers") << "a.b.c"
                                     << ""
                                     << "";
    }
    void episode() {
        QFETCH(QString, ns);
        QFETCH(QString, onscreen);
        QFETCH(QString, text);
        QCOMPARE(EpisodeText(ns, onscreen), text);
    }
};

QTEST_GUILESS_MAIN(TestDetails)
#include "test_details.moc"
