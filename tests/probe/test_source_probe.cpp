// The test fetch of a listings source, against a local server: what it finds, and why it fails.

#include "probe/source_probe.h"
#include "common/cp936.h"
#include "support/gzip.h"
#include "support/httpserver.h"
#include "weekfetch/fixtures.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

// The data tables store these types in QVariant columns, which addColumn and QFETCH can do only
// for types known to the meta-type system.
Q_DECLARE_METATYPE(HttpReply)
Q_DECLARE_METATYPE(FetchReason)
Q_DECLARE_METATYPE(listings::GuideFormat)

namespace {

// A Monday, so the week under test runs from 14 to 20 January 2008. The dates in kGuide and
// WeekZip are chosen to fall inside it.
const QDate kMonday(2008, 1, 14);

// Three channels; programmes on Monday (two) and Wednesday (one) of kMonday's week, at noon UTC so
// that no time zone moves them to another day.
const QByteArray kGuide =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
    "<channel id=\"c1\"><display-name>中央一台</display-name></channel>\n"
    "<channel id=\"c2\"><display-name>凤凰卫视</display-name></channel>\n"
    "<channel id=\"c3\"><display-name>CGTN</display-name></channel>\n"
    "<programme start=\"20080114120000 +0000\" channel=\"c1\"><title>新闻</title></programme>\n"
    "<programme start=\"20080114130000 +0000\" channel=\"c2\"><title>天气</title></programme>\n"
    "<programme start=\"20080116120000 +0000\" channel=\"c3\"><title>World</title></programme>\n"
    "</tv>\n";

// Two listing files, one per channel: 1.txt has three programmes on the 14th and 15th, 2.txt has
// two on the 14th and 20th. That makes 2 channels, 5 programmes and the days Monday, Tuesday and
// Sunday. The literals are UTF-8 and are re-encoded to code page 936 before packing. The scratch
// folder is needed only while the archive is made, as its bytes are returned.
QByteArray WeekZip() {
    QTemporaryDir scratch;
    const QByteArray one = "08/01/14 星期一\r\n06:00 朝闻天下\r\n19:00 新闻联播\r\n08/01/15 星期二\r\n07:00 早间\r\n";
    const QByteArray two = "08/01/14 星期一\r\n08:00 戏曲\r\n08/01/20 星期日\r\n21:00 晚会\r\n";
    return ZipBytes(scratch.path() + u"/w.zip"_s, {Entry("1.txt", cp936::Encode(QString::fromUtf8(one))),
                                                   Entry("2.txt", cp936::Encode(QString::fromUtf8(two)))});
}

}  // namespace

// Most tests serve a canned reply from a local HttpServer and call ProbeSource, which hands back
// its result directly. runsAsideAndCancels uses the SourceProbe object instead, which reports
// through its Finished signal. The table tests check both the result's fields and the Chinese
// summary made from it.
class TestSourceProbe : public QObject {
    Q_OBJECT

    SourceProbeOptions Options() const {
        // The fixed Monday makes the results independent of today's date. The limits are about a
        // second, so the rows that must time out finish quickly; a test that needs a long wait
        // raises them itself.
        SourceProbeOptions o;
        o.monday = kMonday;
        o.limits.transferTimeoutMs = 800;
        o.limits.stallWindowMs = 1000;
        return o;
    }

private slots:
    void findsWhatTheSourceHolds_data() {
        QTest::addColumn<HttpReply>("reply");
        QTest::addColumn<listings::GuideFormat>("kind");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("programmes");
        QTest::addColumn<QString>("days");
        QTest::newRow("XMLTV") << HttpReply::Ok(kGuide, "application/xml") << listings::GuideFormat::Xml << 3 << 3
                               << u"周一、周三"_s;
        QTest::newRow("gzip XMLTV") << HttpReply::Ok(Gzip(kGuide)) << listings::GuideFormat::Gzip << 3 << 3
                                    << u"周一、周三"_s;
        // The same bytes as the row above, but here gzip is declared as the transfer encoding. It
        // is undone before the content is examined, so the kind is Xml and not Gzip.
        QTest::newRow("gzip-encoded XMLTV") << HttpReply::Ok(Gzip(kGuide)).With("Content-Encoding: gzip\r\n")
                                            << listings::GuideFormat::Xml << 3 << 3 << u"周一、周三"_s;
        QTest::newRow("ZIP archive") << HttpReply::Ok(WeekZip()) << listings::GuideFormat::Zip << 2 << 5
                                     << u"周一、周二、周日"_s;
    }
    void findsWhatTheSourceHolds() {
        QFETCH(HttpReply, reply);
        QFETCH(listings::GuideFormat, kind);
        QFETCH(int, channels);
        QFETCH(int, programmes);
        QFETCH(QString, days);
        HttpServer server;
        server.Serve(u"/guide"_s, reply);
        const SourceProbeResult r = ProbeSource(server.Url(u"/guide"_s).toString(), Options());
        QVERIFY2(r.ok(), qPrintable(ProbeSummaryText(r)));
        QCOMPARE(r.kind, kind);
        QCOMPARE(r.channels, channels);
        QCOMPARE(r.programmes, programmes);
        QCOMPARE(DayMaskText(r.dayMask), days);
        const QString summary = ProbeSummaryText(r);
        QVERIFY2(summary.contains(QString::number(channels) + u" 个频道"_s) && summary.contains(days),
                 qPrintable(summary));
        // The three XMLTV rows all carry kGuide, so index 1 is c2, the second channel in document
        // order. Its file name is the display name with .txt added. The archive has no such
        // channel elements, so this is not checked for it.
        if (kind != listings::GuideFormat::Zip) {
            QCOMPARE(r.guideChannels.channels.size(), 3);
            QCOMPARE(r.guideChannels.channels[1].name, u"凤凰卫视"_s);
            QCOMPARE(r.guideChannels.channels[1].fileName, u"凤凰卫视.txt"_s);
        }
    }

    // Each reason, against the local server or a closed port, in the words the user reads.
    void saysWhyItFailed_data() {
        QTest::addColumn<QString>("address");  // {server} and {closed} are filled in
        QTest::addColumn<HttpReply>("reply");
        QTest::addColumn<FetchReason>("reason");
        QTest::addColumn<QString>("text");
        const QString at = u"{server}/guide"_s;
        QByteArray broken = kGuide;
        broken.replace("</channel>\n<channel id=\"c3\">", "</chanel>\n<channel id=\"c3\">");
        QByteArray stale = kGuide;
        // Replaces every match, so 20080114 becomes 20070114 and 20080116 becomes 20070116. The
        // guide stays well formed but has nothing in kMonday's week.
        stale.replace("2008011", "2007011");
        // Nothing listens on the address, so the reply is never sent; it is there because a row
        // must fill each column. The same goes for the unresolved name and the ftp address below.
        QTest::newRow("refused") << u"http://127.0.0.1:{closed}/guide"_s << HttpReply::Ok(kGuide)
                                 << FetchReason::ConnectionRefused << u"拒绝连接"_s;
        QTest::newRow("404") << at << HttpReply::Status(404) << FetchReason::HttpStatus << u"HTTP 404"_s;
        QTest::newRow("timeout") << at << HttpReply::Stalled(kGuide, 0) << FetchReason::TimedOut << u"超时"_s;
        // The 5000 leading spaces make the body long, so a slow sender cannot finish it early.
        // Bytes do keep coming, and the expected reason is therefore TooSlow, not the TimedOut of
        // a silent server.
        QTest::newRow("trickle") << at << HttpReply::Trickled(QByteArray(5000, ' ') + kGuide, 40)
                                 << FetchReason::TooSlow << u"太慢"_s;
        QTest::newRow("HTML page") << at
                                   << HttpReply::Ok(
                                          "<!DOCTYPE html>\n<html><head><meta charset=utf-8><title>登录"
                                          "</title></head><body>请登录</body></html>",
                                          "text/html")
                                   << FetchReason::NotGuide << u"不是节目表"_s;
        QTest::newRow("not a guide") << at << HttpReply::Ok("just text") << FetchReason::NotGuide << u"不是节目表"_s;
        QTest::newRow("broken XML") << at << HttpReply::Ok(broken) << FetchReason::XmlError << u"第 4 行"_s;
        QTest::newRow("stale guide") << at << HttpReply::Ok(stale) << FetchReason::NoProgrammeThisWeek << u"没有本周"_s;
        // The .invalid top-level domain is reserved and never resolves, so the row does not depend
        // on which names exist.
        QTest::newRow("name not resolved") << u"http://tarvoss-no-such-host.invalid/guide"_s << HttpReply::Ok(kGuide)
                                           << FetchReason::NameNotResolved << u"找不到服务器"_s;
        QTest::newRow("not a web address")
            << u"ftp://127.0.0.1/guide"_s << HttpReply::Ok(kGuide) << FetchReason::BadAddress << u"http://"_s;
    }
    void saysWhyItFailed() {
        QFETCH(QString, address);
        QFETCH(HttpReply, reply);
        QFETCH(FetchReason, reason);
        QFETCH(QString, text);
        HttpServer server;
        server.Serve(u"/guide"_s, reply);
        // QFETCH made a local copy, so it can be edited in place. The port is known only once the
        // server runs, which is why the table holds placeholders; addresses without them pass
        // through unchanged.
        address.replace(u"{server}"_s, server.Url(QString()).toString())
            .replace(u"{closed}"_s, QString::number(HttpServer::ClosedPort()));
        const SourceProbeResult r = ProbeSource(address, Options());
        QCOMPARE(r.failure.reason, reason);
        const QString summary = ProbeSummaryText(r);
        QVERIFY2(summary.startsWith(u"测试失败："_s) && summary.contains(text), qPrintable(summary));
    }

    // Off the caller's thread: the caller's events keep running, and Cancel ends a fetch that
    // would otherwise wait for the server's silence to time out.
    void runsAsideAndCancels() {
        HttpServer server;
        server.Serve(u"/guide"_s, HttpReply::Stalled(kGuide, 10));
        SourceProbe probe;
        QSignalSpy finished(&probe, &SourceProbe::Finished);
        SourceProbeOptions options = Options();
        // Raised to 60 and 120 seconds so that neither limit can end the fetch during the test.
        // Only Cancel can then explain an early finish.
        options.limits.transferTimeoutMs = 60000;
        options.limits.stallWindowMs = 120000;
        probe.Start(server.Url(u"/guide"_s).toString(), options);
        QVERIFY(probe.IsRunning());
        bool ticked = false;
        // The timer can fire only if this thread's event loop runs while the fetch is pending. A
        // Start that blocked would still be waiting for the stalled server.
        QTimer::singleShot(100, [&] { ticked = true; });
        QTRY_VERIFY(ticked);
        // The fetch must still be open here, or the cancel below would prove nothing.
        QVERIFY(finished.isEmpty());
        QElapsedTimer clock;
        clock.start();
        probe.Cancel();
        // A cancelled fetch emits Finished too, exactly once. The macro keeps handling events
        // while it waits, so the signal can be delivered.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        // Three seconds is far below the 60-second timeout, so a fetch that merely ran out of time
        // would not pass.
        QVERIFY(clock.elapsed() < 3000);
        QVERIFY(!probe.IsRunning());
        QCOMPARE(finished[0][0].value<SourceProbeResult>().failure.reason, FetchReason::Cancelled);

        // And a good fetch reports through the same signal.
        server.Serve(u"/ok"_s, HttpReply::Ok(kGuide));
        // Reuses the same object after a cancel, so the cancelled state must not carry over to the
        // next Start. The spy still holds the first signal, hence the count of 2 and the index 1
        // below.
        probe.Start(server.Url(u"/ok"_s).toString(), Options());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 10000);
        QVERIFY(finished[1][0].value<SourceProbeResult>().ok());
    }

    // The scratch folder goes with the fetch; nothing is left in the temp folder.
    void leavesNothingBehind() {
        // Compared with the list taken afterwards instead of with an empty one, so folders left by
        // earlier runs do not fail the test.
        const QStringList before = QDir::temp().entryList({u"tarvoss-probe-*"_s}, QDir::AllEntries);
        HttpServer server;
        server.Serve(u"/guide"_s, HttpReply::Ok(kGuide));
        QVERIFY(ProbeSource(server.Url(u"/guide"_s).toString(), Options()).ok());
        QCOMPARE(QDir::temp().entryList({u"tarvoss-probe-*"_s}, QDir::AllEntries), before);
    }
};

// Signals, timers and sockets need an event loop but no display, so the core application is
// enough.
QTEST_GUILESS_MAIN(TestSourceProbe)
#include "test_source_probe.moc"
