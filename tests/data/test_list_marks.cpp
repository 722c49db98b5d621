// How the schedule and record lists mark and split their rows (the rows themselves unchanged).
#include "data/record_columns.h"
#include "data/schedule_marks.h"

#include <QTest>

// Lets the list of marks serve as a column type in the test data.
Q_DECLARE_METATYPE(QList<RowMark>)

namespace {
// Short names let an expected list be read against its rows, one mark for each row in the same
// order.
constexpr RowMark P = RowMark::Plain, H = RowMark::Heading, B = RowMark::DayBreak, X = RowMark::Past,
                  A = RowMark::OnAir;
// 19:45 falls between the 19:30 and 20:00 lines, so the 19:30 programme is the one on air.
const QDateTime kTuesdayEvening(QDate(2008, 1, 15), QTime(19, 45));
}  // namespace

class TestListMarks : public QObject {
    Q_OBJECT
private slots:
    void marks_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QList<RowMark>>("marks");
        const QStringList day = {"08/01/15 星期二", "06:00 朝闻天下", "备注", "19:30 新闻", "20:00 电影", "00:30 重播"};
        // 06:00 is over, the remark has no time and stays plain, 19:30 is running, and the later
        // lines are still to come.
        QTest::newRow("today") << 3 << day << kTuesdayEvening << QList<RowMark>{H, X, P, A, P, P};
        QTest::newRow("before the first")
            << 3 << day << QDateTime(kTuesdayEvening.date(), QTime(5, 0)) << QList<RowMark>{H, P, P, P, P, P};
        // After midnight the line below the evening is tomorrow's: the evening's last runs on.
        QTest::newRow("late") << 3 << day << QDateTime(kTuesdayEvening.date(), QTime(23, 59))
                              << QList<RowMark>{H, X, P, X, A, P};
        // The heading's date is not today, so nothing is marked as past or on air, even though the
        // clock time would fit.
        QTest::newRow("another day") << 3 << day << kTuesdayEvening.addDays(1) << QList<RowMark>{H, P, P, P, P, P};
        // Blank rows are the day breaks. Monday's date stands on a row of its own here, and
        // Monday's programme stays plain, since past marks are given just within today's section.
        const QStringList week = {
            "星期一", "08/01/14", "19:00 一", "", "08/01/15 星期二", "19:00 二", "24:00 结束", "", "", "", "", "", ""};
        QTest::newRow("week view") << 1 << week << kTuesdayEvening
                                   << QList<RowMark>{H, P, P, B, H, A, P, B, B, B, B, B, B};
        // The 24:00 line only ends the day and never goes on air itself, so the 19:00 programme is
        // still running at 23:59.
        QTest::newRow("week view, at 24:00's day end") << 1 << week << QDateTime(kTuesdayEvening.date(), QTime(23, 59))
                                                       << QList<RowMark>{H, P, P, B, H, A, P, B, B, B, B, B, B};
        // A weekday alone does not say which week is meant, so nothing can be on air.
        QTest::newRow("no date line") << 3 << QStringList{"星期二", "19:00 二"} << kTuesdayEvening
                                      << QList<RowMark>{H, P};
        QTest::newRow("empty") << 3 << QStringList() << kTuesdayEvening << QList<RowMark>{};
    }
    void marks() {
        QFETCH(int, tab);
        QFETCH(QStringList, rows);
        QFETCH(QDateTime, now);
        QFETCH(QList<RowMark>, marks);
        const ScheduleMarks m = MarkScheduleRows(rows, tab, now);
        QCOMPARE(m.rows, marks);
        // indexOf gives -1 when no row is on air, and onAir has to use the same value.
        QCOMPARE(m.onAir, int(marks.indexOf(A)));
    }

    void records_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QStringList>("columns");  // date, time, title, channel
        QTest::newRow("reminder") << "26/12/23,02:45 百家讲坛,cctv-10,4"
                                  << QStringList{"12月23日 周三", "02:45", "百家讲坛", "cctv-10"};
        // The date ends at the first comma, and the channel and number are the last two fields.
        // What lies between is the programme line, with its own commas kept.
        QTest::newRow("a comma in the line")
            << "08/01/15,19:30 新闻,快讯,cctv-1,1" << QStringList{"1月15日 周二", "19:30", "新闻,快讯", "cctv-1"};
        QTest::newRow("search result without a date")
            << ",19:30 新闻  ,湖南卫视,12" << QStringList{"", "19:30", "新闻", "湖南卫视"};
        // The text does not begin with a time, so all of it becomes the title and the time stays
        // empty.
        QTest::newRow("search result, not a programme line")
            << "08/01/15,星期二 特别节目,湖南卫视,12" << QStringList{"1月15日 周二", "", "星期二 特别节目", "湖南卫视"};
        // A single comma means a name and a number, so the name goes to the channel column without
        // its padding.
        QTest::newRow("favourite") << "湖南卫视" + QString(39, ' ') + ",12" << QStringList{"", "", "", "湖南卫视"};
        // An impossible date is shown as it was written and does not spoil the other columns.
        QTest::newRow("no date") << "99/99/99,19:30 新闻,cctv-1,1"
                                 << QStringList{"99/99/99", "19:30", "新闻", "cctv-1"};
        QTest::newRow("no comma") << "  随便  " << QStringList{"", "", "随便", ""};
    }
    void records() {
        QFETCH(QString, record);
        QFETCH(QStringList, columns);
        const RecordColumns c = SplitRecord(record);
        QCOMPARE(QStringList({c.date, c.time, c.title, c.channel}), columns);
    }
};

QTEST_GUILESS_MAIN(TestListMarks)
#include "test_list_marks.moc"
