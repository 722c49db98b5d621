// XMLTV guides into the week's listing files: the conversion rules, what is accepted where real
// guides are sloppy, and what must fail (bad XML, entity and inflation bombs) without harm.

#include "common/cp936.h"
#include "support/gzip.h"
#include "data/listing.h"
#include "support/programdir.h"
#include "common/week.h"
#include "listings/xmltv.h"
#include "common/settings.h"
#include "weekpack/pack.h"

#include <QBuffer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <zlib.h>

#include <signal.h>

using namespace listings;

namespace {

// Drives the converter with guides built in memory or read from fixtures and compares the
// resulting listing files, counts, errors and store rows with fixed expectations. Doc, Channel and
// Programme build the XML, Convert reads it into a WeekGuide and decodes its files, and Week
// spells out the lines a file should have. Tests that touch the disk go through InstallXmltvWeek
// or the weekpack program instead and look at the folders afterwards through ListingFiles and
// Rows. Expected weeks are tied to this Monday and its headings, so tests for other weeks set
// their own options and write their headings out.
const QDate kMonday(2008, 1, 14);
const QStringList kHeadings = {QStringLiteral("08/01/14 星期一"), QStringLiteral("08/01/15 星期二"),
                               QStringLiteral("08/01/16 星期三"), QStringLiteral("08/01/17 星期四"),
                               QStringLiteral("08/01/18 星期五"), QStringLiteral("08/01/19 星期六"),
                               QStringLiteral("08/01/20 星期日")};

// Paths are built from the source folder given at compile time, so the tests find their fixtures
// whatever the working directory is.
QByteArray Fixture(const QString& name) {
    return ReadBytes(QStringLiteral(TESTS_SOURCE_DIR "/listings/fixtures/") + name);
}

// A day's headings with the programme lines of each day spliced in: {day, lines}.
QStringList Week(const QMap<int, QStringList>& days) {
    // A day missing from the map still gets its heading, because value() gives an empty list for
    // it. Week({}) is therefore seven headings and nothing else, which is what a channel without
    // programmes is expected to have.
    QStringList lines;
    for (int d = 0; d < 7; ++d)
        lines << kHeadings[d] << days.value(d);
    return lines;
}

// Result of one in-memory conversion. The files map is filled after a successful read and stays
// empty on failure, so comparing two failed conversions compares two empty maps. Being a QMap, it
// gives file names back sorted by code unit and not in channel order.
struct Converted {
    bool ok = false;
    ConvertError error;
    WeekGuide guide;
    QMap<QString, QStringList> files;  // name -> lines, decoded
};

// The defaults keep the limits out of a test's way: 1 GiB inflated, 1 MiB batches, 16 MiB for one
// item, and a spill budget of 1 TiB, which no test document reaches. A batch of 0 is what the
// tests use for reading the document in one go. Tests override one limit at a time to reach the
// behaviour they are after.
Converted Convert(const QByteArray& xml, const QByteArray& zone = "Asia/Shanghai", qint64 cap = qint64(1) << 30,
                  qsizetype batch = 1 << 20, qsizetype maxItem = 16 << 20, qint64 spill = qint64(1) << 40) {
    Converted c;
    QBuffer in;
    // The data must be set before the buffer is opened, since QBuffer refuses setData on an open
    // device.
    in.setData(xml);
    in.open(QIODevice::ReadOnly);
    ConvertOptions options;
    options.monday = kMonday;
    options.zone = QTimeZone(zone);
    options.maxInflatedBytes = cap;
    options.batchBytes = batch;
    options.maxItemBytes = maxItem;
    options.spillBytes = spill;
    c.ok = ReadXmltv(in, options, c.guide, c.error);
    // The ok test in the loop condition keeps ListingBytes from being called on a guide whose
    // reading failed.
    for (int i = 0; c.ok && i < c.guide.channels.size(); ++i) {
        const QByteArray bytes = c.guide.ListingBytes(i);
        // Text that ends in CR LF splits into its lines plus one empty string, so "a\r\nb\r\n"
        // gives three parts. The last one is dropped to leave just the lines.
        QStringList lines = cp936::Decode(bytes).split(QStringLiteral("\r\n"));
        if (lines.last().isEmpty())
            lines.removeLast();
        c.files.insert(c.guide.channels[i].fileName, lines);
    }
    return c;
}

QByteArray Doc(const QByteArray& body, const QByteArray& declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)") {
    return declaration + "\n<tv>\n" + body + "\n</tv>\n";
}

// The pieces go in as raw bytes without escaping, so a caller can pass entities or bytes that are
// wrong for the encoding, and must write &amp; itself where a plain ampersand is meant. There is
// no stop attribute.
QByteArray Programme(const QByteArray& channel, const QByteArray& start, const QByteArray& title) {
    return "<programme start=\"" + start + "\" channel=\"" + channel + "\"><title>" + title + "</title></programme>\n";
}

QByteArray Channel(const QByteArray& id, const QByteArray& name) {
    return "<channel id=\"" + id + "\"><display-name>" + name + "</display-name></channel>\n";
}

// The guide's lookup of a channel's file: an exact name first, else the first file (in name
// order) whose name holds the lookup text.
QString LookUp(QStringList files, const QString& channel) {
    // Order matters for the second loop, which takes the first name that contains the text. For
    // the text "2" and the files 2.txt and 12.txt, the sorted list starts with 12.txt, so without
    // the exact pass the wrong channel's file would be found. The list is a copy, so the caller's
    // order is kept.
    std::sort(files.begin(), files.end());
    const QString text = LookupText(channel);
    for (const QString& exact : {text + QStringLiteral(".txt"), text})
        if (files.contains(exact))
            return exact;
    for (const QString& f : files)
        if (f.contains(text))
            return f;
    return QString();
}

// The rows of a query on the details file, each as its values joined by "|" (NULL as "-").
QStringList Rows(const QString& file, const QString& sql) {
    QStringList rows;
    {
        // The database and query objects live in their own block because removeDatabase must run
        // after the last of them is gone; otherwise Qt warns that the connection is still in use.
        // The connection name is fixed, so two calls must not overlap.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(file);
        // Read-only opening keeps SQLite from creating an empty database where the file is
        // missing, so a missing store shows up as "cannot open" and not as a store without tables.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            return {QStringLiteral("cannot open")};
        QSqlQuery q(db);
        // A failed query leaves its error row in the result and next() then gives nothing, so the
        // comparison in the test fails with the SQL text in view.
        if (!q.exec(sql))
            rows << QStringLiteral("error: ") + sql;
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < q.record().count(); ++i)
                values << (q.value(i).isNull() ? QStringLiteral("-") : q.value(i).toString());
            rows << values.join(u'|');
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return rows;
}

// A guide of `channels` channels whose programmes come in turns (a run of each channel's, then the
// next channel's), with details on some, repeats and duplicates: what spills in many rounds.
QByteArray LargeGuide(int channels, int perChannel, int descBytes) {
    // The generator has a fixed seed, so each call with the same arguments gives the same bytes
    // and a failure can be repeated.
    QByteArray body;
    QRandomGenerator rnd(19);
    for (int c = 0; c < channels; ++c)
        body += Channel("c" + QByteArray::number(c), "频道" + QByteArray::number(c));
    // Programme numbers are dealt out in four rounds: round 0 takes 0, 4, 8 and so on, round 1
    // takes 1, 5, 9. With 200 programmes per channel, each channel comes up four times with 50
    // programmes in a run, so its programmes lie far apart in the document and have to be brought
    // together again.
    for (int round = 0; round < 4; ++round)
        for (int c = 0; c < channels; ++c)
            for (int p = round; p < perChannel; p += 4) {
                // A random minute of the week, 0 to 10079, is split into day, hour and minute.
                // Minute 1985 is day 1 with 545 minutes left, so 09:05 on 15 January. Adding 1000
                // or 100 and cutting off the leading digits pads to two places: 1009 gives "09"
                // and 105 gives "05".
                const int minute = int(rnd.bounded(7 * 1440));
                const QDate d = QDate(2008, 1, 14).addDays(minute / 1440);
                const QByteArray start = d.toString(QStringLiteral("yyyyMMdd")).toLatin1() +
                                         QByteArray::number(1000 + minute % 1440 / 60).mid(2) +
                                         QByteArray::number(100 + minute % 60).mid(1) + "00 +0800";
                body += "<programme start=\"" + start + "\" channel=\"c" + QByteArray::number(c) + "\"><title>节目" +
                        QByteArray::number(rnd.bounded(50)) + "</title>";
                // Every third programme has details and the others have none, so both kinds are
                // mixed in each run. The letter follows the programme number, which lets a
                // description attached to the wrong programme be noticed in most cases.
                if (p % 3 == 0)
                    body += "<desc>" + QByteArray(descBytes, char('a' + p % 26)) + "</desc><category>新闻</category>";
                body += "</programme>\n";
            }
    return Doc(body);
}

// The listing files of a folder (the details file is none), by name.
QMap<QString, QByteArray> ListingFiles(const QString& folder) {
    QMap<QString, QByteArray> files;
    // Hidden files are listed too, so a leftover dot file in the folder would break a comparison
    // and not go unseen.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (name != QLatin1String(kDetailsFileName))
            files.insert(name, ReadBytes(folder + u'/' + name));
    return files;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test but fills the rows for the slot of the same name without that ending. A failed
// QVERIFY or QCOMPARE returns from the function it stands in, so whatever has to be put back must
// be put back before the check.
class TestXmltv : public QObject {
    Q_OBJECT

private slots:
    // Fixtures are real XMLTV: the standard's own validator accepts them, offline, against the DTD
    // that comes with it.
    void fixturesAreValidXmltv() {
        // The tool belongs to a package that need not be installed, so the test is skipped without
        // it.
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("tv_validate_file"));
        if (tool.isEmpty())
            QSKIP("tv_validate_file (xmltv-util) is not installed");
        QDirIterator it(QStringLiteral(TESTS_SOURCE_DIR "/listings/fixtures"), {QStringLiteral("*.xml")});
        int checked = 0;
        while (it.hasNext()) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XMLTV_SUPPLEMENT"), QStringLiteral("/usr/share/xmltv"));
            p.setProcessEnvironment(env);
            // The tool's error output is merged into its normal output so that the failure message
            // below can show what it complained about.
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(tool, {it.next()});
            QVERIFY(p.waitForFinished(120000));
            QVERIFY2(p.exitCode() == 0, qPrintable(it.filePath() + u'\n' + QString::fromUtf8(p.readAll())));
            ++checked;
        }
        // Guards against passing with nothing checked, as would happen if the folder were empty or
        // its path wrong.
        QVERIFY(checked > 0);
    }

    // The fixture passes tv_validate_file; its comments say what each programme shows.
    void fixtureWeekIsConvertedByTheRules() {
        // The expected lines also pin the sort order, the place of the 00:30 programme under its
        // own calendar day, and that two different titles at 20:00 on Wednesday are both kept. A
        // repeat has to match in more than its time to be dropped.
        const Converted c = Convert(Fixture(QStringLiteral("week.xml")));
        QVERIFY2(c.ok, qPrintable(c.error.message));
        QCOMPARE(c.files.keys(), (QStringList{QStringLiteral("Arts_Culture.txt"), QStringLiteral("新闻一台.txt")}));
        QCOMPARE(c.files.value(QStringLiteral("新闻一台.txt")),
                 Week({{0,
                        {QStringLiteral("00:30 午夜剧场"), QStringLiteral("19:00 新闻联播"),
                         QStringLiteral("19:30 天气预报"), QStringLiteral("20:00 焦点访谈"),
                         QStringLiteral("20:30 Evening Drama"), QStringLiteral("23:30 晚间新闻")}},
                       {1, {QStringLiteral("08:00 早间新闻")}},
                       {2, {QStringLiteral("20:00 足球之夜"), QStringLiteral("20:00 篮球公园")}},
                       {6, {QStringLiteral("23:30 周末电影")}}}));
        QCOMPARE(c.files.value(QStringLiteral("Arts_Culture.txt")),
                 Week({{3,
                        {QStringLiteral("08:00 Café & Snow ?"), QStringLiteral("09:00 Tom & Jerry <Classic>"),
                         QStringLiteral("10:00 周二档案")}}}));
        // The count covers the programmes that were kept: ten lines for 新闻一台 and three for
        // Arts_Culture. Programmes outside the week and the dropped duplicate are counted apart
        // and are not part of the 13.
        QCOMPARE(c.guide.programmesInWeek, 13);
        QCOMPARE(c.guide.programmesOutside, 2);
        QCOMPARE(c.guide.duplicates, 1);
        QCOMPARE(c.guide.malformed, 0);
    }

    // Written files are what the guide itself reads: found by the channel's name, day by day.
    void guideReadsTheWrittenWeek() {
        // Goes out through WriteListingFiles and back in through the guide's own functions, so the
        // bytes on disk, the file lookup and the splitting into days are checked against each
        // other and not just against this file's helpers.
        const Converted c = Convert(Fixture(QStringLiteral("week.xml")));
        QVERIFY(c.ok);
        QTemporaryDir dir;
        QString error;
        QVERIFY2(WriteListingFiles(c.guide, dir.path(), error), qPrintable(error));
        const QByteArray raw = ReadBytes(dir.path() + QStringLiteral("/新闻一台.txt"));
        // Compares undecoded bytes, which pins the code page and the CR LF line ends as they are
        // on disk.
        QVERIFY(raw.startsWith(cp936::Encode(QStringLiteral("08/01/14 星期一\r\n00:30 午夜剧场\r\n"))));
        QCOMPARE(GetTvFileName(dir.path(), QStringLiteral("新闻一台")), QStringLiteral("新闻一台.txt"));
        // Days are numbered from Monday as 0, so 2 is Wednesday. The day's heading comes back as
        // the first line, followed by its programmes.
        QCOMPARE(ViewTvList(dir.path(), QStringLiteral("新闻一台"), 2),
                 (QStringList{QStringLiteral("08/01/16 星期三"), QStringLiteral("20:00 足球之夜"),
                              QStringLiteral("20:00 篮球公园")}));
        // A weekday word in a title would have begun Tuesday's section on Thursday.
        QCOMPARE(ViewTvList(dir.path(), QStringLiteral("Arts"), 1), (QStringList{QStringLiteral("08/01/15 星期二")}));
    }

    void gzipGivesTheSameWeek() {
        const QByteArray xml = Fixture(QStringLiteral("week.xml"));
        const Converted plain = Convert(xml);
        const Converted packed = Convert(Gzip(xml));
        QVERIFY2(packed.ok, qPrintable(packed.error.message));
        QCOMPARE(packed.files, plain.files);
        // Two gzip members one after the other are one stream, as gzip itself reads them.
        const qsizetype half = xml.indexOf("  <programme start=\"20080116");
        const Converted members = Convert(Gzip(xml.left(half)) + Gzip(xml.mid(half)));
        QVERIFY2(members.ok, qPrintable(members.error.message));
        QCOMPARE(members.files, plain.files);
    }

    // What real guides send where the validating tool is strict, and the rules' corner cases.
    void lenientCases_data() {
        // The names column lists the files expected in code unit order, since it is compared with
        // the keys of a QMap. The file column picks the one whose lines are checked, and malformed
        // is the number of programmes expected to be skipped as unusable.
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("malformed");

        const QByteArray cctv = "<channel id=\"CCTV1\"><display-name>CCTV-1</display-name></channel>\n";
        QTest::newRow("programme before its channel, id without a domain, no stop")
            << Doc(Programme("CCTV1", "20080114080000 +0800", "朝闻天下") + cctv) << QByteArray("Asia/Shanghai")
            << QStringList{QStringLiteral("CCTV-1.txt")} << QStringLiteral("CCTV-1.txt")
            << Week({{0, {QStringLiteral("08:00 朝闻天下")}}}) << 0;
        QTest::newRow("channel without programmes")
            << Doc(cctv + "<channel id=\"q\"><display-name>静音台</display-name></channel>\n" +
                   Programme("CCTV1", "20080114080000 +0800", "x"))
            << QByteArray("Asia/Shanghai") << QStringList{QStringLiteral("CCTV-1.txt"), QStringLiteral("静音台.txt")}
            << QStringLiteral("静音台.txt") << Week({}) << 0;
        // The slash in the id cannot stand in a file name and becomes an underscore, while the dot
        // stays.
        QTest::newRow("programmes of an undescribed channel: named after the id")
            << Doc(cctv + Programme("cctv5.example/sport", "20080114080000 +0800", "体育"))
            << QByteArray("Asia/Shanghai")
            << QStringList{QStringLiteral("CCTV-1.txt"), QStringLiteral("cctv5.example_sport.txt")}
            << QStringLiteral("cctv5.example_sport.txt") << Week({{0, {QStringLiteral("08:00 体育")}}}) << 0;
        // Leading dots are dropped, so "..Hidden" gives Hidden.txt. "hidden" then clashes with it
        // when case is ignored and gets ~2. In the third name the backslash becomes an underscore,
        // the snowman, which code page 936 lacks, becomes a question mark, and the blank at the
        // end goes. The zone is UTC, so the start time without an offset is 08:00.
        QTest::newRow("two channels of one name, and names that are not file names")
            << Doc("<channel id=\"a\"><display-name>..Hidden</display-name></channel>\n"
                   "<channel id=\"b\"><display-name>hidden</display-name></channel>\n"
                   "<channel id=\"c\"><display-name>\\ ☃ </display-name></channel>\n" +
                   Programme("a", "20080114080000", "x"))
            << QByteArray("UTC")
            << QStringList{QStringLiteral("Hidden.txt"), QStringLiteral("_ ?.txt"), QStringLiteral("hidden~2.txt")}
            << QStringLiteral("Hidden.txt") << Week({{0, {QStringLiteral("08:00 x")}}}) << 0;
        // In the first programme the zh-Hans title wins although the English one comes first. In
        // the second the zh title is just a blank and does not count, so with no usable title in
        // the preferred language the first one that has text, "Sport", is taken.
        QTest::newRow("preferred language, else the first; empty ones passed over")
            << Doc(cctv +
                   "<programme start=\"20080114080000 +0800\" channel=\"CCTV1\"><title lang=\"en\">News</title>"
                   "<title lang=\"zh-Hans\">新闻</title></programme>\n"
                   "<programme start=\"20080114090000 +0800\" channel=\"CCTV1\"><title lang=\"zh\"> </title>"
                   "<title lang=\"en\">Sport</title><title lang=\"fr\">Le sport</title></programme>\n")
            << QByteArray("Asia/Shanghai") << QStringList{QStringLiteral("CCTV-1.txt")} << QStringLiteral("CCTV-1.txt")
            << Week({{0, {QStringLiteral("08:00 新闻"), QStringLiteral("09:00 Sport")}}}) << 0;
        // Six are refused: no start, a date without an hour, 32 January, an empty title, an empty
        // channel id, and an offset without its sign. A start that stops at the hour is accepted,
        // with 2008011408 read as 08:00. The refused programme without a channel id must not bring
        // a file of its own into being either.
        QTest::newRow("malformed programmes are skipped and counted")
            << Doc(cctv + "<programme channel=\"CCTV1\"><title>no start</title></programme>\n" +
                   Programme("CCTV1", "2008011408 +0800", "hour only") + Programme("CCTV1", "20080114", "date only") +
                   Programme("CCTV1", "20080132080000", "no such day") +
                   Programme("CCTV1", "20080114080000 +0800", "") +
                   Programme("", "20080114080000 +0800", "no channel") +
                   Programme("CCTV1", "20080114080000 0800", "offset without sign") +
                   Programme("CCTV1", "20080114090000 +0800", "kept"))
            << QByteArray("Asia/Shanghai") << QStringList{QStringLiteral("CCTV-1.txt")} << QStringLiteral("CCTV-1.txt")
            << Week({{0, {QStringLiteral("08:00 hour only"), QStringLiteral("09:00 kept")}}}) << 6;
        // Clocks go forward on Sunday 2008-03-09 at 02:00 in New York: 01:30 EST, then 03:30 EDT.
        QTest::newRow("a daylight-saving change inside the week")
            << Doc(cctv + Programme("CCTV1", "20080309063000 +0000", "before") +
                   Programme("CCTV1", "20080309073000 +0000", "after") +
                   Programme("CCTV1", "20080303050000 +0000", "monday"))
            << QByteArray("America/New_York") << QStringList{QStringLiteral("CCTV-1.txt")}
            << QStringLiteral("CCTV-1.txt")
            << QStringList{QStringLiteral("08/03/03 星期一"), QStringLiteral("00:00 monday"),
                           QStringLiteral("08/03/04 星期二"), QStringLiteral("08/03/05 星期三"),
                           QStringLiteral("08/03/06 星期四"), QStringLiteral("08/03/07 星期五"),
                           QStringLiteral("08/03/08 星期六"), QStringLiteral("08/03/09 星期日"),
                           QStringLiteral("01:30 before"),    QStringLiteral("03:30 after")}
            << 0;
        // The byte E9 is é in ISO-8859-1 but is not valid here as UTF-8, so the row passes only if
        // the declared encoding is used.
        QByteArray latin1 = Doc(cctv + Programme("CCTV1", "20080114080000 +0800", "Caf\xE9"),
                                R"(<?xml version="1.0" encoding="ISO-8859-1"?>)");
        QTest::newRow("declared ISO-8859-1")
            << latin1 << QByteArray("Asia/Shanghai") << QStringList{QStringLiteral("CCTV-1.txt")}
            << QStringLiteral("CCTV-1.txt") << Week({{0, {QStringLiteral("08:00 Café")}}}) << 0;
        // A two-byte character cut by the reader's 256 KiB pieces must come out whole.
        QByteArray gbkBody =
            cp936::Encode(QStringLiteral("<channel id=\"g\"><display-name>国标台</display-name></channel>\n"));
        // Markup and attributes are ASCII, which has the same bytes in GB2312, so just the text
        // with Chinese characters has to go through cp936::Encode.
        const QByteArray head = R"(<?xml version="1.0" encoding="GB2312"?>)"
                                "\n<tv>\n";
        const QByteArray title = cp936::Encode(QStringLiteral("新闻联播"));
        const QByteArray opening = "<programme start=\"20080114080000 +0800\" channel=\"g\"><title>";
        const qsizetype pad = 256 * 1024 - head.size() - gbkBody.size() - opening.size() - 1 - 9;
        gbkBody += "<!--" + QByteArray(pad, 'x') + "-->\n" + opening + title + "</title></programme>\n";
        QTest::newRow("declared GB2312, a character across two pieces")
            << QByteArray(head + gbkBody + "</tv>\n") << QByteArray("Asia/Shanghai")
            << QStringList{QStringLiteral("国标台.txt")} << QStringLiteral("国标台.txt")
            << Week({{0, {QStringLiteral("08:00 新闻联播")}}}) << 0;
    }
    // Calls ReadXmltv directly because Convert is tied to the week of kMonday and one of the rows
    // needs another.
    void lenientCases() {
        QFETCH(QByteArray, xml);
        QFETCH(QByteArray, zone);
        QFETCH(QStringList, names);
        QFETCH(QString, file);
        QFETCH(QStringList, lines);
        QFETCH(int, malformed);
        // The New York row needs the week in which the clocks change, which starts on 3 March. The
        // other rows use the common Monday.
        QDate monday = kMonday;
        if (zone == "America/New_York")
            monday = QDate(2008, 3, 3);
        QBuffer in;
        in.setData(xml);
        in.open(QIODevice::ReadOnly);
        ConvertOptions options;
        options.monday = monday;
        options.zone = QTimeZone(zone);
        WeekGuide guide;
        ConvertError error;
        QVERIFY2(ReadXmltv(in, options, guide, error), qPrintable(ErrorText(QStringLiteral("doc"), error)));
        QMap<QString, QStringList> files;
        for (int i = 0; i < guide.channels.size(); ++i)
            files.insert(guide.channels[i].fileName,
                         cp936::Decode(guide.ListingBytes(i)).split(QStringLiteral("\r\n")));
        QCOMPARE(files.keys(), names);
        QStringList got = files.value(file);
        // Takes the empty string after the final CR LF off the list as it checks it, which leaves
        // exactly the lines for the next comparison. The two checks must stay in this order.
        QCOMPARE(got.takeLast(), QString());  // every line ends in CR LF
        QCOMPARE(got, lines);
        QCOMPARE(guide.malformed, qint64(malformed));
    }

    void failures_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("line");

        const QByteArray channel = "<channel id=\"c\"><display-name>C</display-name></channel>\n";
        QTest::newRow("not well-formed")
            << Doc(channel + "<programme start=\"20080114080000\" channel=\"c\"><title>x</programme>")
            << QStringLiteral("tag mismatch") << 4;
        QTest::newRow("cut short") << Doc(channel).left(60) << QStringLiteral("Premature end of document") << 3;
        QTest::newRow("not XMLTV") << QByteArray("<html><body>404</body></html>")
                                   << QStringLiteral("root element is <html>") << 1;
        // A well-formed guide that has nothing for the week is a failure and not an empty week.
        // This is why tests about channel names add a programme to their documents.
        QTest::newRow("no programme this week") << Doc(channel + Programme("c", "20090114080000", "next year"))
                                                << QStringLiteral("no programme in the week of 2008-1-14") << 0;
        QTest::newRow("empty") << QByteArray() << QStringLiteral("no document") << 0;
        const QByteArray laughs =
            "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [\n<!ENTITY a "
            "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
            "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
            "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
            "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n"
            "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">\n<!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">\n]>\n"
            "<tv>" +
            channel + "<programme start=\"20080114080000\" channel=\"c\"><title>&i;</title></programme></tv>\n";
        QTest::newRow("billion laughs") << laughs << QStringLiteral("declares entities") << 12;
        // One short entity used a million times: no nesting, yet gigabytes of text.
        const QByteArray quadratic = "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [<!ENTITY a \"" + QByteArray(4000, 'a') +
                                     "\">]>\n<tv>" + channel +
                                     "<programme start=\"20080114080000\" channel=\"c\"><title>" +
                                     QByteArray("&a;").repeated(1000000) + "</title></programme></tv>\n";
        QTest::newRow("quadratic blow-up") << quadratic << QStringLiteral("declares entities") << 2;
        QTest::newRow("undeclared entity")
            << Doc(channel + Programme("c", "20080114080000", "&nbsp;x")) << QStringLiteral("not declared") << 4;
        QByteArray damaged = Gzip(Doc(channel + Programme("c", "20080114080000", "x")));
        // Flipping some bits of one byte in the middle hits the packed data between the gzip
        // header and the trailer. The expected message is kept to "gzip", as the test does not
        // depend on how the damage is noticed.
        damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
        QTest::newRow("damaged gzip") << damaged << QStringLiteral("gzip") << 0;
        const QByteArray whole = Gzip(Doc(channel + Programme("c", "20080114080000", "x")));
        // A gzip stream ends in an eight-byte trailer with checksum and length. Taking off 12
        // bytes removes the trailer and also the last four bytes of packed data.
        QTest::newRow("gzip cut short") << whole.left(whole.size() - 12) << QStringLiteral("gzip data is cut short")
                                        << 0;
    }
    // The clock starts after the row's data has been made, so the limit of 20 seconds is for the
    // conversion alone. It is generous for slow machines and still far below what expanding the
    // entities in full would need.
    void failures() {
        QFETCH(QByteArray, input);
        QFETCH(QString, message);
        QFETCH(int, line);
        QElapsedTimer timer;
        timer.start();
        const Converted c = Convert(input);
        QVERIFY(!c.ok);
        QVERIFY2(c.error.message.contains(message), qPrintable(c.error.message));
        QCOMPARE(c.error.line, qint64(line));
        QVERIFY2(timer.elapsed() < 20000, "a hostile document must fail quickly");
    }

    // Pieces parsed side by side give what one reading gives, errors and their places included.
    void piecesReadAsOneDocument_data() { failures_data(); }
    // Compares two ways of reading and not a result with a known answer, so a mistake made in both
    // would pass here; the fixed expectations are in the other tests. Message, line and column
    // must all match, which means that errors found in a piece are reported by their place in the
    // whole document.
    void piecesReadAsOneDocument() {
        QFETCH(QByteArray, input);
        // Besides the row's own document, the fixture is read whole and in several altered forms.
        // One has a closing tag that does not match, one a second element after the root, one has
        // lost its last 40 bytes. The one with a comment after the root is still well-formed.
        QList<QByteArray> documents = {input, Fixture(QStringLiteral("week.xml"))};
        // Broken late in the document, in the last piece, and after the root.
        documents << Fixture(QStringLiteral("week.xml"))
                         .replace("<title lang=\"zh\">周末电影", "<title lang=\"zh\">周末电影</x>")
                  << Fixture(QStringLiteral("week.xml")).replace("</tv>", "</tv><more/>")
                  << Fixture(QStringLiteral("week.xml")).replace("</tv>", "</tv>\n<!-- fine -->\n")
                  << Fixture(QStringLiteral("week.xml")).chopped(40);
        for (const QByteArray& doc : documents) {
            // A batch size of 0 reads the document in one go and gives the reference. The sizes
            // below go from a single byte to 1000, so the cuts fall at many different places in
            // the same document.
            const Converted whole = Convert(doc, "Asia/Shanghai", qint64(1) << 30, 0);
            for (const qsizetype batch : {qsizetype(1), qsizetype(97), qsizetype(1000)}) {
                const Converted pieces = Convert(doc, "Asia/Shanghai", qint64(1) << 30, batch);
                QCOMPARE(pieces.ok, whole.ok);
                QCOMPARE(pieces.error.message, whole.error.message);
                QCOMPARE(pieces.error.line, whole.error.line);
                QCOMPARE(pieces.error.column, whole.error.column);
                QCOMPARE(pieces.files, whole.files);
                QCOMPARE(pieces.guide.programmesInWeek, whole.guide.programmesInWeek);
                QCOMPARE(pieces.guide.duplicates, whole.guide.duplicates);
            }
        }
    }

    // Inflated bytes are capped as they come: a small cap here, the real 1 GiB in the long run.
    void inflationBombStops() {
        // The variable switches to the full-size run. Without it the cap is 8 MiB, which keeps the
        // ordinary run short.
        const bool longRun = qEnvironmentVariableIntValue("TARVOSS_FAULT_LONG") != 0;
        const qint64 cap = longRun ? qint64(1) << 30 : qint64(8) << 20;
        // Valid XML all the way (empty elements), so only the cap can stop it.
        QByteArray gz;
        {
            z_stream z{};
            // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of
            // its own wrapper, so the reader takes the result for a gzip file.
            deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
            const QByteArray start = "<?xml version=\"1.0\"?>\n<tv>";
            // Four bytes repeated 262144 times make exactly 1 MiB, so the loop below adds one MiB
            // per round.
            const QByteArray filler = QByteArray("<x/>").repeated(1 << 18);
            QByteArray out(1 << 20, Qt::Uninitialized);
            // Feeds one block to the compressor and collects what comes out. A full output buffer
            // means there may be more waiting, so it repeats until deflate leaves room in the
            // buffer. The z_stream carries over between calls, which makes the blocks one
            // continuous stream.
            const auto put = [&](const QByteArray& in, int flush) {
                // The cast is there because zlib declares its input pointer without const; deflate
                // reads the block and does not write to it.
                z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
                z.avail_in = uInt(in.size());
                do {
                    z.next_out = reinterpret_cast<Bytef*>(out.data());
                    z.avail_out = uInt(out.size());
                    deflate(&z, flush);
                    gz.append(out.constData(), out.size() - qsizetype(z.avail_out));
                } while (z.avail_out == 0);
            };
            put(start, Z_NO_FLUSH);
            // Two rounds more than the cap holds: for 8 MiB this is 10 rounds and so 10 MiB of
            // text, for 1 GiB it is 1026. The stream therefore passes the cap well before its end.
            for (qint64 n = 0; n < cap / filler.size() + 2; ++n)
                put(filler, Z_NO_FLUSH);
            // Z_FINISH writes the last block and the trailer. With this the file is complete, and
            // being cut short cannot be the reason for the refusal.
            put("</tv>", Z_FINISH);
            deflateEnd(&z);
        }
        // Checks that the input really is small for what it inflates to. At a cap of 8 MiB it must
        // stay below 83886 bytes.
        QVERIFY(gz.size() < cap / 100);
        const Converted c = Convert(gz, "UTC", cap);
        QVERIFY(!c.ok);
        QVERIFY2(c.error.message.contains(QStringLiteral("inflates to more than")), qPrintable(c.error.message));
    }

    // One endless comment, text or tag: refused at a bounded size (a small bound here), read in one
    // piece or in many.
    void endlessItemIsRefused() {
        // The four openings put the long run of letters into a comment, an element's text, text
        // directly inside <tv>, and an attribute value. Each is 3 MiB against a limit of 1 MiB.
        for (const QByteArray& open :
             {QByteArray("<!--"), QByteArray("<title>"), QByteArray(" "), QByteArray("<p a=\"")}) {
            const QByteArray doc = "<?xml version=\"1.0\"?>\n<tv>" + open + QByteArray(3 << 20, 'x') + "</tv>";
            for (const qsizetype batch : {qsizetype(0), qsizetype(1) << 20}) {
                const Converted c = Convert(Gzip(doc), "UTC", qint64(1) << 30, batch, 1 << 20);
                QVERIFY(!c.ok);
                // The message must be the one about size. Some of these documents are also
                // unfinished XML, and a reader that went on to the end would report that instead.
                QVERIFY2(c.error.message.contains(QStringLiteral("larger than 1048576 bytes")),
                         qPrintable(c.error.message));
            }
        }
    }

    // Into the week folder as the extraction does it: all of the new week or the old one untouched.
    void installSwapsTheWeekInOrLeavesItAlone() {
        ProgramDir dir;
        const QString week = dir.week(QStringLiteral("2008-1-14"));
        // One old file has the name of a channel in the new guide and the other does not. This
        // tells apart replacing a file, keeping one the guide does not mention, and leaving both
        // alone after a failure.
        QVERIFY(dir.WriteListing(QStringLiteral("2008-1-14"), QStringLiteral("新闻一台.txt"), {QStringLiteral("old")}));
        QVERIFY(dir.WriteListing(QStringLiteral("2008-1-14"), QStringLiteral("other.txt"), {QStringLiteral("kept")}));
        const auto install = [&](const QByteArray& xml) {
            QBuffer in;
            in.setData(xml);
            in.open(QIODevice::ReadOnly);
            ConvertOptions options;  // the week comes from the folder's name
            options.zone = QTimeZone("Asia/Shanghai");
            ConvertError error;
            int errorNumber = 0;
            return InstallXmltvWeek(in, week, options, error, errorNumber);
        };
        // The channel is complete before the XML breaks off, so the reader has already seen a name
        // that matches an old file. The old text must still be there afterwards.
        QCOMPARE(install(Doc("<channel id=\"c\"><display-name>新闻一台</display-name></channel><bad")),
                 InstallResult::BadGuide);
        QCOMPARE(ReadGbk(week + QStringLiteral("/新闻一台.txt")), QStringLiteral("old\r\n"));
        // The staging folder is made beside the week folder under a name that starts with a dot,
        // so the listing includes hidden entries. Just the week itself may be left, after a
        // failure as well as after a success.
        QCOMPARE(QDir(dir.path() + QStringLiteral("/kvet"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("2008-1-14")});

        QCOMPARE(install(Fixture(QStringLiteral("week.xml"))), InstallResult::Ok);
        QVERIFY(ReadGbk(week + QStringLiteral("/新闻一台.txt"))
                    .startsWith(QStringLiteral("08/01/14 星期一\r\n00:30 午夜剧场\r\n")));
        // The swap keeps files of the old week that the new guide has no channel for.
        QCOMPARE(ReadGbk(week + QStringLiteral("/other.txt")), QStringLiteral("kept\r\n"));
        QVERIFY(QFile::exists(week + QStringLiteral("/Arts_Culture.txt")));
        QCOMPARE(QDir(dir.path() + QStringLiteral("/kvet"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("2008-1-14")});
    }

    // Every channel's file is found by the name config.ini lists it by, with the guide's rule, also
    // where names begin other names, hold a comma, or are shared by many channels.
    void namesLookUpTheirOwnFile_data() {
        // The files and listed columns follow the order of the channels in the document, unlike
        // the sorted names in lenientCases. A channel's listed name is what config.ini shows and
        // what the lookup starts from.
        QTest::addColumn<QByteArrayList>("names");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("listed");
        // "CCTV-5" is also part of "CCTV-5+.txt", and "2" is part of "12.txt", so these pairs come
        // out right only if the exact name is tried first. The lower-case "cctv-" is missing from
        // the file names but stays in the listed ones.
        QTest::newRow("names that begin others")
            << QByteArrayList{"CCTV-5", "CCTV-5+", "BBC One", "BBC One HD", "cctv-2", "cctv-12"}
            << QStringList{QStringLiteral("CCTV-5.txt"),  QStringLiteral("CCTV-5+.txt"),
                           QStringLiteral("BBC One.txt"), QStringLiteral("BBC One HD.txt"),
                           QStringLiteral("2.txt"),       QStringLiteral("12.txt")}
            << QStringList{QStringLiteral("CCTV-5"),     QStringLiteral("CCTV-5+"), QStringLiteral("BBC One"),
                           QStringLiteral("BBC One HD"), QStringLiteral("cctv-2"),  QStringLiteral("cctv-12")};
        // The comma becomes a full-width one in both names, because a plain comma separates the
        // fields of a channel's line in config.ini and would cut the name off after "News".
        QTest::newRow("a comma, and the name before it")
            << QByteArrayList{"News, Weather", "News"}
            << QStringList{QStringLiteral("News， Weather.txt"), QStringLiteral("News.txt")}
            << QStringList{QStringLiteral("News， Weather"), QStringLiteral("News")};
        // Names are compared without regard to case and given out in order. "x" clashes with "X"
        // and becomes x~2, so the channel really called "X~2" finds that taken and becomes X~2~2.
        // The second "X" finds ~2 taken as well and goes on to X~3. "cctv-2" takes 2.txt, which
        // leaves 2~2 for the channel called "2", and that name is also the one listed.
        QTest::newRow("one name, also as a number's own name")
            << QByteArrayList{"X", "x", "X~2", "X", "cctv-2", "2"}
            << QStringList{QStringLiteral("X.txt"),   QStringLiteral("x~2.txt"), QStringLiteral("X~2~2.txt"),
                           QStringLiteral("X~3.txt"), QStringLiteral("2.txt"),   QStringLiteral("2~2.txt")}
            << QStringList{QStringLiteral("X"),   QStringLiteral("x~2"),    QStringLiteral("X~2~2"),
                           QStringLiteral("X~3"), QStringLiteral("cctv-2"), QStringLiteral("2~2")};
    }
    void namesLookUpTheirOwnFile() {
        QFETCH(QByteArrayList, names);
        QFETCH(QStringList, files);
        QFETCH(QStringList, listed);
        QByteArray body;
        for (int i = 0; i < names.size(); ++i)
            body += Channel("c" + QByteArray::number(i), names[i]);
        // The single programme is needed because a guide with none in the week is refused. The
        // other channels have no programmes and still get their files.
        const Converted c = Convert(Doc(body + Programme("c0", "20080114080000 +0800", "x")));
        QVERIFY2(c.ok, qPrintable(c.error.message));
        QStringList gotFiles, gotListed;
        for (const WeekChannel& ch : c.guide.channels)
            gotFiles << ch.fileName, gotListed << ch.listedName;
        QCOMPARE(gotFiles, files);
        QCOMPARE(gotListed, listed);
        for (int i = 0; i < files.size(); ++i)
            QCOMPARE(LookUp(files, listed[i]), files[i]);

        // config.ini gets exactly these names, each read back whole by the guide's reading.
        QTemporaryDir dir;
        const QString config = dir.path() + QStringLiteral("/config.ini");
        // The file starts with one group that holds no channels, so the new ones are expected
        // under the keys 0, 1, 2 and so on, in the order of the guide.
        QVERIFY(WriteGbk(config, QStringLiteral("[1]\r\nnum=0\r\n")));
        weekpack::ChannelsAdded added;
        QString error;
        QVERIFY2(weekpack::AddGuideChannels(c.guide, config, QStringLiteral("XMLTV"), added, error), qPrintable(error));
        QCOMPARE(added.added, int(files.size()));
        // The second comma-separated field of each line is the channel's name. A plain comma left
        // in a name would move the fields and make this comparison fail.
        for (int i = 0; i < listed.size(); ++i)
            QCOMPARE(ReadSetting(QStringLiteral("1"), QString::number(i), QString(), config).section(u',', 1, 1),
                     listed[i]);
    }

    // Twenty thousand channels of one name: each its own file, named in one pass.
    void manyChannelsOfOneName() {
        QByteArray body;
        for (int i = 0; i < 20000; ++i)
            body += Channel("c" + QByteArray::number(i), "X");
        const Converted c = Convert(Doc(body + Programme("c0", "20080114080000 +0800", "x")));
        QVERIFY(c.ok);
        QSet<QString> files;
        // Names are put into the set in lower case, so two files that differ only in case would
        // count as one and the size would fall short of 20000.
        for (const WeekChannel& ch : c.guide.channels)
            files.insert(ch.fileName.toLower());
        QCOMPARE(files.size(), 20000);
        // The first channel keeps the plain name and the second gets ~2, so the last of 20000 must
        // be ~20000, with no number left out on the way.
        QCOMPARE(c.guide.channels.last().fileName, QStringLiteral("X~20000.txt"));
    }

    // Encodings: each decoded as declared (or marked), read in one go and in pieces alike.
    void encodings_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("line");
        // The euro sign has different bytes in the encodings used here: E2 82 AC in UTF-8, 80 in
        // windows-1252, A2 E3 in GB18030 and AC 20 in UTF-16LE. A mix-up between them shows in the
        // title.
        const QString title = QStringLiteral("电影 €5 OK");
        // Builds the document as text first, with the encoding's name in the declaration. The
        // bytes are made afterwards, so the declared name and the real encoding can be chosen
        // apart, as the UTF-16 rows do.
        const auto doc = [](const QString& declared, const QString& t) {
            return QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n<tv>\n").arg(declared) +
                   QString::fromUtf8(Channel("c", "C")) +
                   QString::fromUtf8(Programme("c", "20080114080000 +0800", t.toUtf8())) + QStringLiteral("</tv>\n");
        };
        // Uses the iconv program so that the input comes from an encoder other than the code under
        // test. It has to be on the path: without it the result is empty and the row fails.
        const auto encoded = [](const char* codec, const QString& text) {
            QProcess iconv;
            iconv.start(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"),
                                                  QString::fromLatin1(codec)});
            iconv.write(text.toUtf8());
            // Closing the channel tells iconv that its input has ended; it would otherwise wait
            // for more and the call below would run into its time limit.
            iconv.closeWriteChannel();
            iconv.waitForFinished();
            return iconv.readAllStandardOutput();
        };
        QTest::newRow("GB18030") << encoded("GB18030", doc(QStringLiteral("GB18030"), title))
                                 << QStringLiteral("08:00 电影 €5 OK");
        QTest::newRow("GB18030, a four-byte character")
            << encoded("GB18030", doc(QStringLiteral("GB18030"), QStringLiteral("新闻 ① ㈠ 乛 OK")))
            << QStringLiteral("08:00 新闻 ① ㈠ 乛 OK");
        // The UTF-16LE codec writes no byte order mark, so the mark FF FE is put in front by hand.
        // The next row leaves it out and uses the other byte order, where the order has to be told
        // from the first bytes.
        QByteArray utf16 = QByteArray("\xFF\xFE") + encoded("UTF-16LE", doc(QStringLiteral("UTF-16"), title));
        QTest::newRow("UTF-16 with its mark") << utf16 << QStringLiteral("08:00 电影 €5 OK");
        QTest::newRow("UTF-16BE without a mark")
            << encoded("UTF-16BE", doc(QStringLiteral("UTF-16"), title)) << QStringLiteral("08:00 电影 €5 OK");
        // This encoding has no Chinese characters, so the row has a title of its own, with the
        // euro sign and é.
        QTest::newRow("windows-1252") << encoded("WINDOWS-1252",
                                                 doc(QStringLiteral("windows-1252"), QStringLiteral("Café € OK")))
                                      << QStringLiteral("08:00 Café € OK");
        QTest::newRow("UTF-8 with its mark")
            << QByteArray("\xEF\xBB\xBF" + doc(QStringLiteral("UTF-8"), title).toUtf8())
            << QStringLiteral("08:00 电影 €5 OK");
    }
    void encodings() {
        QFETCH(QByteArray, xml);
        QFETCH(QString, line);
        // Reads in one go, with the smallest batch, and with one that holds the whole document.
        // Each is compared with the fixed line and not with the other readings.
        for (const qsizetype batch : {qsizetype(0), qsizetype(1), qsizetype(1) << 20}) {
            const Converted c = Convert(xml, "Asia/Shanghai", qint64(1) << 30, batch);
            QVERIFY2(c.ok, qPrintable(ErrorText(QStringLiteral("guide"), c.error)));
            QCOMPARE(c.files.value(QStringLiteral("C.txt")), Week({{0, {line}}}));
        }
    }

    // Bytes that are not text in the guide's encoding fail the guide, in one go and in pieces, at the
    // same place; also behind a DOCTYPE whose comment holds "] >".
    void wrongEncodingFailsAlike_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("line");
        // The byte E9 opens a three-byte character in UTF-8, but the "<" that follows cannot
        // continue it. The text is therefore invalid at that spot, on the programme's line.
        const QByteArray body = Channel("c", "C") + Programme("c", "20080114080000 +0800", "Caf\xE9");
        QTest::newRow("Latin-1 bytes in UTF-8") << Doc(body) << QStringLiteral("incorrectly encoded") << 4;
        QTest::newRow("the same behind a DOCTYPE with a comment")
            << Doc(body, "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [ <!-- ] > --> ]>")
            << QStringLiteral("incorrectly encoded") << 5;
        // The first 160 bytes end right after the two characters of the title: 44 for the opening
        // lines, 57 for the channel, 53 up to the text and 6 for the text. The added E6 is the
        // first byte of a three-byte character whose other two are missing.
        QTest::newRow("cut inside a character")
            << QByteArray(Doc(Channel("c", "C") + Programme("c", "20080114080000", "新闻")).left(160) + "\xE6")
            << QStringLiteral("incorrectly encoded") << 4;
        // The refusal concerns the declaration and not a place in the text, so the line is 0,
        // although the body also holds a byte that would be wrong in UTF-8.
        QTest::newRow("an encoding nobody knows")
            << Doc(body, "<?xml version=\"1.0\" encoding=\"x-none\"?>") << QStringLiteral("not supported") << 0;
        // In GB18030 a second byte from 30 to 39 marks a four-byte character, so 81 30 is the
        // first half of one and the document ends in the middle of it.
        QTest::newRow("GB18030 cut inside a four-byte character")
            << QByteArray("<?xml version=\"1.0\" encoding=\"GB18030\"?>\n<tv>\x81\x30")
            << QStringLiteral("incorrectly encoded") << 2;
    }
    void wrongEncodingFailsAlike() {
        QFETCH(QByteArray, xml);
        QFETCH(QString, message);
        QFETCH(int, line);
        // The whole reading is checked against the row's message and line first, and then serves
        // as the reference for the readings in pieces, where the column must match too.
        const Converted whole = Convert(xml, "Asia/Shanghai", qint64(1) << 30, 0);
        QVERIFY(!whole.ok);
        QVERIFY2(whole.error.message.contains(message), qPrintable(whole.error.message));
        QCOMPARE(whole.error.line, qint64(line));
        for (const qsizetype batch : {qsizetype(1), qsizetype(1) << 20}) {
            const Converted pieces = Convert(xml, "Asia/Shanghai", qint64(1) << 30, batch);
            QCOMPARE(pieces.ok, false);
            QCOMPARE(pieces.error.message, whole.error.message);
            QCOMPARE(pieces.error.line, whole.error.line);
            QCOMPARE(pieces.error.column, whole.error.column);
        }
    }

    // Goose Bay set its clocks back from Sunday 00:01 to Saturday 23:01 on 2008-11-02: the hour
    // after midnight is listed again on Saturday, and nothing is lost.
    void clockSetBackAcrossMidnight() {
        // Before the change local time is three hours behind UTC and afterwards four. So 03:00 is
        // 00:00 on Sunday, 03:30 is 23:30 on Saturday, and 05:00 is 01:00 on Sunday. The second
        // programme is later than the first in time but belongs to the day before it.
        const QByteArray body = Channel("c", "C") + Programme("c", "20081102030000 +0000", "midnight") +
                                Programme("c", "20081102033000 +0000", "again saturday") +
                                Programme("c", "20081102050000 +0000", "sunday one");
        QBuffer in;
        const QByteArray xml = Doc(body);
        in.setData(xml);
        in.open(QIODevice::ReadOnly);
        ConvertOptions options;
        options.monday = QDate(2008, 10, 27);
        options.zone = QTimeZone("America/Goose_Bay");
        WeekGuide guide;
        ConvertError error;
        QVERIFY(ReadXmltv(in, options, guide, error));
        QCOMPARE(guide.programmesInWeek, 3);
        const QStringList lines = cp936::Decode(guide.ListingBytes(0)).split(QStringLiteral("\r\n"));
        // Monday to Friday have no programmes, so the first five lines are their headings and
        // Saturday's is at index 5. The days are in calendar order even though the broadcasts were
        // not.
        QCOMPARE(lines.mid(5, 5),
                 (QStringList{QStringLiteral("08/11/01 星期六"), QStringLiteral("23:30 again saturday"),
                              QStringLiteral("08/11/02 星期日"), QStringLiteral("00:00 midnight"),
                              QStringLiteral("01:00 sunday one")}));
    }

    // TZ as the C library takes it: a zone name, or a zone file's path with or without ":".
    void zoneFromTz_data() {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("name") << QByteArray("Asia/Tokyo") << QByteArray("Asia/Tokyo");
        QTest::newRow(":name") << QByteArray(":Asia/Tokyo") << QByteArray("Asia/Tokyo");
        QTest::newRow("path") << QByteArray("/usr/share/zoneinfo/Asia/Tokyo") << QByteArray("Asia/Tokyo");
        QTest::newRow(":path") << QByteArray(":/usr/share/zoneinfo/America/New_York") << QByteArray("America/New_York");
        QTest::newRow("posix folder") << QByteArray("/usr/share/zoneinfo/posix/Europe/Paris")
                                      << QByteArray("Europe/Paris");
    }
    void zoneFromTz() {
        QFETCH(QByteArray, tz);
        QFETCH(QByteArray, zone);
        // The path rows need real zone files. Skipping here, before TZ is changed, leaves nothing
        // to put back.
        if (!QFile::exists(QStringLiteral("/usr/share/zoneinfo/Asia/Tokyo")))
            QSKIP("no zone files in /usr/share/zoneinfo");
        const QByteArray saved = qgetenv("TZ");
        // qgetenv gives an empty array both for an unset variable and for an empty one, so whether
        // it was set has to be remembered apart from its value.
        const bool had = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", tz);
        const QTimeZone got = MachineZone();
        // TZ is restored before the comparison, because a failing QCOMPARE returns at once and the
        // later tests would then run in the wrong zone.
        if (had)
            qputenv("TZ", saved);
        else
            qunsetenv("TZ");
        QCOMPARE(got.id(), zone);
    }

    // The details file: every detail the fixture carries, in the rows the guide's readers expect;
    // the listing files are the same bytes as without it.
    void detailsStoreHoldsEveryDetail() {
        ProgramDir dir;
        const QString week = dir.week(QStringLiteral("2008-1-14"));
        // The week folder is made first, so the installation here replaces an existing, empty
        // week.
        QVERIFY(QDir().mkpath(week));
        QBuffer in;
        in.setData(Fixture(QStringLiteral("details.xml")));
        in.open(QIODevice::ReadOnly);
        ConvertOptions options;
        options.zone = QTimeZone("Asia/Shanghai");
        ConvertError error;
        int errorNumber = 0;
        WeekGuide guide;
        QCOMPARE(InstallXmltvWeek(in, week, options, error, errorNumber, {}, &guide), InstallResult::Ok);
        const QString store = week + u'/' + QLatin1String(kDetailsFileName);
        QCOMPARE(Rows(store, QStringLiteral("SELECT key, value FROM meta")),
                 QStringList{QStringLiteral("week|2008-1-14")});
        // The file column holds the name without ".txt". The dash stands for NULL, which is what a
        // channel without an icon has.
        QCOMPARE(
            Rows(store, QStringLiteral("SELECT file, id, name, icon FROM channel ORDER BY file")),
            (QStringList{QStringLiteral("Plain|plain.example.com|Plain|-"),
                         QStringLiteral("电影频道|movies.example.com|电影频道|http://img.example.com/movies.png")}));
        // SELECT * also pins the number and order of the columns. A programme with several
        // descriptions or categories has them joined by line ends in one column. The episode
        // 1.4.0/1 counts from zero, so it is season 2, episode 5, stored beside S02E05. The film
        // in the first row ends after the week is over but belongs to it by its start, and a
        // programme without a known stop has NULL there.
        QCOMPARE(Rows(store, QStringLiteral("SELECT * FROM programme ORDER BY file, day, start")),
                 (QStringList{QStringLiteral("Plain|6|23:30|2008-01-21 00:30|周末电影|-|-|-|-|-|-|-|0|0|0|-"),
                              QStringLiteral(
                                  "电影频道|0|20:00|2008-01-14 22:05|漫漫长夜|第二部|一部\n关于夜晚的电影。|电影\n剧情|"
                                  "1.4.0/1|S02E05|PG-13|4/5|1|1|1|http://img.example.com/night.jpg"),
                              QStringLiteral("电影频道|0|22:05|2008-01-15 01:00|夜间新闻|-|-|新闻|-|-|-|-|0|0|0|-"),
                              QStringLiteral("电影频道|1|01:00|-|周二档案|-|-|-|-|-|-|-|0|0|0|-")}));
        QCOMPARE(Rows(store,
                      QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'programme_at'")),
                 QStringList{QStringLiteral("programme_at")});
        // Nothing but the week's files: no journal beside the store.
        QCOMPARE(QDir(week).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QLatin1String(kDetailsFileName), QStringLiteral("Plain.txt"),
                              QStringLiteral("电影频道.txt")}));

        // The same fixture is converted without a store and written by WriteListingFiles, then
        // compared byte for byte with the installed week.
        const Converted inMemory = Convert(Fixture(QStringLiteral("details.xml")));
        QVERIFY(inMemory.ok);
        QTemporaryDir bare;
        QString writeError;
        QVERIFY(WriteListingFiles(inMemory.guide, bare.path(), writeError));
        QCOMPARE(ListingFiles(week), ListingFiles(bare.path()));
        QCOMPARE(
            ReadGbk(week + QStringLiteral("/电影频道.txt")),
            QStringLiteral(
                "08/01/14 星期一\r\n20:00 漫漫长夜\r\n22:05 夜间新闻\r\n08/01/15 星期二\r\n01:00 周二档案\r\n"
                "08/01/16 星期三\r\n08/01/17 星期四\r\n08/01/18 星期五\r\n08/01/19 星期六\r\n08/01/20 星期日\r\n"));
    }

    // The store is in the staging folder before the swap and goes in with the week: a swap that
    // fails leaves the old week with its own details.
    void detailsGoInWithTheWeek() {
        ProgramDir dir;
        const QString week = dir.week(QStringLiteral("2008-1-14"));
        // Just the parent folder is made, so the first installation also covers a week that does
        // not exist yet.
        QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/kvet")));
        // Installs a guide and returns the names of the files that were in the staging folder at
        // the moment of the swap. With swap set to false it acts as a commit that fails.
        const auto install = [&](const QByteArray& xml, bool swap) {
            QBuffer in;
            in.setData(xml);
            in.open(QIODevice::ReadOnly);
            ConvertOptions options;
            options.zone = QTimeZone("Asia/Shanghai");
            ConvertError error;
            int errorNumber = 0;
            QStringList staged;
            // The installer calls this once the new week is ready and before it is in place. The
            // staging folder has to be read before swapIn runs, as it is gone from there
            // afterwards. Returning false without calling swapIn makes the installation fail with
            // the old week still in its place.
            const auto commit = [&](const std::function<bool()>& swapIn) {
                const QString staging = QFileInfo(week).absolutePath();
                for (const QString& name : QDir(staging).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
                    if (name.startsWith(u'.'))
                        staged = QDir(staging + u'/' + name).entryList(QDir::Files | QDir::Hidden);
                return swap && swapIn();
            };
            InstallXmltvWeek(in, week, options, error, errorNumber, commit);
            return staged;
        };
        const QByteArray first = Doc(Channel("c", "C") + Programme("c", "20080114080000 +0800", "first"));
        const QByteArray second = Doc(Channel("c", "C") + Programme("c", "20080114080000 +0800", "second"));
        QCOMPARE(install(first, true), (QStringList{QLatin1String(kDetailsFileName), QStringLiteral("C.txt")}));
        const QString store = week + u'/' + QLatin1String(kDetailsFileName);
        QCOMPARE(Rows(store, QStringLiteral("SELECT title FROM programme")), QStringList{QStringLiteral("first")});
        // The return value is of no interest here; what counts is that both the store and the
        // listing file still hold "first".
        install(second, false);
        QCOMPARE(Rows(store, QStringLiteral("SELECT title FROM programme")), QStringList{QStringLiteral("first")});
        QVERIFY(ReadGbk(week + QStringLiteral("/C.txt")).contains(QStringLiteral("08:00 first")));
    }

    // kill -9 at any instant of `weekpack --into`: the week's listing files and its details are
    // from the same guide, the old one or the new one, and the next run leaves no staging behind.
    void killedUpdateKeepsWeekAndDetailsTogether() {
        // The folder of the built programs comes from the environment. Without the variable the
        // path is "/weekpack", which normally does not exist, so the test is skipped.
        const QString weekpack = qEnvironmentVariable("TARVOSS_BIN") + QStringLiteral("/weekpack");
        if (!QFile::exists(weekpack))
            QSKIP("weekpack is not built");
        ProgramDir dir;
        const QString week = dir.week(QStringLiteral("2008-1-14"));
        QList<QString> guides;
        // The two guides have the same channels and times and differ in their titles, so any
        // listing file or store row tells which guide it came from.
        for (const char* title : {"alpha", "beta"}) {
            QByteArray body;
            // Enough programmes and descriptions to pass weekpack's spill budget several times.
            for (int c = 0; c < 300; ++c) {
                body += Channel("c" + QByteArray::number(c), "频道" + QByteArray::number(c));
                // Each programme gets a slot of its own inside the week: programme 39 is on day 14
                // + 5 = 19 at hour 10 + 4 = 14. Days and hours have two digits throughout, so no
                // padding is needed. At 2000 bytes each, 300 channels with 40 programmes make 24
                // MB of descriptions.
                for (int p = 0; p < 40; ++p)
                    body += "<programme start=\"200801" + QByteArray::number(14 + p / 7) +
                            QByteArray::number(10 + p % 7) + "0000 +0800\" channel=\"c" + QByteArray::number(c) +
                            "\"><title>" + title + "</title><desc>" + QByteArray(2000, 'd') + "</desc></programme>\n";
            }
            const QString path = dir.path() + QStringLiteral("/%1.xml").arg(QLatin1String(title));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(Doc(body)) > 0);
            guides << path;
        }
        QTemporaryDir spillFolder;  // where weekpack spills: left empty however it ends
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), spillFolder.path());
        // Runs weekpack once. A negative delay lets it finish, otherwise it is killed after that
        // many microseconds. The result says that the process started and ended, not that it
        // succeeded, since a killed run counts as ended too; weekFrom decides what it achieved.
        const auto run = [&](const QString& guide, qint64 killAfterUs) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(weekpack, {guide, QStringLiteral("--into"), dir.path(), QStringLiteral("--week"),
                               QStringLiteral("2008-1-14"), QStringLiteral("--tz"), QStringLiteral("Asia/Shanghai")});
            if (!p.waitForStarted(10000))
                return false;
            if (killAfterUs >= 0) {
                QThread::usleep(quint64(killAfterUs));
                // The process id is checked because kill with 0 would signal the whole process
                // group, and that includes this test.
                if (p.state() == QProcess::Running && p.processId() > 0)
                    ::kill(pid_t(p.processId()), SIGKILL);
            }
            return p.waitForFinished(60000);
        };
        // Which guide the week is from, by its listing files and by its details; "" for none.
        const auto weekFrom = [&] {
            QString listings;
            const QMap<QString, QByteArray> files = ListingFiles(week);
            for (const QByteArray& bytes : files) {
                // The titles are ASCII and have the same bytes in code page 936, so the files can
                // be searched without decoding them.
                const QString from = bytes.contains("alpha") ? QStringLiteral("alpha") : QStringLiteral("beta");
                if (!listings.isEmpty() && listings != from)
                    return QStringLiteral("mixed listings");
                listings = from;
            }
            const QStringList titles = Rows(week + u'/' + QLatin1String(kDetailsFileName),
                                            QStringLiteral("SELECT DISTINCT title FROM programme"));
            // DISTINCT gives one row if the store is from one guide. A store from both, from the
            // other guide or that cannot be opened differs from the one expected name and is
            // described in the result.
            if (titles != QStringList{listings})
                return QStringLiteral("listings of %1, details %2").arg(listings, titles.join(u','));
            return files.size() == 300 ? listings : QStringLiteral("%1 files").arg(files.size());
        };
        QElapsedTimer clock;
        clock.start();
        QVERIFY(run(guides[0], -1));
        // The length of one whole run in microseconds, taken as at least 20 ms so that the kill
        // points stay apart on a fast machine.
        const qint64 span = std::max<qint64>(clock.elapsed(), 20) * 1000;
        // Two more whole runs show that a finished run does change the week, in both directions.
        // Without this, the loop below could pass with a program that changes nothing.
        QVERIFY(run(guides[1], -1));
        QCOMPARE(weekFrom(), QStringLiteral("beta"));
        QVERIFY(run(guides[0], -1));
        QCOMPARE(weekFrom(), QStringLiteral("alpha"));
        QString expectedOld = QStringLiteral("alpha");
        int changed = 0;
        // Kill points spread over a whole run's time and as long again (a killed run starts slower).
        for (int k = 0; k < 12; ++k) {
            // The guides take turns whatever the last run achieved, starting with beta because the
            // week holds alpha. After a run that was killed too early, the next one may install
            // the guide that is already there, and then the result is the same either way.
            const QString& next = guides[(k + 1) % 2];
            // The delay grows by a sixth of a run each time. With a run of 600 ms the kills come
            // after 0, 100, 200 and up to 1100 ms.
            QVERIFY(run(next, span * k / 6));
            const QString got = weekFrom();
            const QString nextName = QFileInfo(next).baseName();
            QVERIFY2(got == expectedOld || got == nextName,
                     qPrintable(QStringLiteral("kill point %1: %2").arg(k).arg(got)));
            changed += got != expectedOld;
            // SIGKILL gives a process no chance to tidy up, so this holds only if the spill files
            // have no name in the folder while they are in use.
            QCOMPARE(QDir(spillFolder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());
            // What is there now is the old week for the next round, whether or not this run got as
            // far as the swap.
            expectedOld = got;
        }
        QVERIFY(run(guides[0], -1));  // a whole run clears what killed ones left
        QCOMPARE(weekFrom(), QStringLiteral("alpha"));
        QCOMPARE(QDir(dir.path() + QStringLiteral("/kvet"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("2008-1-14")});
        // Printed and not checked, because how many runs reach the swap depends on the speed of
        // the machine.
        qInfo("%d of 12 runs had swapped the week in", changed);
    }

    // Spilled programmes come back as they went: the same week with and without spilling (after
    // every few programmes or not at all), for every fixture and a large guide.
    void spillingGivesTheSameWeek() {
        QList<QByteArray> guides;
        QDirIterator it(QStringLiteral(TESTS_SOURCE_DIR "/listings/fixtures"), {QStringLiteral("*.xml")});
        // Every XML file in the fixtures folder takes part, so a new fixture must hold a programme
        // in the week of kMonday or its conversion fails here. It also has to pass the validator
        // in the first test.
        while (it.hasNext())
            guides << ReadBytes(it.next());
        // 60 channels with 200 programmes each are 12000 programmes. A third of them have a
        // description of 300 bytes, which is far more than the budget of 5000 bytes.
        guides << LargeGuide(60, 200, 300);
        for (const QByteArray& xml : guides) {
            const Converted held = Convert(xml);
            QVERIFY2(held.ok, qPrintable(held.error.message));
            // Both budgets are combined with reading in one go and in batches of 4 KiB, so
            // spilling is tried with programmes coming from one piece and from many.
            for (const qint64 spill : {qint64(0), qint64(5000)}) {
                for (const qsizetype batch : {qsizetype(0), qsizetype(4096)}) {
                    const Converted spilled = Convert(xml, "Asia/Shanghai", qint64(1) << 30, batch, 16 << 20, spill);
                    QVERIFY(spilled.ok);
                    QCOMPARE(spilled.files, held.files);
                    QCOMPARE(spilled.guide.programmesInWeek, held.guide.programmesInWeek);
                    QCOMPARE(spilled.guide.duplicates, held.guide.duplicates);
                    // Programmes are compared by their position, so spilling must also keep their
                    // order within a channel. DetailsOf is given the guide as well as the
                    // programme, and each programme has to be paired with the guide it came from.
                    for (int c = 0; c < held.guide.channels.size(); ++c)
                        for (qsizetype p = 0; p < held.guide.channels[c].programmes.size(); ++p) {
                            const ProgrammeDetails a = DetailsOf(held.guide, held.guide.channels[c].programmes[p]);
                            const ProgrammeDetails b =
                                DetailsOf(spilled.guide, spilled.guide.channels[c].programmes[p]);
                            QCOMPARE(b.description, a.description);
                            QCOMPARE(b.categories, a.categories);
                            QCOMPARE(spilled.guide.channels[c].programmes[p].stopLocal,
                                     held.guide.channels[c].programmes[p].stopLocal);
                        }
                }
            }
            // The week folder written channel by channel holds the same files as the week read
            // whole, and the details file holds every programme.
            ProgramDir dir;
            QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/kvet")));
            const QString week = dir.week(QStringLiteral("2008-1-14"));
            QBuffer in;
            in.setData(xml);
            in.open(QIODevice::ReadOnly);
            ConvertOptions options;
            options.zone = QTimeZone("Asia/Shanghai");
            options.spillBytes = 5000;
            ConvertError error;
            int errorNumber = 0;
            QCOMPARE(InstallXmltvWeek(in, week, options, error, errorNumber), InstallResult::Ok);
            QTemporaryDir whole;
            QString writeError;
            QVERIFY(WriteListingFiles(held.guide, whole.path(), writeError));
            QCOMPARE(ListingFiles(week), ListingFiles(whole.path()));
            // The store has one row for each programme that is listed. Duplicates and programmes
            // outside the week have no row, or the count would be higher.
            QCOMPARE(
                Rows(week + u'/' + QLatin1String(kDetailsFileName), QStringLiteral("SELECT count(*) FROM programme")),
                QStringList{QString::number(held.guide.programmesInWeek)});
        }
    }

    void formatIsToldByContent_data() {
        // The format is kept as an int so that the enum need not be registered with Qt's type
        // system to serve as test data.
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("format");
        QTest::newRow("zip") << QByteArray("PK\x03\x04rest") << int(GuideFormat::Zip);
        // An archive without files has no file entry to start with and begins with its end record,
        // PK 05 06, so both beginnings have to be known.
        QTest::newRow("empty zip") << QByteArray("PK\x05\x06") << int(GuideFormat::Zip);
        QTest::newRow("gzip") << QByteArray("\x1F\x8B\x08") << int(GuideFormat::Gzip);
        QTest::newRow("xml") << QByteArray("<?xml version=\"1.0\"?><tv/>") << int(GuideFormat::Xml);
        QTest::newRow("xml after a BOM and blanks") << QByteArray("\xEF\xBB\xBF \r\n<tv/>") << int(GuideFormat::Xml);
        // The length is given because the text holds zero bytes; without it the array would end at
        // the first one, after three bytes.
        QTest::newRow("utf-16") << QByteArray("\xFF\xFE<\0t\0", 6) << int(GuideFormat::Xml);
        QTest::newRow("text") << QByteArray("Not found") << int(GuideFormat::Unknown);
        QTest::newRow("nothing") << QByteArray() << int(GuideFormat::Unknown);
    }
    void formatIsToldByContent() {
        QFETCH(QByteArray, head);
        QFETCH(int, format);
        QCOMPARE(int(SniffFormat(head)), format);
    }
};

// Runs the tests with a core application, so no display is needed. The .moc file is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestXmltv)
#include "test_xmltv.moc"
