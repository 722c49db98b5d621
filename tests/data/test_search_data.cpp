/*
 * Writes small week folders to disk, reads them as WeekListing and checks the records a search
 * gives for them. OneAfterTheOther is the yardstick: one ListingSearch goes through the jobs on a
 * single thread, and both SearchFiles with several threads and AsyncSearch must give the same
 * text. A job names its file by its index in the listing, so the files have to be written before
 * the listing is read. Further tests cover folding of case and width, matches in the details
 * database, line ends, and searches that are stopped or superseded.
 */
#include "data/channels.h"
#include "data/listing.h"
#include "data/search.h"
#include "support/programdir.h"
#include "common/week.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <random>

namespace {

// A folder of listing files made to trip a search split over threads: lines built from pieces
// that hold the words, date lines, spaces the search trims, characters whose bytes hold other
// characters' bytes, each file with its own line ends; some files empty.
struct RandomWeek {
    // Held as long as the struct, because `week` is a path obtained from it and the tests go on
    // reading there.
    ProgramDir dir;
    QString week;
    QStringList names;

    // The generator comes by reference, so each folder carries on the caller's random sequence. A
    // fixed seed therefore gives the same folders at every run with the same standard library, and
    // a failing round can be repeated.
    RandomWeek(std::mt19937& rnd, int files) {
        week = dir.week(QStringLiteral("2008-1-14"));
        QDir().mkpath(week);
        // Besides the whole word 新闻, its two halves are pieces of their own, so the word also
        // arises across a join. The same goes for a slash or a blank next to other text.
        static const QStringList pieces = {QStringLiteral("08/01/14"), QStringLiteral("08/01/15 星期二"),
                                           QStringLiteral("19:00 "),   QStringLiteral("新闻"),
                                           QStringLiteral("新"),       QStringLiteral("闻"),
                                           QStringLiteral("挛"),       QStringLiteral(" "),
                                           QStringLiteral("  "),       QStringLiteral("a"),
                                           QStringLiteral("/"),        QStringLiteral("\t"),
                                           QStringLiteral("ab/"),      QStringLiteral("卫视"),
                                           QStringLiteral("")};
        static const QStringList ends = {QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("\r")};
        const auto uniform = [&rnd](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rnd); };
        for (int f = 0; f < files; ++f) {
            const QString eol = ends.at(uniform(0, 2));
            QString text;
            // In one case out of four the first draw is 0 and the file stays empty; otherwise it
            // gets 1 to 40 lines.
            for (int n = uniform(0, 3) ? uniform(1, 40) : 0; n > 0; --n) {
                // No piece at all is allowed too, which gives an empty line between others.
                for (int k = uniform(0, 5); k > 0; --k)
                    text += pieces.at(uniform(0, int(pieces.size()) - 1));
                // Each line gets its end here, the last one included. Files that stop without a
                // line end have their own test, lastLineWithoutLineEnd.
                text += eol;
            }
            const QString name = QStringLiteral("%1.txt").arg(f);
            WriteGbk(week + u'/' + name, text);
            names << name;
        }
    }
};

// The search as the channels one after the other give it, on one thread.
RecordList OneAfterTheOther(const WeekListing& listing, const QString& week, const QString& tvs,
                            const QList<SearchJob>& jobs) {
    RecordList out;
    // One search object serves all jobs and each call appends to the same list, so the records
    // stand in the order of the jobs and, within a job, in the order of the file.
    ListingSearch search(tvs);
    for (const SearchJob& job : jobs)
        search.File(
            listing, week, job.file, job.tv, [&job] { return job.name; }, out);
    return out;
}

// The records of one channel's file `1.txt` holding `lines`, searched with `options`.
QStringList SearchWith(const QStringList& lines, const QString& text, const SearchOptions& options,
                       const std::function<void(const QString& week)>& prepare = {}) {
    ProgramDir dir;
    const QString week = dir.week(QStringLiteral("2008-1-14"));
    dir.WriteListing(QStringLiteral("2008-1-14"), QStringLiteral("1.txt"), lines);
    // Runs after the listing file is written and before the week is read, so a details file it
    // makes is already in the folder when the search starts.
    if (prepare)
        prepare(week);
    const WeekListing listing = WeekListing::Read(week);
    RecordList out;
    // The one job means file index 0, channel number 3 and the name cctv-1. That is where the
    // ",cctv-1,3" at the end of the expected records comes from.
    SearchFiles(listing, week, text, options, {{0, 3, QStringLiteral("cctv-1")}}, out);
    return out.ToList();
}

// A week's details file with the given programmes (file, day, start, sub-title, description).
void WriteDetails(const QString& week, const QList<QStringList>& rows) {
    {
        // The handle and the query live in this inner block because both must be destroyed before
        // removeDatabase. Otherwise Qt warns that the connection is still in use and its queries
        // stop working.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(week + u'/' + QLatin1String(kDetailsFileName));
        // QVERIFY leaves the function with a plain return when it fails, so this helper has to
        // return void.
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(
            q.exec(QStringLiteral("CREATE TABLE programme(file TEXT, day INTEGER, start TEXT, stop TEXT, "
                                  "title TEXT, sub_title TEXT, description TEXT, categories TEXT)")));
        for (const QStringList& r : rows) {
            // Columns not named here stay NULL, such as the title, so a match found through this
            // table comes from the sub-title or the description.
            QVERIFY(q.prepare(QStringLiteral(
                "INSERT INTO programme(file, day, start, sub_title, description) VALUES (?, ?, ?, ?, ?)")));
            // Values are bound by position, so each row must hold exactly five in the order of the
            // columns above. The day arrives as text and SQLite stores it as a number, because the
            // column is declared INTEGER.
            for (const QString& v : r)
                q.addBindValue(v);
            QVERIFY(q.exec());
        }
        db.close();
    }
    // Gives the connection name back, so that the next test row can add a connection under the
    // same name.
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
}

}  // namespace

// Has no fields: each slot builds its own data, so slots can be run singly or in another order.
class TestSearchData : public QObject {
    Q_OBJECT
private slots:
    // The channel name is read from the settings file: once per channel with matches, never
    // for a channel without, however many lines match.
    void nameAskedOncePerChannel_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("matches");
        QTest::addColumn<int>("asked");
        // The empty text matches each of the 1000 programme lines, and still the name is asked for
        // once.
        QTest::newRow("every line") << "" << 1000 << 1;
        QTest::newRow("no line") << "体育" << 0 << 0;
    }
    void nameAskedOncePerChannel() {
        QFETCH(QString, text);
        QFETCH(int, matches);
        QFETCH(int, asked);
        // The date line sets the day for the lines after it and is no result itself: 1001 lines
        // give at most 1000 records.
        QStringList lines = {"08/01/14"};
        for (int i = 0; i < 1000; ++i)
            lines << QStringLiteral("19:00 新闻 %1").arg(i);
        // The name returned is the number of the call, so a second question would show in the
        // records as well as in the counter.
        int calls = 0;
        QStringList out = {"kept"};
        SearchLines(
            lines, text, -1, [&calls] { return QString::number(++calls); }, out);
        QCOMPARE(calls, asked);
        // The entry put in beforehand accounts for the 1. Results are appended and never replace
        // what the list holds.
        QCOMPARE(out.size(), 1 + matches);
        QCOMPARE(out.first(), "kept");
        // The last record holds the day from the date line, the line itself, the name "1" from the
        // only call, and the channel number -1 as passed in.
        if (matches)
            QCOMPARE(out.last(), "08/01/14,19:00 新闻 999,1,-1");
    }

    void resultText() {
        QCOMPARE(ResultText(QStringList{}), QString());
        // The line end stands before each record and not after it, so the text begins with one and
        // an empty list gives no text at all.
        QCOMPARE(ResultText({"a", "b"}), QStringLiteral("\r\na\r\nb"));
    }

    // Split over threads, the search gives exactly the records of the channels searched one after
    // the other, in the same order: on random folders, with channels in any order, a file searched
    // for two channels, files searched for none, any number of threads, through a kept reading
    // (its folder held open) or a plain one.
    void parallelEqualsOneAfterTheOther() {
        std::mt19937 rnd(20080115);
        // The empty text finds every programme line, while 不在 is in none of the pieces and must
        // find nothing. " 新" begins with a blank, which a line may lose at its start when it is
        // trimmed.
        const QStringList words = {QString(),
                                   QStringLiteral("新闻"),
                                   QStringLiteral("新"),
                                   QStringLiteral("挛"),
                                   QStringLiteral(" 新"),
                                   QStringLiteral("a"),
                                   QStringLiteral("/"),
                                   QStringLiteral("19:00"),
                                   QStringLiteral("不在")};
        for (int round = 0; round < 6; ++round) {
            RandomWeek week(rnd, std::uniform_int_distribution<int>(1, 130)(rnd));
            const auto snapshot = WeekListing::Snapshot(week.week);
            const WeekListing plain = WeekListing::Read(week.week);
            QList<SearchJob> jobs;
            // Files are drawn with repetition, so one file can serve several jobs and another
            // none. No jobs at all is a valid draw too.
            for (int n = std::uniform_int_distribution<int>(0, 160)(rnd); n > 0; --n) {
                const int file = std::uniform_int_distribution<int>(0, int(week.names.size()) - 1)(rnd);
                const int tv = std::uniform_int_distribution<int>(-1, 500)(rnd);
                // The name is made from the channel number, so a record given to the wrong job
                // would differ in both fields.
                jobs.append({file, tv, QStringLiteral("频道%1").arg(tv)});
            }
            for (const QString& word : words) {
                for (const WeekListing* listing : {snapshot.get(), &plain}) {
                    // Worked out anew for each listing, so that the threads and the single pass
                    // read through the same kind of listing.
                    const RecordList expected = OneAfterTheOther(*listing, week.week, word, jobs);
                    // Zero is passed besides the real counts and must give the same records as
                    // they do.
                    for (const int threads : {1, 2, 3, 8, 0}) {
                        RecordList out;
                        QVERIFY(SearchFiles(*listing, week.week, word, jobs, out, nullptr, threads));
                        // QVERIFY2 takes a plain char pointer, so the bytes are kept in a variable
                        // that outlives the checks below.
                        const QByteArray what = QStringLiteral("round %1, \"%2\", %3 threads, %4 jobs")
                                                    .arg(round)
                                                    .arg(word)
                                                    .arg(threads)
                                                    .arg(jobs.size())
                                                    .toUtf8();
                        // The sizes are compared first, because the loop below uses the same index
                        // in both lists.
                        QVERIFY2(out.size() == expected.size(), what.constData());
                        QVERIFY2(ResultText(out) == ResultText(expected), what.constData());
                        // The full text has been compared by now. Head is a separate way to read a
                        // record, and every seventh one is enough to sample it.
                        for (qsizetype i = 0; i < out.size(); i += 7)
                            QVERIFY2(out.Head(i, 5) == expected.Head(i, 5), what.constData());
                    }
                }
            }
        }
    }

    // Records already in the list stay first; a search stopped before it began adds nothing.
    void appendsAndStops() {
        std::mt19937 rnd(7);
        RandomWeek week(rnd, 60);
        const WeekListing listing = WeekListing::Read(week.week);
        QList<SearchJob> jobs;
        for (int f = 0; f < 60; ++f)
            jobs.append({f, f, QStringLiteral("c%1").arg(f)});
        RecordList out;
        // Fills the list with what file 0 gives for "a", under the name `first`, which none of the
        // jobs has.
        ListingSearch(QStringLiteral("a"))
            .File(
                listing, week.week, 0, 9, [] { return QStringLiteral("first"); }, out);
        const qsizetype before = out.size();
        const QString head = ResultText(out);
        // Set before the search begins, so no thread may add even one record, and the result is
        // false for one thread as for four.
        std::atomic<bool> stop{true};
        for (const int threads : {1, 4}) {
            QVERIFY(!SearchFiles(listing, week.week, QString(), jobs, out, &stop, threads));
            QCOMPARE(ResultText(out), head);
        }
        // Without a stop flag the search runs to its end and returns true. It appends to the same
        // list that the stopped searches left as it was.
        QVERIFY(SearchFiles(listing, week.week, QString(), jobs, out, nullptr, 4));
        QVERIFY(out.size() > before);
        QVERIFY(ResultText(out).startsWith(head));
        // Each record brings its own line end in front, so the text after the old records equals a
        // search into an empty list, character by character.
        QCOMPARE(ResultText(out).mid(head.size()), ResultText(OneAfterTheOther(listing, week.week, QString(), jobs)));
    }

    void foldForSearch_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<bool>("foldWidth");
        QTest::addColumn<QString>("folded");
        QTest::newRow("none") << QStringLiteral("NBA Ｆ１") << false << false << QStringLiteral("NBA Ｆ１");
        // Lowering the case keeps the width: the full-width Ｆ becomes the full-width ｆ and not a
        // plain f.
        QTest::newRow("case") << QStringLiteral("NBA 直播 Ｆ") << true << false << QStringLiteral("nba 直播 ｆ");
        // Letters, digits, brackets and the ideographic space become half-width, while the case
        // and the Chinese characters stay as they are.
        QTest::newRow("width") << QStringLiteral("ＮＢＡ　Ｆ１（直播）") << false << true
                               << QStringLiteral("NBA F1(直播)");
        QTest::newRow("both") << QStringLiteral("ＮＢＡ Nba") << true << true << QStringLiteral("nba nba");
        // Only Latin letters without marks are lowered. Ä and Ω keep their case, so a search for
        // them stays exact even with both options on.
        QTest::newRow("other letters stay") << QStringLiteral("ÄÖ Ωδ") << true << true << QStringLiteral("ÄÖ Ωδ");
    }
    void foldForSearch() {
        QFETCH(QString, text);
        QFETCH(bool, ignoreCase);
        QFETCH(bool, foldWidth);
        QFETCH(QString, folded);
        // The third option, searching in descriptions, has no part in folding and stays off.
        QCOMPARE(FoldForSearch(text, {ignoreCase, foldWidth, false}), folded);
    }

    // The folded search: the line folded as the text is, the record the line as written.
    void foldedSearch_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<bool>("foldWidth");
        QTest::addColumn<QStringList>("found");  // programme lines, as their records show them
        const QString nba = QStringLiteral("09:00 NBA直播"), lower = QStringLiteral("10:00 nba 常规赛"),
                      wide = QStringLiteral("11:00 ＮＢＡ总决赛"), mixed = QStringLiteral("12:00 Nba 精选"),
                      f1 = QStringLiteral("13:00 Ｆ１　中国站");
        // Neither NBA nor Nba is found, because without options the letters must match exactly.
        QTest::newRow("exact by default") << "nba" << false << false << QStringList{lower};
        QTest::newRow("ignore case") << "nba" << true << false << QStringList{nba, lower, mixed};
        // The line's ＮＢＡ is lowered to ｎｂａ and matches, but without width folding the half-width
        // lines remain different text.
        QTest::newRow("ignore case, full-width letters among themselves")
            << QStringLiteral("ｎｂａ") << true << false << QStringList{wide};
        QTest::newRow("full-width as half-width") << "NBA" << false << true << QStringList{nba, wide};
        QTest::newRow("both") << "nba" << true << true << QStringList{nba, lower, wide, mixed};
        QTest::newRow("a full-width text finds half-width lines")
            << QStringLiteral("ＮＢＡ直播") << false << true << QStringList{nba};
        // Both options turn the line into "11:00 nba总决赛". The other lines with nba lack the
        // Chinese part and stay out.
        QTest::newRow("Chinese with Latin: both must hold")
            << QStringLiteral("nba总决赛") << true << true << QStringList{wide};
        QTest::newRow("ideographic space as a space")
            << QStringLiteral("F1 中国站") << false << true << QStringList{f1};
        // With both options on, the date line still contains "08/01", yet it only sets the day and
        // gives no record.
        QTest::newRow("date lines are never results, folded too") << "08/01" << true << true << QStringList{};
        QTest::newRow("the empty text: every line") << "" << true << true << QStringList{nba, lower, wide, mixed, f1};
    }
    void foldedSearch() {
        QFETCH(QString, text);
        QFETCH(bool, ignoreCase);
        QFETCH(bool, foldWidth);
        QFETCH(QStringList, found);
        const QStringList lines = {"08/01/14",
                                   QStringLiteral("09:00 NBA直播"),
                                   QStringLiteral("  10:00 nba 常规赛  "),
                                   QStringLiteral("11:00 ＮＢＡ总决赛"),
                                   QStringLiteral("12:00 Nba 精选"),
                                   QStringLiteral("13:00 Ｆ１　中国站")};
        // The expected records are built from the lines as written, so a record that showed the
        // folded text would fail.
        QStringList expected;
        for (const QString& line : found)
            expected << QStringLiteral("08/01/14,") + line + QStringLiteral(",cctv-1,3");
        QCOMPARE(SearchWith(lines, text, {ignoreCase, foldWidth, false}), expected);
        // Split over threads, the same (many copies of the file, each its own channel).
        ProgramDir dir;
        const QString week = dir.week(QStringLiteral("2008-1-14"));
        QList<SearchJob> jobs;
        // 60 files with the same lines, each with its own channel name and number, so records that
        // changed places between threads would show.
        for (int f = 0; f < 60; ++f) {
            dir.WriteListing(QStringLiteral("2008-1-14"), QStringLiteral("%1.txt").arg(f), lines);
            jobs.append({f, f, QStringLiteral("c%1").arg(f)});
        }
        const WeekListing listing = WeekListing::Read(week);
        RecordList one, many;
        SearchFiles(listing, week, text, {ignoreCase, foldWidth, false}, jobs, one, nullptr, 1);
        SearchFiles(listing, week, text, {ignoreCase, foldWidth, false}, jobs, many, nullptr, 4);
        // Each copy gives the same number of matches, so the total is 60 times that of one file,
        // and 0 where nothing matches.
        QCOMPARE(many.size(), 60 * found.size());
        QCOMPARE(ResultText(many), ResultText(one));
    }

    // With descriptions: a programme line whose details (description or sub-title) hold the text
    // is a result, its record the line's own; found by its file, day and start time.
    void descriptions_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("descriptions");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QStringList>("withoutDetails");
        QTest::newRow("by description") << QStringLiteral("足球") << true << false
                                        << QStringList{QStringLiteral("08/01/14,19:00 新闻,cctv-1,3")} << QStringList{};
        // Both days have a programme at 19:00, so the start time alone can't tell them apart. The
        // sub-title 决赛 belongs to day 1, and only the line of the 15th is a result.
        QTest::newRow("by sub-title, the right day only")
            << QStringLiteral("决赛") << true << false << QStringList{QStringLiteral("08/01/15,19:00 体育,cctv-1,3")}
            << QStringList{};
        const QString sports = QStringLiteral("08/01/15,19:00 体育,cctv-1,3");
        // The film of 20:00 is found through its description 体育电影, the 15th through its own title.
        // Without the details file only the title is left.
        QTest::newRow("by title and by description")
            << QStringLiteral("体育") << true << false
            << QStringList{QStringLiteral("08/01/14,20:00 电影,cctv-1,3"), sports} << QStringList{sports};
        QTest::newRow("off: titles only") << QStringLiteral("足球") << false << false << QStringList{} << QStringList{};
        // The description says "World Cup", so it is found only when the details are folded like
        // the text. The next row, without ignoring case, finds nothing.
        QTest::newRow("folded details") << "world cup" << true << true
                                        << QStringList{QStringLiteral("08/01/14,19:00 新闻,cctv-1,3")} << QStringList{};
        QTest::newRow("exact details") << "world cup" << true << false << QStringList{} << QStringList{};
    }
    void descriptions() {
        QFETCH(QString, text);
        QFETCH(bool, descriptions);
        QFETCH(bool, ignoreCase);
        QFETCH(QStringList, found);
        QFETCH(QStringList, withoutDetails);
        const QStringList lines = {QStringLiteral("08/01/14 星期一"), QStringLiteral("19:00 新闻"),
                                   QStringLiteral("20:00 电影"), QStringLiteral("08/01/15 星期二"),
                                   QStringLiteral("19:00 体育")};
        // Days count from 0 at the Monday the week begins with, so "1" is 08/01/15. File "1" goes
        // with 1.txt. The last row holds both search words but belongs to file "2", which no job
        // searches, so it must not lead to a result.
        const auto details = [](const QString& week) {
            WriteDetails(week, {{"1", "0", "19:00", "", QStringLiteral("World Cup 足球")},
                                {"1", "1", "19:00", QStringLiteral("决赛"), ""},
                                {"1", "0", "20:00", "", QStringLiteral("体育电影")},
                                {"2", "0", "19:00", QStringLiteral("决赛"), QStringLiteral("足球")}});
        };
        // The writer of the details is passed as `prepare` and so runs inside the new week folder
        // before the search.
        QCOMPARE(SearchWith(lines, text, {ignoreCase, false, descriptions}, details), found);
        // A week without its details file: nothing by details, silently.
        QCOMPARE(SearchWith(lines, text, {ignoreCase, false, descriptions}), withoutDetails);
    }

    // The last line of a file counts whatever ends it: a line end of any kind, or none at all.
    void lastLineWithoutLineEnd_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("CR LF") << "08/01/14\r\n19:00 甲\r\n20:00 新闻\r\n";
        QTest::newRow("no end, CR LF before") << "08/01/14\r\n19:00 甲\r\n20:00 新闻";
        QTest::newRow("no end, LF before") << "08/01/14\n19:00 甲\n20:00 新闻";
        QTest::newRow("no end, CR before") << "08/01/14\r19:00 甲\r20:00 新闻";
        // There is no date line here, so the search meets a programme without a known day and must
        // still give its record.
        QTest::newRow("no end, one line") << "20:00 新闻";
    }
    void lastLineWithoutLineEnd() {
        QFETCH(QString, text);
        ProgramDir dir;
        const QString week = dir.week(QStringLiteral("2008-1-14"));
        QDir().mkpath(week);
        // The text is written with its own line ends, which is the point of this test.
        WriteGbk(week + QStringLiteral("/1.txt"), text);
        const auto listing = WeekListing::Snapshot(week);
        // The channel name is looked up as the program would do it, and the check below makes sure
        // that it leads to the only file.
        const QList<SearchJob> jobs = {{listing->FindIndex(QStringLiteral("cctv-1")), 0, QStringLiteral("cctv-1")}};
        QCOMPARE(jobs.first().file, 0);
        RecordList out;
        QVERIFY(SearchFiles(*listing, week, QStringLiteral("新闻"), jobs, out));
        QCOMPARE(out.size(), 1);
        // Only the part after the date is checked, because the row without a date line has no day
        // to compare with.
        QVERIFY2(out.ToList().first().contains(QStringLiteral("20:00 新闻,cctv-1,0")),
                 qPrintable(out.ToList().first()));
        // The single pass must read the last line in the same way as the split search.
        QCOMPARE(OneAfterTheOther(*listing, week, QStringLiteral("新闻"), jobs).ToList(), out.ToList());
    }

    // A week of 1.txt … 19.txt searched over cctv-1 … cctv-19: each channel finds its own file,
    // so every file is searched once, for its own channel (12.txt no longer serves cctv-2).
    void everyFileOnceForItsChannel() {
        ProgramDir dir;
        const QString week = dir.week(QStringLiteral("2008-1-14"));
        // Each title carries the number of its file, so a record taken from another channel's file
        // can be told by its text.
        for (int i = 1; i <= 19; ++i)
            QVERIFY(dir.WriteListing(
                QStringLiteral("2008-1-14"), QStringLiteral("%1.txt").arg(i),
                {"08/01/14", QStringLiteral("19:00 节目%1甲").arg(i), QStringLiteral("20:00 节目%1乙").arg(i)}));
        const auto listing = WeekListing::Snapshot(week);
        QList<SearchJob> jobs;
        for (int k = 0; k < 19; ++k) {
            const QString name = QStringLiteral("cctv-%1").arg(k + 1);
            const qsizetype file = listing->FindIndex(name);
            // Compared by name, since the index depends on the order of the listing and need not
            // equal k.
            QCOMPARE(listing->Names().value(file), QStringLiteral("%1.txt").arg(k + 1));
            jobs.append({file, k, name});
        }
        RecordList out;
        QVERIFY(SearchFiles(*listing, week, QStringLiteral("节目"), jobs, out));
        QStringList expected;
        // Two records per channel in the order of the jobs, 38 in all. The channel number is one
        // less than the name's: cctv-1 has 0 and cctv-19 has 18.
        for (int k = 0; k < 19; ++k)
            for (const char* part : {"19:00 节目%1甲", "20:00 节目%1乙"})
                expected << QStringLiteral("08/01/14,") + QString::fromUtf8(part).arg(k + 1) +
                                QStringLiteral(",cctv-%1,%2").arg(k + 1).arg(k);
        QCOMPARE(out.ToList(), expected);
    }

    // Off the calling thread: a search started while another runs supersedes it, and only the
    // newer one's records ever arrive, equal to the same search run in place.
    void asyncNewerSupersedes() {
        std::mt19937 rnd(11);
        // Many files, so that the first search has work left when the second one is started right
        // after it.
        RandomWeek week(rnd, 400);
        const auto listing = WeekListing::Snapshot(week.week);
        QList<SearchJob> jobs;
        for (int f = 0; f < 400; ++f)
            jobs.append({f, f, QStringLiteral("c%1").arg(f)});
        AsyncSearch search;
        QList<quint64> ids;
        QList<QString> texts;
        // With `this` as the context the lambda runs in the thread of the test, so both lists need
        // no lock. They grow together, one entry per signal.
        connect(&search, &AsyncSearch::Finished, this, [&](quint64 id, std::shared_ptr<const RecordList> records) {
            ids << id;
            texts << ResultText(*records);
        });
        // The empty text matches every programme line, which makes the search to be superseded the
        // larger of the two.
        const quint64 old = search.Start(listing, week.week, QString(), jobs);
        const quint64 newer = search.Start(listing, week.week, QStringLiteral("新闻"), jobs);
        QVERIFY(newer != old);
        QVERIFY(search.Running());
        // Keeps the event loop running until the count is reached or the time is up, since a
        // signal from another thread can't arrive without it.
        QTRY_COMPARE(ids.size(), 1);
        QCOMPARE(ids.first(), newer);
        QCOMPARE(texts.first(), ResultText(OneAfterTheOther(*listing, week.week, QStringLiteral("新闻"), jobs)));
        QVERIFY(!search.Running());
        QTest::qWait(200);  // the older one never arrives late
        QCOMPARE(ids.size(), 1);

        // One after another, each finished before the next: each arrives. A cancelled one does not.
        const quint64 third = search.Start(listing, week.week, QStringLiteral("a"), jobs);
        // Waits for the third result before the next start. Started earlier, the next search would
        // supersede this one and its records would never come.
        QTRY_COMPARE(ids.size(), 2);
        QCOMPARE(ids.last(), third);
        search.Start(listing, week.week, QString(), jobs);
        search.Cancel();
        // After Cancel the search counts as ended at once. The wait below then gives a late signal
        // the time to show itself.
        QVERIFY(!search.Running());
        QTest::qWait(200);
        QCOMPARE(ids.size(), 2);
    }

    // Ended while a search runs: it stops, and nothing arrives.
    void asyncEndedWhileRunning() {
        std::mt19937 rnd(12);
        RandomWeek week(rnd, 300);
        const auto listing = WeekListing::Snapshot(week.week);
        QList<SearchJob> jobs;
        for (int f = 0; f < 300; ++f)
            jobs.append({f, f, QStringLiteral("c%1").arg(f)});
        // Declared outside the block, because the lambda refers to it and the count is read after
        // the search object is gone.
        int arrived = 0;
        {
            // The block ends right after Start, so the object is destroyed while its search may
            // still be at work.
            AsyncSearch search;
            connect(&search, &AsyncSearch::Finished, this, [&arrived] { ++arrived; });
            search.Start(listing, week.week, QString(), jobs);
        }
        // Events are handled during the wait, so a signal still on its way would be counted before
        // the check.
        QTest::qWait(100);
        QCOMPARE(arrived, 0);
    }
};

// The application object made here is needed for loading the SQL driver and for delivering signals
// between threads.
QTEST_MAIN(TestSearchData)
#include "test_search_data.moc"
