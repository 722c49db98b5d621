// The real weekfetch.dll, run in a temporary program directory against a local HTTP server.

#include "fixtures.h"
#include "support/httpserver.h"
#include "support/programdir.h"
#include "common/settings.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace Qt::StringLiterals;
using Files = QMap<QString, QByteArray>;

Q_DECLARE_METATYPE(HttpReply)

namespace {

const QString kWeek = u"2008-1-14"_s;

// Quick by default; TARVOSS_FAULT_LONG=1 runs the long variants (3 GiB, a minute of trickle, many
// kill points).
bool LongRun() {
    return qEnvironmentVariableIntValue("TARVOSS_FAULT_LONG") != 0;
}

// A hidden entry in kvet/: what a run left of a week in the making.
QStringList HiddenIn(const QString& kvet) {
    return QDir(kvet)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .filter(QRegularExpression(u"^\\."_s));
}

// The updater as a child of our own, so its peak memory comes back exactly with its end.
struct Child {
    pid_t pid = -1;
    bool Start(const QString& exe, const QString& dir) {
        const QByteArray path = QFile::encodeName(exe);
        char* argv[] = {const_cast<char*>(path.constData()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, QFile::encodeName(dir).constData());
        const int rc = posix_spawn(&pid, path.constData(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0;
    }
    // Waits up to `ms`; the peak resident memory in KiB, or -1 when it had not ended (it is then killed).
    long Wait(int ms, int* status = nullptr) {
        QElapsedTimer clock;
        clock.start();
        int st = 0;
        rusage usage{};
        while (::wait4(pid, &st, WNOHANG, &usage) == 0) {
            if (clock.elapsed() > ms) {
                ::kill(pid, SIGKILL);
                ::wait4(pid, &st, 0, &usage);
                return -1;
            }
            QThread::msleep(5);
        }
        if (status)
            *status = st;
        return usage.ru_maxrss;
    }
    // Not ended yet (an ended child is left unreaped for Wait).
    bool Running() const {
        siginfo_t info{};
        return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }
    // Polls as fast as it can until the staging folder of `kvet` appears or the child ends.
    void AwaitStaging(const QString& kvet) const {
        QElapsedTimer clock;
        clock.start();
        while (HiddenIn(kvet).isEmpty() && Running() && clock.elapsed() < 20000) {
        }
    }
};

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
    QString Staging() const {
        const QStringList hidden = HiddenIn(kvet());
        return hidden.isEmpty() ? QString() : kvet() + u'/' + hidden.first();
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

QString ListingName(int i) {
    return u"c%1.txt"_s.arg(i, 4, 10, QLatin1Char('0'));
}

// `count` listing files numbered from `first`, each "new <number>".
QByteArray LargeArchive(int count, int first) {
    QList<ZipEntry> entries;
    for (int i = first; i < first + count; ++i)
        entries << Entry(QFile::encodeName(ListingName(i)), "new " + QByteArray::number(i));
    QTemporaryDir scratch;
    return ZipBytes(scratch.path() + u"/large.zip"_s, entries);
}

}  // namespace

class TestUpdater : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QTemporaryDir scratch;
        g_archive = ZipBytes(scratch.path() + u"/w.zip"_s, {Entry("2008-1-14/cctv1.txt", "19:30 新闻\r\n"),
                                                            Entry("2008-1-14/cctv2.txt", QByteArray(3000, 'x'))});
        QVERIFY(!g_archive.isEmpty());
    }

    void reportsEveryEnd_data() {
        QTest::addColumn<QString>("address");  // {server}, {closed} and {dir} are filled in
        QTest::addColumn<HttpReply>("reply");  // what the server answers for /start
        QTest::addColumn<bool>("weekExists");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("boundMs");
        QTest::addColumn<QString>("reason");  // how updatereason begins after "7,"; "" for none

        QByteArray damaged = g_archive;
        QVERIFY(DamageEntry(damaged, 1));
        const QString start = u"{server}/start"_s;
        const HttpReply archive = HttpReply::Ok(g_archive);
        QTest::newRow("success") << start << archive << false << true << 15000 << QString();
        QTest::newRow("success over an existing week") << start << archive << true << true << 15000 << QString();
        QTest::newRow("redirect") << start << HttpReply::MovedTo("/w.zip") << false << true << 15000 << QString();
        QTest::newRow("unreachable") << u"http://127.0.0.1:{closed}/start"_s << archive << true << false << 15000
                                     << u"refused"_s;
        QTest::newRow("404") << start << HttpReply::Status(404) << true << false << 15000 << u"http 404"_s;
        QTest::newRow("500") << start << HttpReply::Status(500) << false << false << 15000 << u"http 500"_s;
        QTest::newRow("cut short") << start << HttpReply::Cut(g_archive, g_archive.size() / 2) << true << false << 15000
                                   << u"cut"_s;
        QTest::newRow("hung up") << start << HttpReply::HangUp() << false << false << 15000 << u"cut"_s;
        // The program's own stall timeout (30 s) is what ends this one.
        QTest::newRow("stalled") << start << HttpReply::Stalled(g_archive, 100) << true << false << 60000
                                 << u"timeout"_s;
        QTest::newRow("page, not an archive") << start << HttpReply::Ok("<html><body>维护中</body></html>", "text/html")
                                              << true << false << 15000 << u"notguide"_s;
        QTest::newRow("damaged archive") << start << HttpReply::Ok(damaged) << true << false << 15000 << u"damaged"_s;
        QTest::newRow("damaged archive, no week")
            << start << HttpReply::Ok(damaged) << false << false << 15000 << u"damaged"_s;
        QTest::newRow("file address") << u"file://{dir}/good.zip"_s << archive << false << false << 15000
                                      << u"address"_s;
        QTest::newRow("redirect to a file address")
            << start << HttpReply::MovedTo("file:///etc/hostname") << false << false << 15000 << u"address"_s;
        QTest::newRow("redirect loop") << start << HttpReply::MovedTo("/start") << false << false << 15000
                                       << u"network"_s;
        // An XMLTV guide that cannot be read says where, and one of another week says so.
        QTest::newRow("broken guide") << start
                                      << HttpReply::Ok(
                                             "<?xml version=\"1.0\"?>\n<tv>\n<channel id=\"a\"></chanel>\n</tv>\n")
                                      << true << false << 15000 << u"xml 3:"_s;
        QTest::newRow("stale guide")
            << start
            << HttpReply::Ok(
                   "<tv><channel id=\"a\"><display-name>A</display-name></channel>"
                   "<programme start=\"20070101190000 +0000\" channel=\"a\"><title>T</title></programme></tv>")
            << true << false << 15000 << u"stale"_s;
    }

    void reportsEveryEnd() {
        QFETCH(QString, address);
        QFETCH(HttpReply, reply);
        QFETCH(bool, weekExists);
        QFETCH(bool, ok);
        QFETCH(int, boundMs);
        QFETCH(QString, reason);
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
        const QString recorded = install.System(u"updatereason"_s);
        if (reason.isEmpty())
            QCOMPARE(recorded, QString());
        else
            QVERIFY2(recorded.startsWith(u"7,"_s + reason), qPrintable(recorded));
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
        QTest::addColumn<QString>("reason");
        QTest::newRow("no address") << u"downloadfile=|unzippath={week}"_s << true << u"7,norequest"_s;
        QTest::newRow("no week folder named") << u"downloadfile={server}|unzippath="_s << true << u"7,write"_s;
        QTest::newRow("relative week folder")
            << u"downloadfile={server}|unzippath=kvet/2008-1-14"_s << true << u"7,write"_s;
        QTest::newRow("no config.ini") << QString() << false << QString();
    }
    void answersEvenWithNothingToDo() {
        QFETCH(QString, config);
        QFETCH(bool, reports);
        QFETCH(QString, reason);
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
            QCOMPARE(install.System(u"updatereason"_s), reason);
        }
    }

    // The body goes to disk through a small buffer whatever the server sends, however fast.
    void memoryStaysBoundedWhateverTheServerSends_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("withLength");
        const qint64 gib = qint64(1) << 30;
        QTest::newRow("3 GiB announced") << 3 * gib << true;  // refused before it is read
        QTest::newRow("unannounced") << (LongRun() ? 3 * gib : qint64(384) << 20) << false;  // read up to the cap
    }
    void memoryStaysBoundedWhateverTheServerSends() {
        QFETCH(qint64, size);
        QFETCH(bool, withLength);
        HttpServer server;
        server.Serve(u"/big"_s, HttpReply::Streamed(size, withLength));
        Install install;
        QVERIFY2(install.Setup(), "no updater to copy (TARVOSS_BIN)");
        QVERIFY(install.Configure(server.Url(u"/big"_s).toString()));
        Child child;
        QVERIFY(child.Start(install.exe(), install.dir.path()));
        const long peakKiB = child.Wait(300000);
        QVERIFY2(peakKiB > 0, "the updater did not end");
        qInfo("peak memory of the updater: %ld MiB for %lld MiB sent", peakKiB / 1024, size >> 20);
        QCOMPARE(install.System(u"updateresult"_s), u"7,fail"_s);  // no archive, or too large
        QVERIFY(!install.Leftovers());
#ifdef __SANITIZE_ADDRESS__
        QSKIP("the sanitizer's own bookkeeping makes the figure meaningless; the plain build checks it");
#endif
        QVERIFY2(peakKiB < 100 * 1024, qPrintable(QString::number(peakKiB / 1024) + u" MiB"_s));
    }

    // A server that trickles is given up after about a minute (below 1 KiB/s on average), not at
    // the half-hour deadline; the byte-to-byte timeout alone would never end it.
    void trickleIsAStall() {
        if (!LongRun())
            QSKIP("takes over a minute: TARVOSS_FAULT_LONG=1 (the download test checks the rule quickly)");
        HttpServer server;
        server.Serve(u"/slow"_s, HttpReply::Trickled(g_archive, 5000));
        Install install;
        QVERIFY2(install.Setup(), "no updater to copy (TARVOSS_BIN)");
        QVERIFY(install.Configure(server.Url(u"/slow"_s).toString()));
        QElapsedTimer clock;
        clock.start();
        QVERIFY2(install.Run(150000), "the updater did not end in time");
        qInfo("trickle given up after %lld s", clock.elapsed() / 1000);
        QCOMPARE(install.System(u"updateresult"_s), u"7,fail"_s);
        QVERIFY(!install.Leftovers());
    }

    // SIGTERM, SIGINT and SIGHUP end the run at once whatever it is doing, a password prompt open
    // or not: the week stays as it was and the end is reported as a failure.
    void terminationSignalEndsTheRunAtOnce_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("phase");
        for (const auto& [sig, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}})
            for (const char* phase : {"waiting", "downloading", "password prompt"})
                QTest::addRow("%s, %s", name, phase) << sig << QString::fromLatin1(phase);
        QTest::addRow("SIGTERM, unpacking") << SIGTERM << u"unpacking"_s;
    }
    void terminationSignalEndsTheRunAtOnce() {
        QFETCH(int, signal);
        QFETCH(QString, phase);
        HttpServer server;
        QByteArray archive = g_archive;
        if (phase == u"password prompt") {
            QTemporaryDir scratch;
            ZipEntry secret = Entry("cctv1.txt", "secret listing");
            secret.password = "pw";
            archive = ZipBytes(scratch.path() + u"/e.zip"_s, {secret, Entry("cctv2.txt", "plain")});
        } else if (phase == u"unpacking") {
            archive = LargeArchive(2000, 0);
        }
        server.Serve(u"/w.zip"_s, phase == u"downloading" ? HttpReply::Stalled(archive, 100) : HttpReply::Ok(archive));
        Install install;
        QVERIFY2(install.Setup(), "no updater to copy (TARVOSS_BIN)");
        QVERIFY(install.Configure(server.Url(u"/w.zip"_s).toString()));
        QVERIFY(WriteGbk(install.week() + u"/cctv1.txt"_s, u"old"_s));
        const Files before = Snapshot(install.kvet());

        Child child;
        QVERIFY(child.Start(install.exe(), install.dir.path()));
        // The stale tmp.zip goes once the updater is under way, its signal handling in place.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(install.dir.path() + u"/tmp.zip"_s), 10000);
        if (phase == u"downloading")
            QTRY_COMPARE_WITH_TIMEOUT(server.Hits(u"/w.zip"_s), 1, 10000);
        else if (phase != u"waiting")
            QTRY_VERIFY_WITH_TIMEOUT(!install.Staging().isEmpty(), 10000);
        if (phase == u"password prompt")
            QTest::qWait(300);  // the question is up
        QElapsedTimer clock;
        clock.start();
        ::kill(child.pid, signal);
        QVERIFY2(child.Wait(10000) > 0, "the updater did not end");
        qInfo("ended %lld ms after the signal", clock.elapsed());

        const QString result = install.System(u"updateresult"_s);
        QCOMPARE(install.System(u"downloading"_s), u"0"_s);
        if (phase == u"unpacking" && result == u"7,ok"_s) {
            qInfo("the signal came after the new week was in place");
            QCOMPARE(FilesIn(install.week()).size(), 2000);
        } else {
            QCOMPARE(result, u"7,fail"_s);
            QCOMPARE(Snapshot(install.kvet()), before);
        }
        QVERIFY(!install.Leftovers());
    }

    // kill -9 at any instant of a large merge (2,000 entries over a 2,000-file week, half of
    // them the same names) leaves exactly the old week or exactly the new one, and the next run
    // clears what the killed one left and succeeds.
    void killedAtAnyInstantLeavesAWholeWeek() {
        const QByteArray archive = LargeArchive(2000, 1000);
        HttpServer server;
        server.Serve(u"/w.zip"_s, HttpReply::Ok(archive));
        Install install;
        QVERIFY2(install.Setup(), "no updater to copy (TARVOSS_BIN)");
        QVERIFY(install.Configure(server.Url(u"/w.zip"_s).toString()));
        const auto makeOldWeek = [&] {
            QDir(install.week()).removeRecursively();
            QDir().mkpath(install.week());
            for (int i = 0; i < 2000; ++i) {
                QFile f(install.week() + u'/' + ListingName(i));
                if (!f.open(QIODevice::WriteOnly))
                    return false;
                f.write("old " + QByteArray::number(i));
            }
            return true;
        };
        QVERIFY(makeOldWeek());
        const Files oldWeek = FilesIn(install.week());
        Files newWeek = oldWeek;
        for (int i = 1000; i < 3000; ++i)
            newWeek[ListingName(i)] = "new " + QByteArray::number(i);

        // A whole run first, to learn how long the unpacking and the swap take here.
        Child reference;
        QVERIFY(reference.Start(install.exe(), install.dir.path()));
        reference.AwaitStaging(install.kvet());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(reference.Wait(60000) > 0);
        const qint64 span = std::max<qint64>(clock.elapsed(), 20);
        QCOMPARE(FilesIn(install.week()), newWeek);

        const int points = LongRun() ? 100 : 8;
        int old = 0, whole = 0;
        for (int k = 0; k < points; ++k) {
            QVERIFY(makeOldWeek());
            QVERIFY(install.Configure(server.Url(u"/w.zip"_s).toString()));
            Child child;
            QVERIFY(child.Start(install.exe(), install.dir.path()));
            child.AwaitStaging(install.kvet());
            QThread::usleep(quint64(span * 1000 * k / points));
            ::kill(child.pid, SIGKILL);
            child.Wait(10000);
            const Files week = FilesIn(install.week());
            QVERIFY2(week == oldWeek || week == newWeek, qPrintable(u"kill point %1: a mixed week"_s.arg(k)));
            (week == oldWeek ? old : whole)++;
        }
        qInfo("%d kill points over %lld ms: %d left the old week, %d the new one", points, span, old, whole);

        QVERIFY(install.Configure(server.Url(u"/w.zip"_s).toString()));
        QVERIFY(install.Run(60000));
        QCOMPARE(install.System(u"updateresult"_s), u"7,ok"_s);
        QCOMPARE(FilesIn(install.week()), newWeek);
        QCOMPARE(HiddenIn(install.kvet()), QStringList());
        QVERIFY(!install.Leftovers());
    }

    // A copy killed at any instant of taking its lock (the file made, nothing written into it yet)
    // or of clearing an older one never keeps the next run out.
    void lockOfAKilledRunNeverKeepsTheNextOut() {
        HttpServer server;
        server.Serve(u"/w.zip"_s, HttpReply::Ok(g_archive));
        Install install;
        QVERIFY2(install.Setup(), "no updater to copy (TARVOSS_BIN)");
        QVERIFY(install.Configure(server.Url(u"/w.zip"_s).toString()));
        for (const char* name : {"weekfetch.lock", "weekfetch.lock.rmlock"})
            QVERIFY(QFile(install.dir.path() + u'/' + QLatin1String(name)).open(QIODevice::WriteOnly));
        QVERIFY(install.Run(30000));
        QCOMPARE(install.System(u"updateresult"_s), u"7,ok"_s);
        QVERIFY(QFileInfo::exists(install.week() + u"/cctv1.txt"_s));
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

    // A request written by hand in an LF-only config.ini, without a token: the report keeps the
    // file's line ends and writes no outcome that could pass for another request's.
    void reportKeepsLineEndsAndNeedsAToken() {
        HttpServer server;
        server.Serve(u"/w.zip"_s, HttpReply::Ok(g_archive));
        Install install;
        QVERIFY2(install.Setup(), "no updater to copy (TARVOSS_BIN)");
        {
            QFile f(install.dir.config());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[system]\ndownloadfile=" + server.Url(u"/w.zip"_s).toString().toUtf8() +
                    "\nunzippath=" + QFile::encodeName(install.week()) + "\n");
        }
        QVERIFY(install.Run(30000));
        QVERIFY(QFileInfo::exists(install.week() + u"/cctv1.txt"_s));
        QCOMPARE(install.System(u"downloading"_s), u"0"_s);
        QCOMPARE(install.System(u"updateresult"_s), u"<none>"_s);
        QFile f(install.dir.config());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(!f.readAll().contains('\r'));
    }
};

QTEST_GUILESS_MAIN(TestUpdater)
#include "test_updater.moc"
