// What the built programs ask of the system when they replace config.ini and a week, as strace
// records it: each rename is preceded by a sync of what it renames and followed by a sync of the
// folder, config.ini is never written in place, and nothing is ever removed from the week a
// reader may be looking at.

#include "support/httpserver.h"
#include "support/programdir.h"
#include "weekfetch/fixtures.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs a built program under strace and judges it by the order of its system calls. The test lays
// out a program folder, with or without an existing week, and starts either the updater against a
// local HTTP server or weekpack on a guide file. ParseTrace turns the trace into a list of Call
// entries, CheckRenames looks for the syncs around the renames of interest, and the test goes
// through the same list for writes and removals. Paths are compared as plain strings, so trace and
// test must spell them alike.
const QString kWeek = QStringLiteral("2008-1-14");
const QString kGuide = QStringLiteral(TESTS_SOURCE_DIR "/listings/fixtures/week.xml");

// Carries no time or process id: the position in the list is the only record of what came before
// what.
struct Call {
    enum Kind { Sync, Rename, Remove, OpenForWriting } kind;
    QString path;    // what is synced, removed or opened; a rename's source
    QString target;  // a rename's target
    QString text;    // the line, for messages
};

// "5</tmp/x/kvet>" and "\"name\"" into /tmp/x/kvet/name.
QString Joined(const QString& dir, const QString& name) {
    return name.startsWith(u'/') ? name : dir + u'/' + name;
}

// The calls that matter from strace -f -y output, in order; a call split by another thread's is
// put back together first.
QList<Call> ParseTrace(const QString& file) {
    QFile f(file);
    // An unreadable trace gives an empty list, which the caller must test for, since CheckRenames
    // finds nothing wrong in one.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    QHash<QString, QString> unfinished;  // pid -> the start of its call
    static const QRegularExpression pidPrefix(QStringLiteral("^(\\d+)\\s+"));
    // Needs the path that -y prints after the descriptor, and the result 0: a sync that failed
    // proves nothing and is dropped.
    static const QRegularExpression sync(QStringLiteral("^f(?:data)?sync\\(\\d+<([^>]*)>\\)\\s*=\\s*0"));
    // The folder argument can be a number or AT_FDCWD, hence the word before its path. The loose
    // stretch before the closing bracket takes in the flags that renameat2 has as a fifth argument
    // and renameat lacks.
    static const QRegularExpression renameAt(
        QStringLiteral("^renameat2?\\(\\w+<([^>]*)>, \"([^\"]*)\", \\w+<([^>]*)>, \"([^\"]*)\"[^)]*\\)\\s*=\\s*0"));
    static const QRegularExpression renamePlain(QStringLiteral("^rename\\(\"([^\"]*)\", \"([^\"]*)\"\\)\\s*=\\s*0"));
    static const QRegularExpression unlinkAt(
        QStringLiteral("^unlinkat\\(\\w+<([^>]*)>, \"([^\"]*)\", [^)]*\\)\\s*=\\s*0"));
    static const QRegularExpression unlinkPlain(QStringLiteral("^(?:unlink|rmdir)\\(\"([^\"]*)\"\\)\\s*=\\s*0"));
    // Asks for no result, unlike the patterns above, so an attempt to open for writing counts even
    // if it failed. The third group takes the flags and stops before the mode.
    static const QRegularExpression openAt(QStringLiteral("^openat\\(\\w+(?:<([^>]*)>)?, \"([^\"]*)\", ([A-Z_|]+)"));
    QList<Call> calls;
    for (QString line : lines) {
        QString pid;
        if (const auto m = pidPrefix.match(line); m.hasMatch()) {
            pid = m.captured(1);
            line = line.mid(m.capturedLength());
        }
        if (line.endsWith(QLatin1String(" <unfinished ...>"))) {
            // The marker with its leading space is 17 characters, so what is kept ends where the
            // call broke off. One entry per process id is enough, because a thread cannot start
            // another call until this one returns.
            unfinished[pid] = line.chopped(17);
            continue;
        }
        if (line.startsWith(QLatin1String("<... "))) {
            const qsizetype resumed = line.indexOf(QLatin1String("resumed>"));
            if (resumed < 0)
                continue;
            // The 8 is the length of "resumed>". An fsync cut off after its descriptor gets its ")
            // = 0" back here and then fits the sync pattern. The call takes its place in the list
            // where it ended, not where it began.
            line = unfinished.take(pid) + line.mid(resumed + 8);
        }
        if (const auto m = sync.match(line); m.hasMatch())
            calls.append({Call::Sync, m.captured(1), {}, line});
        else if (const auto r = renameAt.match(line); r.hasMatch())
            calls.append(
                {Call::Rename, Joined(r.captured(1), r.captured(2)), Joined(r.captured(3), r.captured(4)), line});
        else if (const auto p = renamePlain.match(line); p.hasMatch())
            calls.append({Call::Rename, p.captured(1), p.captured(2), line});
        else if (const auto u = unlinkAt.match(line); u.hasMatch())
            calls.append({Call::Remove, Joined(u.captured(1), u.captured(2)), {}, line});
        else if (const auto v = unlinkPlain.match(line); v.hasMatch())
            calls.append({Call::Remove, v.captured(1), {}, line});
        else if (const auto o = openAt.match(line);
                 o.hasMatch() &&
                 QRegularExpression(QStringLiteral("O_WRONLY|O_RDWR|O_TRUNC")).match(o.captured(3)).hasMatch())
            calls.append({Call::OpenForWriting, Joined(o.captured(1), o.captured(2)), {}, line});
    }
    return calls;
}

// Empty when every rename onto (or of) one of `names` is synced before and after, else what is not.
QString CheckRenames(const QList<Call>& calls, const QStringList& names, int& checked) {
    // The count goes back to the caller because an empty answer also results when no rename
    // matched at all.
    checked = 0;
    for (int i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        // Matching the source as well as the target means that moving an old week aside is counted
        // too, not just putting a new one in place.
        if (c.kind != Call::Rename || !(names.contains(c.target) || names.contains(c.path)))
            continue;
        ++checked;
        bool before = false;
        for (int j = i - 1; j >= 0 && !before; --j)
            before = calls[j].kind == Call::Sync && calls[j].path == c.path;
        if (!before)
            return QStringLiteral("not synced before its rename: ") + c.text;
        // The folder is that of the new name: for /tmp/x/config.ini it is /tmp/x.
        const QString folder = QFileInfo(c.target).path();
        bool after = false;
        for (int j = i + 1; j < calls.size() && !after; ++j) {
            // With two renames onto config.ini each needs a folder sync of its own; a single one
            // after the second leaves the first reported.
            if (calls[j].kind == Call::Rename && calls[j].target == c.target)
                break;  // the next rename of the same name came first
            after = calls[j].kind == Call::Sync && calls[j].path == folder;
        }
        if (!after)
            return QStringLiteral("folder not synced after: ") + c.text;
    }
    return QString();
}

}  // namespace

class TestDurability : public QObject {
    Q_OBJECT

private slots:
    void renamesAreSyncedAndNothingIsWrittenInPlace_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("weekExists");
        QTest::newRow("updater, week replaced") << "updater" << true;
        QTest::newRow("updater, new week") << "updater" << false;
        QTest::newRow("weekpack --into, week replaced") << "weekpack" << true;
    }
    void renamesAreSyncedAndNothingIsWrittenInPlace() {
        QFETCH(QString, program);
        QFETCH(bool, weekExists);
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            QSKIP("strace is not installed (scripts/setup.sh installs it)");
        ProgramDir dir;
        const QString week = dir.week(kWeek);
        QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/kvet")));
        if (weekExists) {
            QVERIFY(QDir().mkpath(week));
            // The served archive has no such file, so finding it afterwards shows that the old
            // week's own files were carried over. Both files close at the end of this block, which
            // writes their contents out before the program starts.
            QFile mine(week + QStringLiteral("/mine.txt"));
            QVERIFY(mine.open(QIODevice::WriteOnly));
            mine.write("mine");
            QFile old(week + QStringLiteral("/cctv1.txt"));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        HttpServer server;
        QTemporaryDir scratch;
        QStringList args;
        if (program == u"updater") {
            const QString zip = scratch.path() + QStringLiteral("/w.zip");
            QVERIFY(WriteZip(zip, {Entry("cctv1.txt", "19:30 news\r\n"), Entry("cctv2.txt", "20:00 film\r\n")}));
            QFile z(zip);
            QVERIFY(z.open(QIODevice::ReadOnly));
            server.Serve(QStringLiteral("/w.zip"), HttpReply::Ok(z.readAll()));
            QVERIFY(dir.InstallBuilt(QStringLiteral("weekfetch.dll")));
            QVERIFY(dir.WriteConfig({QStringLiteral("[system]"),
                                     QStringLiteral("downloadfile=") + server.Url(QStringLiteral("/w.zip")).toString(),
                                     QStringLiteral("unzippath=") + week, QStringLiteral("updateid=7"),
                                     QStringLiteral("downloading=1")}));
            args << dir.path() + QStringLiteral("/weekfetch.dll");
        } else {
            args << qEnvironmentVariable("TARVOSS_BIN") + QStringLiteral("/weekpack") << kGuide
                 << QStringLiteral("--into") << dir.path() << QStringLiteral("--week") << kWeek
                 << QStringLiteral("--tz") << QStringLiteral("Asia/Shanghai");
        }
        const QString trace = scratch.path() + QStringLiteral("/trace");
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The leak check of a sanitizer build cannot run under a tracer; the rest of it can.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        p.setProcessEnvironment(env);
        // Here -f follows threads and child processes, -y adds the path behind each descriptor,
        // which the patterns rely on, and -o keeps the trace apart from the program's error
        // output. The program and its arguments must come last.
        p.start(strace,
                QStringList{QStringLiteral("-f"), QStringLiteral("-y"), QStringLiteral("-qq"), QStringLiteral("-s"),
                            QStringLiteral("512"), QStringLiteral("-o"), trace, QStringLiteral("-e"),
                            QStringLiteral("trace=fsync,fdatasync,rename,renameat,renameat2,unlink,"
                                           "unlinkat,rmdir,openat")} +
                    args);
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(QFileInfo::exists(week + QStringLiteral("/cctv1.txt")) ||
                QDir(week).entryList(QDir::Files).size() >= 2);
        if (weekExists)
            QVERIFY(QFileInfo::exists(week + QStringLiteral("/mine.txt")));

        const QList<Call> calls = ParseTrace(trace);
        QVERIFY2(!calls.isEmpty(), "no trace");
        int weekRenames = 0, configRenames = 0;
        QString wrong = CheckRenames(calls, {week}, weekRenames);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // Exactly one rename may touch the week, even when it replaces an existing one: moving the
        // old week away and then the new one in would count 2.
        QCOMPARE(weekRenames, 1);
        const QString config = dir.config();
        wrong = CheckRenames(calls, {config}, configRenames);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // Works both ways: the updater must have renamed config.ini at least once, and weekpack
        // must not have renamed it at all.
        QCOMPARE(configRenames > 0, program == u"updater");
        for (const Call& c : calls) {
            QVERIFY2(!(c.kind == Call::OpenForWriting && c.path == config), qPrintable(c.text));
            // The live week loses nothing before or after the swap: the old one goes under its own name.
            QVERIFY2(!(c.kind == Call::Remove && (c.path == week || c.path.startsWith(week + u'/'))),
                     qPrintable(c.text));
        }
    }
};

QTEST_GUILESS_MAIN(TestDurability)
#include "test_durability.moc"
