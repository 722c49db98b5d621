// XMLTV guides into the week's listing files: the conversion rules, what is accepted where real
// guides are sloppy, and what must fail (bad XML, entity and inflation bombs) without harm.

#include "common/cp936.h"
#include "support/gzip.h"
#include "data/listing.h"
#include "support/programdir.h"
#include "common/week.h"
#include "listings/xmltv.h"

#include <QBuffer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <zlib.h>

using namespace listings;

namespace {

const QDate kMonday(2008, 1, 14);
const QStringList kHeadings = {QStringLiteral("08/01/14 星期一"), QStringLiteral("08/01/15 星期二"),
                               QStringLiteral("08/01/16 星期三"), QStringLiteral("08/01/17 星期四"),
                               QStringLiteral("08/01/18 星期五"), QStringLiteral("08/01/19 星期六"),
                               QStringLiteral("08/01/20 星期日")};

QByteArray Fixture(const QString& name) {
    return ReadBytes(QStringLiteral(TESTS_SOURCE_DIR "/listings/fixtures/") + name);
}

// A day's headings with the programme lines of each day spliced in: {day, lines}.
QStringList Week(const QMap<int, QStringList>& days) {
    QStringList lines;
    for (int d = 0; d < 7; ++d)
        lines << kHeadings[d] << days.value(d);
    return lines;
}

struct Converted {
    bool ok = false;
    ConvertError error;
    WeekGuide guide;
    QMap<QString, QStringList> files;  // name -> lines, decoded
};

Converted Convert(const QByteArray& xml, const QByteArray& zone = "Asia/Shanghai", qint64 cap = qint64(1) << 30,
                  qsizetype batch = 1 << 20, qsizetype maxItem = 16 << 20) {
    Converted c;
    QBuffer in;
    in.setData(xml);
    in.open(QIODevice::ReadOnly);
    ConvertOptions options;
    options.monday = kMonday;
    options.zone = QTimeZone(zone);
    options.maxInflatedBytes = cap;
    options.batchBytes = batch;
    options.maxItemBytes = maxItem;
    c.ok = ReadXmltv(in, options, c.guide, c.error);
    for (int i = 0; c.ok && i < c.guide.channels.size(); ++i) {
        const QByteArray bytes = c.guide.ListingBytes(i);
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

QByteArray Programme(const QByteArray& channel, const QByteArray& start, const QByteArray& title) {
    return "<programme start=\"" + start + "\" channel=\"" + channel + "\"><title>" + title + "</title></programme>\n";
}

}  // namespace

class TestXmltv : public QObject {
    Q_OBJECT

private slots:
    // Fixtures are real XMLTV: the standard's own validator accepts them, offline, against the DTD
    // that comes with it.
    void fixturesAreValidXmltv() {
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
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(tool, {it.next()});
            QVERIFY(p.waitForFinished(120000));
            QVERIFY2(p.exitCode() == 0, qPrintable(it.filePath() + u'\n' + QString::fromUtf8(p.readAll())));
            ++checked;
        }
        QVERIFY(checked > 0);
    }

    // The fixture passes tv_validate_file; its comments say what each programme shows.
    void fixtureWeekIsConvertedByTheRules() {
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
        QCOMPARE(c.guide.programmesInWeek, 13);
        QCOMPARE(c.guide.programmesOutside, 2);
        QCOMPARE(c.guide.duplicates, 1);
        QCOMPARE(c.guide.malformed, 0);
    }

    // Written files are what the guide itself reads: found by the channel's name, day by day.
    void guideReadsTheWrittenWeek() {
        const Converted c = Convert(Fixture(QStringLiteral("week.xml")));
        QVERIFY(c.ok);
        QTemporaryDir dir;
        QString error;
        QVERIFY2(WriteListingFiles(c.guide, dir.path(), error), qPrintable(error));
        const QByteArray raw = ReadBytes(dir.path() + QStringLiteral("/新闻一台.txt"));
        QVERIFY(raw.startsWith(cp936::Encode(QStringLiteral("08/01/14 星期一\r\n00:30 午夜剧场\r\n"))));
        QCOMPARE(GetTvFileName(dir.path(), QStringLiteral("新闻一台")), QStringLiteral("新闻一台.txt"));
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
        QTest::newRow("programmes of an undescribed channel: named after the id")
            << Doc(cctv + Programme("cctv5.example/sport", "20080114080000 +0800", "体育"))
            << QByteArray("Asia/Shanghai")
            << QStringList{QStringLiteral("CCTV-1.txt"), QStringLiteral("cctv5.example_sport.txt")}
            << QStringLiteral("cctv5.example_sport.txt") << Week({{0, {QStringLiteral("08:00 体育")}}}) << 0;
        QTest::newRow("two channels of one name, and names that are not file names")
            << Doc("<channel id=\"a\"><display-name>..Hidden</display-name></channel>\n"
                   "<channel id=\"b\"><display-name>hidden</display-name></channel>\n"
                   "<channel id=\"c\"><display-name>\\ ☃ </display-name></channel>\n" +
                   Programme("a", "20080114080000", "x"))
            << QByteArray("UTC")
            << QStringList{QStringLiteral("Hidden.txt"), QStringLiteral("_ ?.txt"), QStringLiteral("hidden~2.txt")}
            << QStringLiteral("Hidden.txt") << Week({{0, {QStringLiteral("08:00 x")}}}) << 0;
        QTest::newRow("preferred language, else the first; empty ones passed over")
            << Doc(cctv +
                   "<programme start=\"20080114080000 +0800\" channel=\"CCTV1\"><title lang=\"en\">News</title>"
                   "<title lang=\"zh-Hans\">新闻</title></programme>\n"
                   "<programme start=\"20080114090000 +0800\" channel=\"CCTV1\"><title lang=\"zh\"> </title>"
                   "<title lang=\"en\">Sport</title><title lang=\"fr\">Le sport</title></programme>\n")
            << QByteArray("Asia/Shanghai") << QStringList{QStringLiteral("CCTV-1.txt")} << QStringLiteral("CCTV-1.txt")
            << Week({{0, {QStringLiteral("08:00 新闻"), QStringLiteral("09:00 Sport")}}}) << 0;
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
        QByteArray latin1 = Doc(cctv + Programme("CCTV1", "20080114080000 +0800", "Caf\xE9"),
                                R"(<?xml version="1.0" encoding="ISO-8859-1"?>)");
        QTest::newRow("declared ISO-8859-1")
            << latin1 << QByteArray("Asia/Shanghai") << QStringList{QStringLiteral("CCTV-1.txt")}
            << QStringLiteral("CCTV-1.txt") << Week({{0, {QStringLiteral("08:00 Café")}}}) << 0;
        // A two-byte character cut by the reader's 256 KiB pieces must come out whole.
        QByteArray gbkBody =
            cp936::Encode(QStringLiteral("<channel id=\"g\"><display-name>国标台</display-name></channel>\n"));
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
    void lenientCases() {
        QFETCH(QByteArray, xml);
        QFETCH(QByteArray, zone);
        QFETCH(QStringList, names);
        QFETCH(QString, file);
        QFETCH(QStringList, lines);
        QFETCH(int, malformed);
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
        damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
        QTest::newRow("damaged gzip") << damaged << QStringLiteral("gzip") << 0;
        const QByteArray whole = Gzip(Doc(channel + Programme("c", "20080114080000", "x")));
        QTest::newRow("gzip cut short") << whole.left(whole.size() - 12) << QStringLiteral("gzip data is cut short")
                                        << 0;
    }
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
    void piecesReadAsOneDocument() {
        QFETCH(QByteArray, input);
        QList<QByteArray> documents = {input, Fixture(QStringLiteral("week.xml"))};
        // Broken late in the document, in the last piece, and after the root.
        documents << Fixture(QStringLiteral("week.xml"))
                         .replace("<title lang=\"zh\">周末电影", "<title lang=\"zh\">周末电影</x>")
                  << Fixture(QStringLiteral("week.xml")).replace("</tv>", "</tv><more/>")
                  << Fixture(QStringLiteral("week.xml")).replace("</tv>", "</tv>\n<!-- fine -->\n")
                  << Fixture(QStringLiteral("week.xml")).chopped(40);
        for (const QByteArray& doc : documents) {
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
        const bool longRun = qEnvironmentVariableIntValue("TARVOSS_FAULT_LONG") != 0;
        const qint64 cap = longRun ? qint64(1) << 30 : qint64(8) << 20;
        // Valid XML all the way (empty elements), so only the cap can stop it.
        QByteArray gz;
        {
            z_stream z{};
            deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
            const QByteArray start = "<?xml version=\"1.0\"?>\n<tv>";
            const QByteArray filler = QByteArray("<x/>").repeated(1 << 18);
            QByteArray out(1 << 20, Qt::Uninitialized);
            const auto put = [&](const QByteArray& in, int flush) {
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
            for (qint64 n = 0; n < cap / filler.size() + 2; ++n)
                put(filler, Z_NO_FLUSH);
            put("</tv>", Z_FINISH);
            deflateEnd(&z);
        }
        QVERIFY(gz.size() < cap / 100);
        const Converted c = Convert(gz, "UTC", cap);
        QVERIFY(!c.ok);
        QVERIFY2(c.error.message.contains(QStringLiteral("inflates to more than")), qPrintable(c.error.message));
    }

    // One endless comment, text or tag: refused at a bounded size (a small bound here), read in one
    // piece or in many.
    void endlessItemIsRefused() {
        for (const QByteArray& open :
             {QByteArray("<!--"), QByteArray("<title>"), QByteArray(" "), QByteArray("<p a=\"")}) {
            const QByteArray doc = "<?xml version=\"1.0\"?>\n<tv>" + open + QByteArray(3 << 20, 'x') + "</tv>";
            for (const qsizetype batch : {qsizetype(0), qsizetype(1) << 20}) {
                const Converted c = Convert(Gzip(doc), "UTC", qint64(1) << 30, batch, 1 << 20);
                QVERIFY(!c.ok);
                QVERIFY2(c.error.message.contains(QStringLiteral("larger than 1048576 bytes")),
                         qPrintable(c.error.message));
            }
        }
    }

    // Into the week folder as the extraction does it: all of the new week or the old one untouched.
    void installSwapsTheWeekInOrLeavesItAlone() {
        ProgramDir dir;
        const QString week = dir.week(QStringLiteral("2008-1-14"));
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
        QCOMPARE(install(Doc("<channel id=\"c\"><display-name>新闻一台</display-name></channel><bad")),
                 InstallResult::BadGuide);
        QCOMPARE(ReadGbk(week + QStringLiteral("/新闻一台.txt")), QStringLiteral("old\r\n"));
        QCOMPARE(QDir(dir.path() + QStringLiteral("/kvet"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("2008-1-14")});

        QCOMPARE(install(Fixture(QStringLiteral("week.xml"))), InstallResult::Ok);
        QVERIFY(ReadGbk(week + QStringLiteral("/新闻一台.txt"))
                    .startsWith(QStringLiteral("08/01/14 星期一\r\n00:30 午夜剧场\r\n")));
        QCOMPARE(ReadGbk(week + QStringLiteral("/other.txt")), QStringLiteral("kept\r\n"));
        QVERIFY(QFile::exists(week + QStringLiteral("/Arts_Culture.txt")));
        QCOMPARE(QDir(dir.path() + QStringLiteral("/kvet"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("2008-1-14")});
    }

    void formatIsToldByContent_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("format");
        QTest::newRow("zip") << QByteArray("PK\x03\x04rest") << int(GuideFormat::Zip);
        QTest::newRow("empty zip") << QByteArray("PK\x05\x06") << int(GuideFormat::Zip);
        QTest::newRow("gzip") << QByteArray("\x1F\x8B\x08") << int(GuideFormat::Gzip);
        QTest::newRow("xml") << QByteArray("<?xml version=\"1.0\"?><tv/>") << int(GuideFormat::Xml);
        QTest::newRow("xml after a BOM and blanks") << QByteArray("\xEF\xBB\xBF \r\n<tv/>") << int(GuideFormat::Xml);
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

QTEST_GUILESS_MAIN(TestXmltv)
#include "test_xmltv.moc"
