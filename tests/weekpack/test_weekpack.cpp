// The weekpack tool as its users run it: the built program, its exit status and messages, the
// archive it writes fetched and unpacked by the built updater, and config.ini edited in one go.

#include "common/cp936.h"
#include "support/gzip.h"
#include "support/httpserver.h"
#include "support/programdir.h"
#include "common/durable.h"
#include "common/settings.h"
#include "common/week.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QThread>
#include <QProcess>
#include <QTest>

#include <zip.h>

#include <signal.h>

namespace {

// TESTS_SOURCE_DIR has to be defined by the build as a string literal, because it is joined to the
// rest of the path at compile time. The counts and file names expected below depend on this
// guide's contents.
const QString kFixture = QStringLiteral(TESTS_SOURCE_DIR "/listings/fixtures/week.xml");

// `code` stays -1 when the program could not be started or crashed, so such a run matches none of
// the exit codes the tests expect (0, 1 or 2).
struct Run {
    int code = -1;
    QString out, err;
};

// Runs the tool to its end and collects both output streams. `input` becomes its standard input;
// with the default empty array the tool reads end of file straight away.
Run Weekpack(const QStringList& args, const QByteArray& input = QByteArray()) {
    QProcess p;
    p.start(qEnvironmentVariable("TARVOSS_BIN") + QStringLiteral("/weekpack"), args);
    if (!p.waitForStarted(10000))
        return {};
    p.write(input);
    // The write above only queues the bytes. The channel closes once they are written, which
    // happens inside waitForFinished, and a tool reading its guide from "-" needs that end of file
    // to finish.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput()), QString::fromLocal8Bit(p.readAllStandardError())};
}

// The week's listing files (the programme details beside them are not one).
QMap<QString, QByteArray> Snapshot(const QString& folder) {
    // Keyed by file name, so comparing two snapshots compares names and contents alike, and keys()
    // comes out sorted. Hidden files count, subfolders do not, and a missing folder gives an empty
    // map.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName() != QLatin1String(kDetailsFileName))
            files.insert(it.fileName(), ReadBytes(path));
    }
    return files;
}

// The 17th is a Thursday, on purpose: the tool has to go back to the Monday, so the tests look for
// the week 2008-1-14. Naming the zone keeps the expected days independent of any default.
const QStringList kWeekArgs = {QStringLiteral("--week"), QStringLiteral("2008-1-17"), QStringLiteral("--tz"),
                               QStringLiteral("Asia/Shanghai")};

}  // namespace

// The tests need TARVOSS_BIN to name the folder of the built programs. None relies on what another
// leaves behind, so each can be run alone.
class TestWeekpack : public QObject {
    Q_OBJECT

private slots:
    // What a publisher serves, fetched and unpacked by the real updater, is what --into writes.
    void zipExtractedByTheUpdaterIsTheWeekIntoWrites() {
        QTemporaryDir work;
        const QString zipPath = work.path() + QStringLiteral("/week.zip");
        Run r = Weekpack(QStringList{kFixture, QStringLiteral("--zip"), zipPath} + kWeekArgs);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(r.out.contains(QStringLiteral("2 channels, 13 programmes in the week of 2008-1-14")));

        ProgramDir into;
        r = Weekpack(QStringList{kFixture, QStringLiteral("--into"), into.path()} + kWeekArgs);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(!QFile::exists(into.config()));  // no config.ini keys

        // The built updater fetches the archive from a server and unpacks it, as for a user.
        HttpServer server;
        server.Serve("/download/zizerozi.zip", HttpReply::Ok(ReadBytes(zipPath)));
        ProgramDir fetched;
        QVERIFY(fetched.InstallBuilt(QStringLiteral("weekfetch.dll")));
        QVERIFY(QDir().mkpath(fetched.path() + QStringLiteral("/kvet")));
        // The updater puts the updateid in front of its outcome, which is why the result checked
        // below is "7,ok" and not just "ok".
        QVERIFY(fetched.WriteConfig({QStringLiteral("[system]"),
                                     QStringLiteral("downloadfile=") + server.Url("/download/zizerozi.zip").toString(),
                                     QStringLiteral("unzippath=") + fetched.week(QStringLiteral("2008-1-14")),
                                     QStringLiteral("updateid=7"), QStringLiteral("downloading=1")}));
        QProcess updater;
        updater.setWorkingDirectory(fetched.path());
        updater.start(fetched.path() + QStringLiteral("/weekfetch.dll"), QStringList());
        QVERIFY(updater.waitForFinished(60000));
        QCOMPARE(ReadSetting(QStringLiteral("system"), QStringLiteral("updateresult"), QString(), fetched.config()),
                 QStringLiteral("7,ok"));
        const QMap<QString, QByteArray> week = Snapshot(into.week(QStringLiteral("2008-1-14")));
        // Pinning the names first keeps the next comparison honest: two empty snapshots would be
        // equal as well. The order is that of the map's keys, ASCII before Chinese.
        QCOMPARE(week.keys(), (QStringList{QStringLiteral("Arts_Culture.txt"), QStringLiteral("新闻一台.txt")}));
        QCOMPARE(Snapshot(fetched.week(QStringLiteral("2008-1-14"))), week);

        // Entry names are code page 936 bytes without the UTF-8 flag, plain files, no folders.
        int error = 0;
        // The updater's success does not show how the names are stored, so the archive is also
        // opened directly with libzip.
        zip_t* za = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &error);
        QVERIFY(za);
        QStringList raw;
        for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
            raw << cp936::Decode(QByteArray(zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_RAW)));
            // Strict mode treats a name without the UTF-8 flag as code page 437 and converts it to
            // UTF-8, so Chinese bytes come back changed. A pure ASCII name is the same in both
            // modes, hence the exception for Arts_Culture.txt.
            const QByteArray strict = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_STRICT);
            const QByteArray asIs = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_RAW);
            QVERIFY(asIs == "Arts_Culture.txt" || strict != asIs);  // libzip converts only unflagged names
        }
        zip_discard(za);
        // Entries come in archive order, the map's keys in sorted order. A folder entry would show
        // up here as an extra name and fail the comparison.
        raw.sort();
        QCOMPARE(raw, week.keys());
    }

    // Exit status 2 stands for a command line the tool does not accept, 1 for an acceptable one
    // whose guide, week or target folder fails. `message` is a fragment to be found in standard
    // error.
    void usageAndInputErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // Every row is checked for the absence of this file, so one left in the temporary folder
        // by something else would fail them all.
        const QString out = QDir::tempPath() + QStringLiteral("/weekpack-never-written.zip");
        QTest::newRow("nothing") << QStringList{} << 2 << QStringLiteral("no GUIDE given");
        QTest::newRow("no mode") << QStringList{kFixture} << 2 << QStringLiteral("give one of");
        QTest::newRow("two modes") << QStringList{kFixture, QStringLiteral("--zip"), out, QStringLiteral("--into"),
                                                  QStringLiteral("/tmp")}
                                   << 2 << QStringLiteral("give one of");
        QTest::newRow("unknown option") << QStringList{kFixture, QStringLiteral("--zap"), out} << 2
                                        << QStringLiteral("unknown option --zap");
        QTest::newRow("option without its value")
            << QStringList{kFixture, QStringLiteral("--zip")} << 2 << QStringLiteral("--zip needs a value");
        QTest::newRow("bad week") << QStringList{kFixture, QStringLiteral("--zip"), out, QStringLiteral("--week"),
                                                 QStringLiteral("14.1.2008")}
                                  << 2 << QStringLiteral("yyyy-M-d");
        QTest::newRow("bad zone") << QStringList{kFixture, QStringLiteral("--zip"), out, QStringLiteral("--tz"),
                                                 QStringLiteral("Mars/Olympus")}
                                  << 2 << QStringLiteral("unknown time zone");
        QTest::newRow("missing guide") << QStringList{QStringLiteral("/nonexistent/guide.xml"), QStringLiteral("--zip"),
                                                      out}
                                       << 1 << QStringLiteral("cannot read /nonexistent/guide.xml");
        // 1 January 2009 is a Thursday, so its week starts on Monday 29 December 2008: the message
        // must name a day in the previous year.
        QTest::newRow("no programme this week")
            << QStringList{kFixture, QStringLiteral("--zip"), out, QStringLiteral("--week"), QStringLiteral("2009-1-1")}
            << 1 << QStringLiteral("no programme in the week of 2008-12-29");
        // `+` binds tighter than `<<`, so the week arguments join the list before it is streamed
        // into the row as one column.
        QTest::newRow("into a folder that is not there")
            << QStringList{kFixture, QStringLiteral("--into"), QStringLiteral("/nonexistent/dir")} + kWeekArgs << 1
            << QStringLiteral("is not a folder");
    }
    void usageAndInputErrors() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const Run r = Weekpack(args);
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(r.err.startsWith(QStringLiteral("weekpack: ")));
        QVERIFY(!QFile::exists(QDir::tempPath() + QStringLiteral("/weekpack-never-written.zip")));
    }

    void helpAndXmlErrorsAreOneClearLine() {
        Run r = Weekpack({QStringLiteral("--help")});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.startsWith(QStringLiteral("Usage: weekpack GUIDE --zip OUT.zip")));

        QTemporaryDir work;
        const QString bad = work.path() + QStringLiteral("/bad.xml");
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            "<?xml version=\"1.0\"?>\n<tv>\n  <channel id=\"a\">\n    <display-name>A</display-name>\n  "
            "</chanel>\n</tv>\n");
        // QFile buffers its writes; closing it puts the whole text on disk before the tool opens
        // the file.
        f.close();
        r = Weekpack({bad, QStringLiteral("--zip"), work.path() + QStringLiteral("/out.zip")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.startsWith(QStringLiteral("weekpack: %1:5:").arg(bad)), qPrintable(r.err));
        QCOMPARE(r.err.count(u'\n'), 1);
        QVERIFY(!QFile::exists(work.path() + QStringLiteral("/out.zip")));
        QVERIFY(!r.err.contains(u'\r'));  // no progress bar when standard error is not a terminal
    }

    void guideFromStandardInputAndFromAnAddress() {
        const QByteArray xml = ReadBytes(kFixture);
        ProgramDir fromStdin;
        // Standard input has no file name to give the compression away, so the tool has to
        // recognise gzip from the bytes themselves.
        Run r = Weekpack(QStringList{QStringLiteral("-"), QStringLiteral("--into"), fromStdin.path()} + kWeekArgs,
                         Gzip(xml));
        QVERIFY2(r.code == 0, qPrintable(r.err));

        HttpServer server;
        server.Serve("/guide.xml.gz", HttpReply::Ok(Gzip(xml)));
        ProgramDir fromWeb;
        r = Weekpack(QStringList{server.Url("/guide.xml.gz").toString(), QStringLiteral("--into"), fromWeb.path()} +
                     kWeekArgs);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(Snapshot(fromWeb.week(QStringLiteral("2008-1-14"))),
                 Snapshot(fromStdin.week(QStringLiteral("2008-1-14"))));
        // Rules out that the two weeks were equal only because both were empty.
        QCOMPARE(Snapshot(fromWeb.week(QStringLiteral("2008-1-14"))).size(), 2);

        r = Weekpack(QStringList{server.Url("/missing.xml").toString(), QStringLiteral("--into"), fromWeb.path()} +
                     kWeekArgs);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("the download failed")), qPrintable(r.err));
    }

    // The updater killed at any instant of an XMLTV update leaves the whole old week or the whole
    // new one, and the next run clears what the killed one left and succeeds.
    // --into takes the lock every writer of the week takes: while another holds it (an updater in
    // its swap) weekpack waits and changes nothing, then writes the week with the user's files.
    void intoWaitsForTheWeeksLock() {
        ProgramDir dir;
        const QString kvet = dir.path() + QStringLiteral("/kvet");
        const QString week = dir.week(QStringLiteral("2008-1-14"));
        // WriteGbk also creates the missing folders, so kvet is there when the lock file is made
        // in it. mine.txt plays the user's own file, which must survive the merge.
        QVERIFY(WriteGbk(week + QStringLiteral("/mine.txt"), QStringLiteral("mine")));
        durable::FileLock held;
        QVERIFY(held.Acquire(kvet + QStringLiteral("/.weeks.lock"), 0));
        // Started directly and not through Weekpack(), which would block until the end while this
        // test still holds the lock.
        QProcess p;
        p.start(qEnvironmentVariable("TARVOSS_BIN") + QStringLiteral("/weekpack"),
                QStringList{kFixture, QStringLiteral("--into"), dir.path()} + kWeekArgs);
        QVERIFY(p.waitForStarted(10000));
        QVERIFY(!p.waitForFinished(1500));  // waiting
        QCOMPARE(QDir(week).entryList(QDir::Files), QStringList{QStringLiteral("mine.txt")});
        held.Release();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QDir(week).entryList(QDir::Files),
                 (QStringList{QStringLiteral("Arts_Culture.txt"), QStringLiteral("mine.txt"),
                              QStringLiteral("新闻一台.txt")}));
    }

    void killedXmltvUpdateLeavesAWholeWeek() {
        QByteArray xml = "<?xml version=\"1.0\"?>\n<tv>\n";
        // 400 channels with 100 programmes each make the update long enough to be hit midway.
        for (int c = 0; c < 400; ++c) {
            xml += "<channel id=\"c" + QByteArray::number(c) + "\"><display-name>ch" + QByteArray::number(c) +
                   "</display-name></channel>\n";
            // p / 20 gives the days 14 to 18 and p % 14 the hours 10 to 23, both always two
            // digits. For p = 47 that is day 16, hour 15: 20080116150000. Starts repeat within a
            // day: p = 0 and p = 14 both fall at 10:00 on the 14th.
            for (int p = 0; p < 100; ++p)
                xml += "<programme start=\"200801" + QByteArray::number(14 + p / 20) + QByteArray::number(10 + p % 14) +
                       "0000 +0800\" channel=\"c" + QByteArray::number(c) + "\"><title>节目</title></programme>\n";
        }
        xml += "</tv>\n";
        HttpServer server;
        server.Serve("/guide.xml.gz", HttpReply::Ok(Gzip(xml)));
        ProgramDir dir;
        QVERIFY(dir.InstallBuilt(QStringLiteral("weekfetch.dll")));
        const QString kvet = dir.path() + QStringLiteral("/kvet");
        const QString week = dir.week(QStringLiteral("2008-1-14"));
        // Called before each run, since a finished run sets downloading to 0 and the request has
        // to be made afresh.
        const auto configure = [&] {
            return dir.WriteConfig(
                {QStringLiteral("[system]"), QStringLiteral("downloadfile=") + server.Url("/guide.xml.gz").toString(),
                 QStringLiteral("unzippath=") + week, QStringLiteral("updateid=7"), QStringLiteral("downloading=1")});
        };
        // The old files have the same names as the new ones, so a half-done swap shows in the
        // contents. The folder is emptied first so that nothing of the previous round remains.
        const auto makeOldWeek = [&] {
            QDir(week).removeRecursively();
            for (int c = 0; c < 400; ++c)
                if (!WriteGbk(week + QStringLiteral("/ch%1.txt").arg(c), QStringLiteral("old")))
                    return false;
            return true;
        };
        const auto start = [&](QProcess& p) {
            p.setWorkingDirectory(dir.path());
            p.start(dir.path() + QStringLiteral("/weekfetch.dll"), QStringList());
            return p.waitForStarted(10000);
        };
        // The updater waits a second before it asks: the kill points are spread over the time from
        // its request (the download, the conversion, the swap) to its end.
        int hits = 0;
        const auto awaitRequest = [&](QProcess& p) {
            while (server.Hits("/guide.xml.gz") == hits && p.state() == QProcess::Running)
                QThread::usleep(500);
            hits = server.Hits("/guide.xml.gz");
        };
        QVERIFY(makeOldWeek() && configure());
        QElapsedTimer clock;
        {
            QProcess p;
            QVERIFY(start(p));
            awaitRequest(p);
            clock.start();
            QVERIFY(p.waitForFinished(60000));
        }
        // At least 20 ms, so that the kill points stay apart even on a very fast machine.
        const qint64 span = std::max<qint64>(clock.elapsed(), 20);
        const QMap<QString, QByteArray> newWeek = Snapshot(week);
        QCOMPARE(newWeek.size(), 400);
        // Shows that the run really replaced the files: a listing that still said "old" would make
        // the old and new weeks indistinguishable below.
        QVERIFY(newWeek.first().startsWith(cp936::Encode(QStringLiteral("08/01/14 星期一"))));

        int old = 0, whole = 0;
        for (int k = 0; k < 6; ++k) {
            QVERIFY(makeOldWeek() && configure());
            // Taken before the updater starts, while the week is certainly the old one.
            const QMap<QString, QByteArray> oldWeek = Snapshot(week);
            QProcess p;
            QVERIFY(start(p));
            awaitRequest(p);
            // Milliseconds to microseconds, in sixths of the span: with 600 ms the kills come 0,
            // 100, 200, 300, 400 and 500 ms after the request.
            QThread::usleep(quint64(span * 1000 * k / 6));
            ::kill(pid_t(p.processId()), SIGKILL);
            // The process must be gone before the week is read, or the snapshot could catch it
            // still writing.
            p.waitForFinished(10000);
            const QMap<QString, QByteArray> now = Snapshot(week);
            // A week folder missing in mid-swap reads as an empty map, which equals neither week
            // and fails here too.
            QVERIFY2(now == oldWeek || now == newWeek,
                     qPrintable(QStringLiteral("kill point %1: a mixed week").arg(k)));
            (now == oldWeek ? old : whole)++;
        }
        qInfo("6 kill points over the %lld ms after the request: %d left the old week, %d the new one", span, old,
              whole);
        // The old week is deliberately not rebuilt: this run starts from whatever the sixth kill
        // left behind.
        QVERIFY(configure());
        QProcess last;
        QVERIFY(start(last));
        QVERIFY(last.waitForFinished(60000));
        QCOMPARE(ReadSetting(QStringLiteral("system"), QStringLiteral("updateresult"), QString(), dir.config()),
                 QStringLiteral("7,ok"));
        QCOMPARE(Snapshot(week), newWeek);
        // Hidden entries are listed too, so a staging folder or lock file left in kvet would fail
        // this.
        QCOMPARE(QDir(kvet).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("2008-1-14")});
    }

    // New channels under the group, known ones left alone, the rest of the file kept as it was.
    void channelsAreAddedOnce() {
        ProgramDir dir;
        // Section [0] lists the groups and [1] the channels, each entry there starting with its
        // group's number; `num` is the count of entries. 新闻一台 is already in group 0 with an extra
        // field, which must survive.
        QVERIFY(dir.WriteConfig({QStringLiteral("; a comment the rewrite keeps"), QStringLiteral("[0]"),
                                 QStringLiteral("num=1"), QStringLiteral("0=央视频道"), QStringLiteral("[1]"),
                                 QStringLiteral("num=1"), QStringLiteral("0=0,新闻一台,extra field"),
                                 QStringLiteral("[tx]"), QStringLiteral("num=0")}));
        Run r = Weekpack({kFixture, QStringLiteral("--channels"), dir.config(), QStringLiteral("--group"),
                          QStringLiteral("网络频道")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(QStringLiteral("1 channels added to group 网络频道, 1 listed already")),
                 qPrintable(r.out));
        // The new group becomes number 1, so num in [0] goes from 1 to 2, and Arts_Culture is
        // entry 1 of [1] with group number 1. 新闻一台 stays in group 0 although --group names
        // another.
        QCOMPARE(ReadGbk(dir.config()),
                 QStringLiteral(
                     "; a comment the rewrite keeps\r\n[0]\r\nnum=2\r\n0=央视频道\r\n1=网络频道\r\n[1]\r\nnum=2\r\n"
                     "0=0,新闻一台,extra field\r\n1=1,Arts_Culture\r\n[tx]\r\nnum=0\r\n"));
        // Compared as raw bytes, so that a change of encoding or line ends would be noticed as
        // well.
        const QByteArray before = ReadBytes(dir.config());
        r = Weekpack({kFixture, QStringLiteral("--channels"), dir.config()});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(ReadBytes(dir.config()), before);  // nothing new: not even the default group is made
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestWeekpack)
#include "test_weekpack.moc"
