// The download's own limits, which the program sets too high to reach in a test run.

#include "download/download.h"
#include "support/httpserver.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace weekfetch;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(HttpReply)
Q_DECLARE_METATYPE(DownloadLimits)

class TestDownload : public QObject {
    Q_OBJECT

private slots:
    void keepsToItsLimits_data() {
        QTest::addColumn<HttpReply>("reply");
        QTest::addColumn<DownloadLimits>("limits");
        QTest::addColumn<bool>("ok");
        const QByteArray body(5000, 'z');
        DownloadLimits small;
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
        modest.stallBytesPerSecond = 10;
        modest.stallWindowMs = 500;
        QTest::newRow("slow but above the rate") << HttpReply::Trickled(QByteArray(60, 'z'), 20) << modest << true;
    }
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
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(QFileInfo::exists(path), ok);
        QVERIFY(!QFileInfo::exists(PartialPath(path)));
    }
};

QTEST_GUILESS_MAIN(TestDownload)
#include "test_download.moc"
