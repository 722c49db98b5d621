// The download's own limits, which the program sets too high to reach in a test run.

#include "download/download.h"
#include "support/gzip.h"
#include "support/httpserver.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace weekfetch;
using namespace Qt::StringLiterals;

// Test columns pass their values through Qt's meta-type system, so these column types are declared
// to it before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(HttpReply)
Q_DECLARE_METATYPE(DownloadLimits)
Q_DECLARE_METATYPE(FetchReason)

namespace {

// It must stay longer than 20 bytes: the two-member row cuts it there and needs something on both
// sides.
const QByteArray kGuide = "<?xml version=\"1.0\"?><tv><channel id=\"a\"/></tv>\n";

}  // namespace

class TestDownload : public QObject {
    Q_OBJECT

private slots:
    void keepsToItsLimits_data() {
        QTest::addColumn<HttpReply>("reply");
        QTest::addColumn<DownloadLimits>("limits");
        QTest::addColumn<bool>("ok");
        const QByteArray body(5000, 'z');
        DownloadLimits small;
        // One byte under the 5000-byte body, while the next limit equals it, so the two rows pin
        // the cap as inclusive: 5000 of 5000 passes, 5000 of 4999 fails.
        small.maxBytes = 4999;
        DownloadLimits exact;
        exact.maxBytes = 5000;
        DownloadLimits quick;  // a slow server that never quite stalls is ended by the deadline
        quick.totalTimeoutMs = 500;
        DownloadLimits impatient;
        impatient.transferTimeoutMs = 500;
        QTest::newRow("larger than the cap") << HttpReply::Ok(body) << small << false;
        QTest::newRow("as large as the cap") << HttpReply::Ok(body) << exact << true;
        QTest::newRow("deadline") << HttpReply::Stalled(body, 10) << quick << false;
        QTest::newRow("stall") << HttpReply::Stalled(body, 10) << impatient << false;
        // A byte now and then never trips the byte-to-byte timeout; the average over the window does.
        DownloadLimits averaged;
        averaged.stallWindowMs = 1000;
        QTest::newRow("trickle") << HttpReply::Trickled(body, 50) << averaged << false;
        DownloadLimits modest = averaged;
        // At 10 bytes a second a 500 ms window asks for about 5 bytes, so a slow reply can still
        // pass; the rate check must not end every trickle.
        modest.stallBytesPerSecond = 10;
        modest.stallWindowMs = 500;
        QTest::newRow("slow but above the rate") << HttpReply::Trickled(QByteArray(60, 'z'), 20) << modest << true;
    }
    // One expected value covers both the return value and the presence of the file, since a
    // refused download must not leave a shortened file under the final name. The partial file has
    // to be gone either way.
    void keepsToItsLimits() {
        QFETCH(HttpReply, reply);
        QFETCH(DownloadLimits, limits);
        QFETCH(bool, ok);
        HttpServer server;
        server.Serve(u"/w.zip"_s, reply);
        QTemporaryDir dir;
        const QString path = dir.path() + u"/tmp.zip"_s;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(DownloadFile(server.Url(u"/w.zip"_s).toString(), path, limits), ok);
        // Checked only after the call has returned, so it cannot break off a hang; it catches a
        // limit that took effect far later than the row set it.
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(QFileInfo::exists(path), ok);
        QVERIFY(!QFileInfo::exists(PartialPath(path)));
    }

    // What web servers send for a static file: the file as it is on disk lands on disk, whatever
    // the framing, and a body sent gzip-encoded is stored decoded.
    void storesWhatARealServerSends_data() {
        QTest::addColumn<HttpReply>("reply");
        QTest::addColumn<QByteArray>("stored");
        const QByteArray gz = Gzip(kGuide);
        QTest::newRow("chunked") << HttpReply::InChunks(kGuide, 7) << kGuide;
        // With no length given, the closing of the connection is the only sign that the body is
        // complete, so here it must not count as a loss.
        QTest::newRow("no length, closed at the end") << HttpReply::WithoutLength(kGuide) << kGuide;
        QTest::newRow("validators and ranges")
            << HttpReply::Ok(kGuide).With(
                   "ETag: \"5f-1a\"\r\nLast-Modified: Mon, 21 Dec 2026 06:00:00 GMT\r\n"
                   "Accept-Ranges: bytes\r\nCache-Control: max-age=3600\r\n")
            << kGuide;
        // guide.xml.gz served as the encoded guide (Apache's AddEncoding for .gz does this).
        QTest::newRow(".xml.gz as Content-Encoding gzip")
            << HttpReply::Ok(gz, "application/xml").With("Content-Encoding: gzip\r\n") << kGuide;
        // HTTP treats x-gzip as another name for gzip. The chunk framing has to come off before
        // the gzip stream can be decoded.
        QTest::newRow("x-gzip, chunked") << HttpReply::InChunks(gz, 5).With("Content-Encoding: x-gzip\r\n") << kGuide;
        // A gzip stream may consist of several members in a row. A decoder that stopped at the end
        // of the first would store only the guide's first 20 bytes.
        QTest::newRow("two gzip members")
            << HttpReply::Ok(Gzip(kGuide.left(20)) + Gzip(kGuide.mid(20))).With("Content-Encoding: gzip\r\n") << kGuide;
        // A .gz file encoded once more comes out as the .gz file, which the updater reads by content.
        QTest::newRow("gzip file, gzip-encoded") << HttpReply::Ok(Gzip(gz)).With("Content-Encoding: gzip\r\n") << gz;
        // Without a Content-Encoding header the compressed bytes are the content itself, so they
        // are stored untouched.
        QTest::newRow("a .gz file as it is") << HttpReply::Ok(gz, "application/gzip") << gz;
    }
    // Each row is served under the same .gz address and saved under the same .zip name, so neither
    // ending can explain why one body is decoded and another is not.
    void storesWhatARealServerSends() {
        QFETCH(HttpReply, reply);
        QFETCH(QByteArray, stored);
        HttpServer server;
        server.Serve(u"/guide.xml.gz"_s, reply);
        QTemporaryDir dir;
        const QString path = dir.path() + u"/tmp.zip"_s;
        FetchFailure failure;
        QVERIFY(DownloadFile(server.Url(u"/guide.xml.gz"_s).toString(), path, failure));
        QCOMPARE(failure.reason, FetchReason::None);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), stored);
    }

    // Every failure says why, and leaves no file.
    void saysWhyItFailed_data() {
        QTest::addColumn<QString>("address");  // {server} and {closed} are filled in
        QTest::addColumn<HttpReply>("reply");
        QTest::addColumn<DownloadLimits>("limits");
        QTest::addColumn<FetchReason>("reason");
        QTest::addColumn<int>("status");
        const QByteArray body(5000, 'z');
        DownloadLimits defaults;
        DownloadLimits impatient;
        impatient.transferTimeoutMs = 500;
        DownloadLimits averaged;
        averaged.stallWindowMs = 1000;
        DownloadLimits small;
        // Far below the 5000-byte body, so both the plain and the gzip-encoded reply have to run
        // into it.
        small.maxBytes = 100;
        const QString start = u"{server}/f"_s;
        // The status column stays 0 wherever the failure is not an HTTP error status; the two
        // HttpStatus rows expect the server's code.
        QTest::newRow("refused") << u"http://127.0.0.1:{closed}/f"_s << HttpReply::Ok(body) << defaults
                                 << FetchReason::ConnectionRefused << 0;
        // The .invalid top-level domain is reserved and never resolves, so the row does not depend
        // on what names exist.
        QTest::newRow("name not resolved") << u"http://tarvoss-no-such-host.invalid/f"_s << HttpReply::Ok(body)
                                           << defaults << FetchReason::NameNotResolved << 0;
        QTest::newRow("not a web address")
            << u"ftp://127.0.0.1/f"_s << HttpReply::Ok(body) << defaults << FetchReason::BadAddress << 0;
        QTest::newRow("404") << start << HttpReply::Status(404) << defaults << FetchReason::HttpStatus << 404;
        // The status decides the reason even though the error page has an encoded body of its own.
        QTest::newRow("503, gzip-encoded page")
            << start << HttpReply::Status(503, Gzip("<html>busy</html>")).With("Content-Encoding: gzip\r\n") << defaults
            << FetchReason::HttpStatus << 503;
        QTest::newRow("timed out") << start << HttpReply::Stalled(body, 10) << impatient << FetchReason::TimedOut << 0;
        // Differs from the row above in its reason: silence is TimedOut, while bytes that keep
        // coming below the average rate are TooSlow.
        QTest::newRow("trickle") << start << HttpReply::Trickled(body, 50) << averaged << FetchReason::TooSlow << 0;
        QTest::newRow("larger than the cap") << start << HttpReply::Ok(body) << small << FetchReason::TooLarge << 0;
        // 5000 equal bytes shrink to well under 100 when compressed, so the cap is only exceeded
        // if it counts the bytes after decoding.
        QTest::newRow("decoded larger than the cap")
            << start << HttpReply::Ok(Gzip(body)).With("Content-Encoding: gzip\r\n") << small << FetchReason::TooLarge
            << 0;
        QTest::newRow("cut short") << start << HttpReply::Cut(body, 100) << defaults << FetchReason::ConnectionLost
                                   << 0;
        // The last 8 bytes of a gzip stream are its checksum and length. Without them the data can
        // still decode in full, and with no Content-Length the closing looks normal, so only the
        // missing trailer shows the loss.
        QTest::newRow("gzip cut short")
            << start << HttpReply::WithoutLength(Gzip(body).chopped(8)).With("Content-Encoding: gzip\r\n") << defaults
            << FetchReason::ConnectionLost << 0;
        // An encoding that cannot be undone fails the download instead of storing the body as it
        // came.
        QTest::newRow("encoding it cannot read") << start << HttpReply::Ok(body).With("Content-Encoding: br\r\n")
                                                 << defaults << FetchReason::NetworkError << 0;
    }
    void saysWhyItFailed() {
        QFETCH(QString, address);
        QFETCH(HttpReply, reply);
        QFETCH(DownloadLimits, limits);
        QFETCH(FetchReason, reason);
        QFETCH(int, status);
        HttpServer server;
        server.Serve(u"/f"_s, reply);
        // A row without a placeholder passes through unchanged, so its address is used exactly as
        // written in the table.
        address.replace(u"{server}"_s, server.Url(QString()).toString())
            .replace(u"{closed}"_s, QString::number(HttpServer::ClosedPort()));
        QTemporaryDir dir;
        const QString path = dir.path() + u"/tmp.zip"_s;
        FetchFailure failure;
        QVERIFY(!DownloadFile(address, path, failure, limits));
        QCOMPARE(failure.reason, reason);
        QCOMPARE(failure.status, status);
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(PartialPath(path)));
    }

    // The abort handed out ends the transfer as cancelled, not as a network failure.
    void abortIsCancelled() {
        HttpServer server;
        server.Serve(u"/f"_s, HttpReply::Stalled(QByteArray(5000, 'z'), 10));
        QTemporaryDir dir;
        FetchFailure failure;
        // The empty braces leave the limits at their defaults. The callback receives a function
        // that ends the transfer, and the timer calls it after 200 ms, while the stalled reply is
        // still pending; the timer needs an event loop running during the blocking call.
        const bool ok = DownloadFile(server.Url(u"/f"_s).toString(), dir.path() + u"/t"_s, failure, {},
                                     [](std::function<void()> stop) {
                                         // Calling an empty std::function throws, so the timer is
                                         // only set for one that can be called.
                                         if (stop)
                                             QTimer::singleShot(200, stop);
                                     });
        QVERIFY(!ok);
        QCOMPARE(failure.reason, FetchReason::Cancelled);
    }
};

// Gives the tests a QCoreApplication, which is enough for timers and event loops and needs no
// display.
QTEST_GUILESS_MAIN(TestDownload)
#include "test_download.moc"
