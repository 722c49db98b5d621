#include "data/details.h"
#include "data/now_playing.h"
#include "support/details_fixture.h"
#include "support/programdir.h"
#include "common/week.h"

#include <QTest>

namespace {

const QDate kMonday(2008, 1, 14);

QDateTime At(int day, int h, int m, int s = 0) {
    return QDateTime(kMonday.addDays(day), QTime(h, m, s));
}

// A week of listings: cctv-1 ("1.txt") runs late into the night; 2 has "24:00" ends and one
// section out of step; 3 has no file at all.
void WriteWeek(const ProgramDir& dir) {
    dir.WriteListing(
        "2008-1-14", "1.txt",
        {"08/01/14 星期一", "06:00 朝闻天下", "23:00 午夜剧场", "01:00 重播", "星期二", "08/01/15", "06:00 朝闻天下",
         "19:00 新闻联播", "19:30 焦点访谈", "22:00 晚间新闻", "星期三", "08/01/16", "06:30 早间新闻", "07:00 第二条"});
    dir.WriteListing("2008-1-14", "2.txt",
                     {"08/01/15 星期二", "", "18:00 少儿节目 星期日之歌", "20:00 电影", "24:00 全天节目结束"});
}

QList<NowPlayingChannel> Channels() {
    return {{"cctv-1", 1}, {"cctv-2", 2}, {"cctv-3", 3}, {"cctv-1", 7}};
}

QString OnAir(const NowPlaying& n, int i) {
    const NowPlaying::Programme* p = n.OnAir(i);
    return p ? n.Line(*p) : QString();
}
QString Next(const NowPlaying& n, int i) {
    const NowPlaying::Programme* p = n.Next(i);
    return p ? n.Line(*p) : QString();
}

}  // namespace

class TestNowPlaying : public QObject {
    Q_OBJECT
private slots:
    // What is on air and next at moments of Tuesday, including the edges of the day.
    void moments_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QStringList>("expected");  // on air 1, next 1, on air 2, next 2
        QTest::newRow("Tuesday evening") << At(1, 19, 15)
                                         << QStringList{"19:00 新闻联播", "19:30 焦点访谈", "18:00 少儿节目 星期日之歌",
                                                        "20:00 电影"};
        QTest::newRow("a programme's first minute")
            << At(1, 19, 30)
            << QStringList{"19:30 焦点访谈", "22:00 晚间新闻", "18:00 少儿节目 星期日之歌", "20:00 电影"};
        // Monday's late programme still runs after midnight, by the line below it.
        QTest::newRow("after midnight, yesterday's")
            << At(1, 1, 30) << QStringList{"01:00 重播", "06:00 朝闻天下", "", "18:00 少儿节目 星期日之歌"};
        QTest::newRow("24:00 ends the day")
            << At(1, 23, 59) << QStringList{"22:00 晚间新闻", "06:30 早间新闻", "20:00 电影", "24:00 全天节目结束"};
    }
    void moments() {
        QFETCH(QDateTime, now);
        QFETCH(QStringList, expected);
        ProgramDir dir;
        WriteWeek(dir);
        NowPlaying n;
        n.Build(dir.week("2008-1-14"), kMonday, Channels(), now);
        QCOMPARE(n.Count(), 4);
        QCOMPARE(QStringList({OnAir(n, 0), Next(n, 0), OnAir(n, 1), Next(n, 1)}), expected);
        // No file: nothing; the same file twice: the same rows.
        QVERIFY(!n.OnAir(2) && !n.Next(2));
        QCOMPARE(OnAir(n, 3), OnAir(n, 0));
    }

    // The tick reports only the channels whose programme changed, and the bar moves.
    void tick() {
        ProgramDir dir;
        WriteWeek(dir);
        NowPlaying n;
        n.Build(dir.week("2008-1-14"), kMonday, Channels(), At(1, 19, 0));
        QCOMPARE(n.Percent(0), 0);
        QVERIFY(n.Tick(At(1, 19, 15)).isEmpty());
        QCOMPARE(n.Percent(0), 50);
        QCOMPARE(n.Percent(1), 62);  // 75 of 120 minutes
        QCOMPARE(n.Tick(At(1, 19, 30)), QList<int>({0, 3}));
        QCOMPARE(OnAir(n, 0), QStringLiteral("19:30 焦点访谈"));
        QCOMPARE(n.Tick(At(1, 20, 0, 1)), QList<int>({1}));
        QCOMPARE(n.Tick(At(1, 19, 10)), QList<int>({0, 1, 3}));  // the clock set back
        QCOMPARE(n.BuiltFor(), kMonday.addDays(1));
        // Before the first programme: nothing on air yet, the first is next.
        QCOMPARE(n.Tick(At(1, 17, 0)), QList<int>({0, 1, 3}));
        QCOMPARE(OnAir(n, 1), QString());
        QCOMPARE(Next(n, 1), QStringLiteral("18:00 少儿节目 星期日之歌"));
        QCOMPARE(n.Percent(1), -1);
    }

    // The reminder for the next programme is the record the schedule would make.
    void reminder() {
        ProgramDir dir;
        WriteWeek(dir);
        NowPlaying n;
        n.Build(dir.week("2008-1-14"), kMonday, Channels(), At(1, 22, 30));
        QCOMPARE(n.NextReminderRecord(0), QStringLiteral("08/01/16,06:30 早间新闻,cctv-1,1"));
        QCOMPARE(n.NextReminderRecord(3), QStringLiteral("08/01/16,06:30 早间新闻,cctv-1,7"));
        QCOMPARE(n.NextReminderRecord(2), QString());
    }

    // Another week's folder, or no folder: nothing on air anywhere.
    void otherWeek() {
        ProgramDir dir;
        WriteWeek(dir);
        NowPlaying n;
        n.Build(dir.week("2008-1-14"), kMonday, Channels(), At(7, 19, 15));
        QCOMPARE(n.Count(), 4);
        QVERIFY(!n.OnAir(0) && !n.Next(0));
        n.Build(dir.week("2008-1-21"), kMonday.addDays(7), Channels(), At(7, 19, 15));
        QVERIFY(!n.OnAir(0));
    }

    // The details' stop ends a programme before the next line begins.
    void detailsStop() {
        ProgramDir dir;
        WriteWeek(dir);
        DetailsRow r;
        r.file = "1";
        r.day = 1;
        r.start = "19:30";
        r.stop = "2008-01-15 20:00";
        r.title = "焦点访谈";
        QVERIFY(WriteDetails(dir.week("2008-1-14"), {r}));
        DetailsStore store;
        NowPlaying n;
        n.Build(dir.week("2008-1-14"), kMonday, Channels(), At(1, 19, 45), &store);
        QCOMPARE(n.Percent(0), 50);
        QCOMPARE(n.Tick(At(1, 20, 30)), QList<int>({0, 1, 3}));
        QCOMPARE(OnAir(n, 0), QString());  // a gap until 22:00
        QCOMPARE(Next(n, 0), QStringLiteral("22:00 晚间新闻"));
    }

    void channelsOf() {
        const QList<ChannelNode> nodes = {
            {"", "_1", "央视", 0}, {"_1", "_1_1", "cctv-1", 1}, {"_1", "_1_5", "体育", 5}};
        QCOMPARE(TreeChannels(nodes), QList<NowPlayingChannel>({{"cctv-1", 1}, {"体育", 5}}));
        QCOMPARE(FavouriteChannels({FavouriteRecordText("cctv-1", 1), "坏记录", FavouriteRecordText("湖南卫视", 12)}),
                 QList<NowPlayingChannel>({{"cctv-1", 1}, {"湖南卫视", 12}}));
    }
};

QTEST_GUILESS_MAIN(TestNowPlaying)
#include "test_now_playing.moc"
