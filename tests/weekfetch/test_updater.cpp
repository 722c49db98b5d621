// The real weekfetch.dll, run in a temporary program directory against a local HTTP server.

#include "fixtures.h"
#include "httpserver.h"
#include "programdir.h"
#include "settings.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

using namespace Qt::StringLiterals;
using Files = QMap<QString, QByteArray>;

Q_DECLARE_METATYPE(HttpReply)

namespace {

const QString kWeek = u"2008-1-14"_s;

// A program directory holding a copy of the updater, a data folder and a tmp.zip left by an
// earlier run, which must never be unpacked.
class Install {
public:
    bool Setup() const {
        const QString bin = qEnvironmentVariable("TARVOSS_BIN");
        return !bin.isEmpty() && QFile::copy(bin + u"/weekfetch.dll"_s, exe()) && QDir().mkpath(kvet()) &&
               WriteZip(dir.path() + u"/tmp.zip"_s, {Entry("stale.txt", "from an earlier run")});
    }
    QString exe() const { return dir.path() + u"/weekfetch.dll"_s; }
    QString week() const { return dir.week(kWeek); }
    QString kvet() const { return dir.path() + u"/kvet"_s; }
    bool Configure(const QString& address) const {
        return dir.WriteConfig({u"[1]"_s, u"1=中央一台"_s, u"[system]"_s, u"downloadfile="_s + address,
                                u"unzippath="_s + week(), u"updateid=7"_s, u"downloading=1"_s});
    }
    QString System(const QString& key) const { return ReadSetting(u"system"_s, key, u"<none>"_s, dir.config()); }
    bool Leftovers() const {
        return QFileInfo::exists(dir.path() + u"/tmp.zip"_s) || QFileInfo::exists(dir.path() + u"/tmp.zip.part"_s);
    }
    void Start(QProcess& p) const {
        p.setProgram(exe());
        p.setWorkingDirectory(dir.path());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start();
    }
    // Runs the updater to its end; false when it did not end within `ms`.
    bool Run(int ms) const {
        QProcess p;
        Start(p);
        if (!p.waitForFinished(ms)) {
            p.kill();
            p.waitForFinished();
            return false;
        }
        return p.exitStatus() == QProcess::NormalExit;
    }

    ProgramDir dir;
};

QByteArray g_archive;  // the week's archive as the server hands it out

}  // namespace

class TestUpdater : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QTemporaryDir scratch;
        g_archive = ZipBytes(scratch.path() + u"/w.zip"_s,
                             {Entry("2008-1-14/cctv1.txt", "19:30 新闻\r\n"),
                              Entry("2008-1-14/cctv2.txt", QByteArray(3000, 'x'))});
        QVERIFY(!g_archive.isEmpty());
    }

    void reportsEveryEnd_data() {
        QTest::addColumn<QString>("address");  // {server}, {closed} and {dir} are filled in
        QTest::addColumn<HttpReply>("reply");  // what the server answers for /start
        QTest::addColumn<bool>("weekExists");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("boundMs");

        QByteArray damaged = g_archive;
        QVERIFY(DamageEntry(damaged, 1));
        const QString start = u"{server}/start"_s;
        const HttpReply archive = HttpReply::Ok(g_archive);
        QTest::newRow("success") << start << archive << false << true << 15000;
        QTest::newRow("success over an existing week") << start << archive << true << true << 15000;
        QTest::newRow("redirect") << start << HttpReply::MovedTo("/w.zip") << false << true << 15000;
        QTest::newRow("unreachable") << u"http://127.0.0.1:{closed}/start"_s << archive << true << false << 15000;
        QTest::newRow("404") << start << HttpReply::Status(404) << true << false << 15000;
        QTest::newRow("500") << start << HttpReply::Status(500) << false << false << 15000;
        QTest::newRow("cut short") << start << HttpReply::Cut(g_archive, g_archive.size() / 2) << true << false
                                   << 15000;
        QTest::newRow("hung up") << start << HttpReply::HangUp() << false << false << 15000;
        // The program's own stall timeout (30 s) is what ends this one.
        QTest::newRow("stalled") << start << HttpReply::Stalled(g_archive, 100) << true << false << 60000;
        QTest::newRow("page, not an archive")
            << start << HttpReply::Ok("<html><body>维护中</body></html>", "text/html") << true << false << 15000;
        QTest::newRow("damaged archive") << start << HttpReply::Ok(damaged) << true << false << 15000;
        QTest::newRow("damaged archive, no week") << start << HttpReply::Ok(damaged) << false << false << 15000;
        QTest::newRow("file address") << u"file://{dir}/good.zip"_s << archive << false << false << 15000;
        QTest::newRow("redirect to a file address")
            << start << HttpReply::MovedTo("file:///etc/hostname") << false << false << 15000;
        QTest::newRow("redirect loop") << start << HttpReply::MovedTo("/start") << false << false << 15000;
    }
    void reportsEveryEnd() {
        QFETCH(QString, address);
        QFETCH(HttpReply, reply);
        QFETCH(bool, weekExists);
        QFETCH(bool, ok);
        QFETCH(int, boundMs);
        HttpServer server;
        server.Serve(u"/start"_s, reply);
        server.Serve(u"/w.zip"_s, HttpReply::Ok(g_archive));
        Install install;
        QVERIFY2(install.Setup(), "no updater to copy (TARVOSS_BIN)");
        QVERIFY(WriteZip(install.dir.path() + u"/good.zip"_s, {Entry("cctv1.txt", "a")}));
        address.replace(u"{server}"_s, server.Url(QString()).toString())
            .replace(u"{closed}"_s, QString::number(HttpServer::ClosedPort()))
            .replace(u"{dir}"_s, install.dir.path());
        QVERIFY(install.Configure(address));
        if (weekExists) {
            QVERIFY(WriteGbk(install.week() + u"/cctv1.txt"_s, u"old"_s));
            QVERIFY(WriteGbk(install.week() + u"/mine.txt"_s, u"kept"_s));
        }
        const Files before = Snapshot(install.kvet());

        QVERIFY2(install.Run(boundMs), "the updater did not end in time");

        QCOMPARE(install.System(u"updateresult"_s), ok ? u"7,ok"_s : u"7,fail"_s);
        QCOMPARE(install.System(u"downloading"_s), u"0"_s);
        QCOMPARE(install.System(u"downloadfile"_s), address);
        QVERIFY(!install.Leftovers());
        if (ok) {
            Files expected{{"cctv1.txt", "19:30 新闻\r\n"}, {"cctv2.txt", QByteArray(3000, 'x')}};
            if (weekExists)
                expected.insert(u"mine.txt"_s, "kept");
            QCOMPARE(FilesIn(install.week()), expected);
            QCOMPARE(QDir(install.kvet()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{kWeek});
        } else {
            QCOMPARE(Snapshot(install.kvet()), before);
        }
    }

    // Whenever there is a config.ini, the request is answered; nothing else is touched when there
    // is nothing to fetch or nowhere to put it, and without a config.ini nothing at all.
    void answersEvenWithNothingToDo_data() {
        QTest::addColumn<QString>("config");  // "" for no config.ini; {server} and {week} filled in
        QTest::addColumn<bool>("reports");
        QTest::newRow("no address") << u"downloadfile=|unzippath={week}"_s << true;
        QTest::newRow("no week folder named") << u"downloadfile={server}|unzippath="_s << true;
        QTest::newRow("relative week folder") << u"downloadfile={server}|unzippath=kvet/2008-1-14"_s << true;
        QTest::newRow("no config.ini") << QString() << false;
    }
    void answersEvenWithNothingToDo() {
        QFETCH(QString, config);
        QFETCH(bool, reports);
        HttpServer server;
        server.Serve(u"/w.zip"_s, HttpReply::Ok(g_archive));
        Install install;
        QVERIFY2(install.Setup(), "no updater to copy (TARVOSS_BIN)");
        if (!config.isEmpty()) {
            config.replace(u"{server}"_s, server.Url(u"/w.zip"_s).toString()).replace(u"{week}"_s, install.week());
            QVERIFY(install.dir.WriteConfig(QStringList{u"[system]"_s, u"updateid=7"_s, u"downloading=1"_s} +
                                            config.split(u'|')));
        }
        // config.ini changes, and the tmp.zip of an earlier run goes when there is an address.
        const auto others = [&] {
            Files files = Snapshot(install.dir.path());
            files.remove(u"config.ini"_s);
            files.remove(u"tmp.zip"_s);
            return files;
        };
        const Files before = others();

        QVERIFY(install.Run(15000));
        QCOMPARE(others(), before);
        QCOMPARE(QFileInfo::exists(install.dir.config()), reports);
        if (reports) {
            QCOMPARE(install.System(u"updateresult"_s), u"7,fail"_s);
            QCOMPARE(install.System(u"downloading"_s), u"0"_s);
        }
    }

    // A second updater leaves the running one's files alone; the first, asked to end, reports it.
    void secondUpdaterTouchesNothing() {
        HttpServer server;
        server.Serve(u"/start"_s, HttpReply::Stalled(g_archive, 100));
        Install install;
        QVERIFY2(install.Setup(), "no updater to copy (TARVOSS_BIN)");
        QVERIFY(install.Configure(server.Url(u"/start"_s).toString()));
        QProcess first;
        install.Start(first);
        QTRY_COMPARE_WITH_TIMEOUT(server.Hits(u"/start"_s), 1, 10000);
        const Files before = Snapshot(install.dir.path());

        QVERIFY(install.Run(10000));
        QCOMPARE(Snapshot(install.dir.path()), before);
        QCOMPARE(server.Hits(u"/start"_s), 1);

        first.terminate();
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(install.System(u"updateresult"_s), u"7,fail"_s);
        QCOMPARE(install.System(u"downloading"_s), u"0"_s);
        QVERIFY(!install.Leftovers());
        QVERIFY(!QFileInfo::exists(install.week()));
    }
};

QTEST_GUILESS_MAIN(TestUpdater)
#include "test_updater.moc"
