/*
 * Tests how a week's archive is unpacked into its folder, with ZIP files written on the spot in a
 * temporary tree. A test typically fills a Sandbox, writes the archive, records the tree, calls
 * ExtractArchive and compares the tree again. The record must come after the archive is written or
 * damaged, because the archive lies inside the recorded tree. Failures arrive in two forms: a
 * nonzero result for archives, targets and passwords that are turned down, and an UnzipError when
 * the file system stands in the way. Questions to the user are answered from a script that also
 * notes what was asked.
 */
#include "fixtures.h"
#include "weekfetch/modUnZip.h"

#include "common/cp936.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace weekfetch;
using namespace Qt::StringLiterals;

// Lets lists of entries serve as a test column, which Qt passes through its meta-type system.
Q_DECLARE_METATYPE(ZipEntry)

using Files = QMap<QString, QByteArray>;

namespace {

// Gives the CP936 bytes that Entry stores without the UTF-8 flag, so the extractor has to work out
// the name's encoding itself.
QByteArray Gbk(const QString& text) {
    return cp936::Encode(text);
}

// A sandbox: the archive in in/, the week folder kvet/2008-1-14 (made only when asked).
struct Sandbox {
    // Deletes the whole tree when the Sandbox goes out of scope, so every test and every data row
    // starts from an empty one.
    QTemporaryDir dir;
    QString archive() const { return dir.path() + QStringLiteral("/in/w.zip"); }
    QString target() const { return dir.path() + QStringLiteral("/kvet/2008-1-14"); }
    // The week folder itself is left out, so a test can tell whether extraction created it, and
    // whether a failed one wrongly left it behind.
    Sandbox() {
        QDir().mkpath(dir.path() + QStringLiteral("/in"));
        QDir().mkpath(dir.path() + QStringLiteral("/kvet"));
    }
    // Also creates the week folder, so calling it is what makes the week exist. Keys are plain
    // file names; no folders are made below the target.
    void Prefill(const Files& files) const {
        QDir().mkpath(target());
        for (auto it = files.begin(); it != files.end(); ++it) {
            QFile f(target() + u'/' + it.key());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(it.value());
        }
    }
    // Everything outside the week folder, which extraction must never touch.
    Files Outside() const {
        Files outside;
        const Files all = Snapshot(dir.path());
        // The prefix removes the week folder's own key along with the keys of the files inside it,
        // so creating the folder does not count as a change outside.
        for (auto it = all.begin(); it != all.end(); ++it)
            if (!it.key().startsWith(QStringLiteral("kvet/2008-1-14")))
                outside.insert(it.key(), it.value());
        return outside;
    }
};

// Rewrites the archive in place. Only "flip" and "truncate" are matched by name; another value,
// such as the "not a zip" row, replaces the content with a web page.
void Corrupt(const QString& path, const QString& how) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    if (how == u"flip") {
        QVERIFY(DamageEntry(bytes, 1));  // the second entry, so that the first comes out whole
    } else if (how == u"truncate") {
        // A ZIP's directory of entries stands at its end, so losing the last third takes the
        // closing record with it.
        bytes.truncate(bytes.size() * 2 / 3);
    } else {
        bytes = "<html><body>Not Found</body></html>";
    }
    // Reading left the position at the old end, and resizing does not move it back. Without the
    // seek the new bytes would be written behind a gap of zeros.
    f.resize(0);
    f.seek(0);
    f.write(bytes);
}

// Plays the user's part. The callbacks capture this object, so it must outlive the UnzipPrompts it
// hands out, and each question is noted before it is answered.
struct ScriptedPrompts {
    QStringList passwords;  // answers in order; none left means the box could not be shown
    QList<int> replies;     // answers to the replace question
    QStringList asked;      // entry or file names asked about
    UnzipPrompts prompts() {
        UnzipPrompts p;
        p.password = [this](const QString& name) -> std::optional<QString> {
            asked << name;
            // No value differs from an empty string: the first means no answer was obtained, the
            // second is an answer with nothing typed. The password tests cover both.
            if (passwords.isEmpty())
                return std::nullopt;
            return passwords.takeFirst();
        };
        p.replace = [this](const QString& name) {
            asked << name;
            // Once the script is used up the answer is 102, replace, so a question too many shows
            // up in the list of names asked about.
            return replies.isEmpty() ? 102 : replies.takeFirst();
        };
        return p;
    }
};

}  // namespace

class TestModUnZip : public QObject {
    Q_OBJECT

private slots:
    void extractsEveryEntryFlatIntoTheTarget_data() {
        QTest::addColumn<QList<ZipEntry>>("entries");
        QTest::addColumn<Files>("expected");

        QTest::newRow("plain") << QList<ZipEntry>{Entry("cctv1.txt", "one\r\n"), Entry("cctv2.txt", "two\r\n")}
                               << Files{{"cctv1.txt", "one\r\n"}, {"cctv2.txt", "two\r\n"}};
        QTest::newRow("folder parts dropped")
            << QList<ZipEntry>{Entry("../x", "1"),           Entry("/abs", "2"),
                               Entry("a\\b\\c.txt", "3"),    Entry("dir/sub/f.txt", "4"),
                               Entry("..\\..\\up.txt", "5"), Entry("..", "6"),
                               Entry("dir/.", "7"),          Folder("dir/")}
            << Files{{"x", "1"}, {"abs", "2"}, {"c.txt", "3"}, {"f.txt", "4"}, {"up.txt", "5"}};
        // A link's target text must not land as an ordinary file either, and skipping links does
        // not fail the archive as long as a real file remains.
        QTest::newRow("links are not made")
            << QList<ZipEntry>{Link("evil", "../../in/w.zip"), Link("sub/abs", "/etc/passwd"), Entry("real.txt", "r")}
            << Files{{"real.txt", "r"}};
        // GBK names (one whose second byte is '\\'), and a UTF-8-flagged one that is not valid GBK.
        QTest::newRow("names") << QList<ZipEntry>{Entry(Gbk(u"中央一台.txt"_s), "a"),
                                                  Entry(Gbk(u"淺水\\湖南.txt"_s), "b"),
                                                  Utf8Entry(u"日本語の番組.txt"_s, "c")}
                               << Files{{u"中央一台.txt"_s, "a"}, {u"湖南.txt"_s, "b"}, {u"日本語の番組.txt"_s, "c"}};
        // Once mon/ and tue/ are dropped both entries claim cctv1.txt, and the order in the
        // archive decides.
        QTest::newRow("same name twice: the later wins")
            << QList<ZipEntry>{Entry("mon/cctv1.txt", "first"), Entry("tue/cctv1.txt", "second")}
            << Files{{"cctv1.txt", "second"}};
    }
    void extractsEveryEntryFlatIntoTheTarget() {
        QFETCH(QList<ZipEntry>, entries);
        QFETCH(Files, expected);
        Sandbox box;
        QVERIFY(WriteZip(box.archive(), entries));
        // Taken after WriteZip, because the archive itself lies outside the week folder and would
        // otherwise appear as a change.
        const Files outside = box.Outside();

        QCOMPARE(ExtractArchive(box.archive(), box.target()), 0);
        QCOMPARE(FilesIn(box.target()), expected);
        QCOMPARE(box.Outside(), outside);
    }

    void mergesIntoAnExistingWeekFolder() {
        Sandbox box;
        // kept.txt is not in the archive, so it shows that the folder is merged into and not
        // swapped for a new one.
        box.Prefill({{"cctv1.txt", "old"}, {"kept.txt", "mine"}});
        QVERIFY(WriteZip(box.archive(), {Entry("cctv1.txt", "new"), Entry("cctv2.txt", "added")}));
        const Files outside = box.Outside();

        QCOMPARE(ExtractArchive(box.archive(), box.target()), 0);
        QCOMPARE(FilesIn(box.target()), (Files{{"cctv1.txt", "new"}, {"cctv2.txt", "added"}, {"kept.txt", "mine"}}));
        QCOMPARE(box.Outside(), outside);
    }

    void damagedArchiveChangesNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("weekExists");
        // Three kinds of damage, each with and without an existing week, make six rows; the
        // missing week also checks that no empty folder is left.
        for (const char* how : {"flip", "truncate", "not a zip"})
            for (const bool exists : {true, false})
                QTest::addRow("%s, week %s", how, exists ? "exists" : "missing") << QString::fromLatin1(how) << exists;
    }
    void damagedArchiveChangesNothing() {
        QFETCH(QString, how);
        QFETCH(bool, weekExists);
        Sandbox box;
        if (weekExists)
            box.Prefill({{"cctv1.txt", "old"}, {"cctv2.txt", "old too"}});
        // The first entry is sound, so a half-done extraction would show.
        QVERIFY(WriteZip(box.archive(), {Entry("cctv1.txt", QByteArray(4000, 'a')),
                                         Entry("cctv2.txt", QByteArray("the second entry, damaged").repeated(200))}));
        Corrupt(box.archive(), how);
        const Files before = Snapshot(box.dir.path());

        // Only nonzero is asked for, since the kinds of damage need not share one result code.
        QVERIFY(ExtractArchive(box.archive(), box.target()) != 0);
        // Comparing the whole sandbox, not just the week folder, also reveals temporary files left
        // elsewhere in it.
        QCOMPARE(Snapshot(box.dir.path()), before);
    }

    void refusesEmptyOrRelativeTargets_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("empty") << QString();
        QTest::newRow("relative") << u"kvet/2008-1-14"_s;
        QTest::newRow("dot") << u"."_s;
        QTest::newRow("root") << u"/"_s;
    }
    void refusesEmptyOrRelativeTargets() {
        QFETCH(QString, target);
        Sandbox box;
        QVERIFY(WriteZip(box.archive(), {Entry("cctv1.txt", "a")}));
        const QString cwd = QDir::currentPath();
        // Relative targets resolve against the current folder, so moving into the sandbox makes a
        // wrongly accepted one show up in the snapshot.
        QDir::setCurrent(box.dir.path());
        const Files before = Snapshot(box.dir.path());
        const int result = ExtractArchive(box.archive(), target);
        // Put back before the checks, since a failed check returns at once and would leave later
        // tests in a folder that is about to be deleted.
        QDir::setCurrent(cwd);
        QVERIFY(result != 0);
        QCOMPARE(Snapshot(box.dir.path()), before);
    }

    void archiveWithNoFileIsAFailure() {
        Sandbox box;
        // The archive is readable, but a folder and a link give no file to write. That counts as
        // failure, and the target is not even created.
        QVERIFY(WriteZip(box.archive(), {Folder("dir/"), Link("link", "x")}));
        QVERIFY(ExtractArchive(box.archive(), box.target()) != 0);
        QVERIFY(!QFileInfo::exists(box.target()));
    }

    // The cap counts what the staging folder takes on disk, blocks included, as the bytes come
    // out (declared sizes are not trusted, though an archive that declares too much is refused at
    // once): a bomb of many small files is stopped by the room it takes, not by its few bytes.
    void capsWhatTheWeekTakesOnDisk_data() {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("bytes");  // of each file
        // The cap is given in multiples of what one file takes, because block sizes differ between
        // file systems.
        QTest::addColumn<qint64>("capInBlocksOfItsFiles");
        QTest::addColumn<int>("result");
        QTest::newRow("two files, room for one") << 2 << 600 << qint64(1) << int(kUnzipTooLarge);
        QTest::newRow("two files, room for both") << 2 << 600 << qint64(2) << 0;
        // With 4096-byte blocks, 300 one-byte files hold 300 bytes but take 1,228,800, against a
        // cap of 100 times 4096, or 409,600.
        QTest::newRow("many tiny files: their bytes fit, their blocks do not")
            << 300 << 1 << qint64(100) << int(kUnzipTooLarge);
    }
    void capsWhatTheWeekTakesOnDisk() {
        QFETCH(int, files);
        QFETCH(int, bytes);
        QFETCH(qint64, capInBlocksOfItsFiles);
        QFETCH(int, result);
        Sandbox box;
        // What one such file takes on this file system.
        const QString probe = box.dir.path() + QStringLiteral("/in/probe");
        {
            // The inner scope closes the file, which writes out its buffer before stat measures
            // it.
            QFile f(probe);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(bytes, 'x'));
        }
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(probe).constData(), &st), 0);
        // st_blocks counts units of 512 bytes whatever the file system's block size: 8 units are
        // 4096 bytes. The larger value is taken because a file may report fewer blocks than its
        // length.
        const qint64 use = std::max<qint64>(st.st_size, qint64(st.st_blocks) * 512);
        // If a one-byte file took just one byte, the cap would be 100 and the 300 bytes alone
        // would exceed it, which proves nothing about blocks.
        if (use <= bytes && files > 2)
            QSKIP("this file system keeps small files without blocks of their own");
        QList<ZipEntry> entries;
        for (int i = 0; i < files; ++i)
            entries << Entry(QByteArray::number(i) + ".txt", QByteArray(bytes, 'a'));
        QVERIFY(WriteZip(box.archive(), entries));
        UnzipOptions options;
        options.maxTotalBytes = capInBlocksOfItsFiles * use;
        // Checks the table itself: a row that expects success must at least have room for its
        // bytes.
        QVERIFY(qint64(files) * bytes <= options.maxTotalBytes || result != 0);
        QCOMPARE(ExtractArchive(box.archive(), box.target(), {}, options), result);
        QCOMPARE(QFileInfo::exists(box.target()), result == 0);
        // Lists the week folder's parent, hidden names included, so that a leftover beside the
        // week would show as well.
        QCOMPARE(QDir(box.dir.path() + QStringLiteral("/kvet"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 result == 0 ? QStringList{QStringLiteral("2008-1-14")} : QStringList{});
    }

    // A week that would not fit on the disk (a small file system here) is refused before a byte
    // is written, with a message that says so, and leaves nothing behind.
    void aWeekTheDiskCannotHoldIsRefused() {
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        Sandbox box;
        // Three MiB of one letter compress to very little, so the archive is small while its
        // content cannot fit the 2 MB file system. The archive stays in in/, outside the mount.
        QVERIFY(WriteZip(box.archive(), {Entry("big.txt", QByteArray(3 * 1024 * 1024, 'z'))}));
        const QString kvet = box.dir.path() + QStringLiteral("/kvet");
        // The mount is made in a child process with its own mount namespace, so it vanishes when
        // the child exits and the test process never sees it.
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The order matters: the namespace is split off first, then its mounts are made
            // private so that nothing spreads back, and only then is the small file system
            // mounted.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", QFile::encodeName(kvet).constData(), "tmpfs", 0, "size=2m") != 0)
                ::_exit(255);
            try {
                // The child reports through its exit code: 0 is the expected refusal, 1 no
                // exception, 2 the wrong error, 3 files left behind, 255 no mount. It uses _exit
                // so that its copy of the Sandbox does not delete the folder the parent still
                // uses.
                ExtractArchive(box.archive(), box.target());
                ::_exit(1);  // unpacked, or failed without a word
            } catch (const UnzipError& e) {
                const bool said = e.number == ENOSPC && e.description.contains(QStringLiteral("free space"));
                const bool clean =
                    QDir(kvet).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty();
                ::_exit(said ? (clean ? 0 : 3) : 2);
            }
        }
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        // A child killed by a signal has no exit code, so this must hold before WEXITSTATUS is
        // read.
        QVERIFY(WIFEXITED(status));
        if (WEXITSTATUS(status) == 255)
            QSKIP("no private mount namespace here");
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void asksForPasswords_data() {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<bool>("lands");
        const QString a = u"cctv1.txt"_s;
        // A password that worked is tried first on the next entry.
        QTest::newRow("right") << QStringList{"secret"} << QStringList{a} << true;
        // The wrong guess makes the same entry ask again, hence its name twice. After "secret"
        // opens it, the second encrypted entry asks nothing.
        QTest::newRow("wrong, then right") << QStringList{"guess", "secret"} << QStringList{a, a} << true;
        // Giving up one entry fails the whole update: a week without that channel is no update.
        QTest::newRow("empty") << QStringList{"", "secret"} << QStringList{a} << false;
        QTest::newRow("no answer") << QStringList{} << QStringList{a} << false;
    }
    void asksForPasswords() {
        QFETCH(QStringList, answers);
        QFETCH(QStringList, asked);
        QFETCH(bool, lands);
        // Each pass builds a fresh Sandbox, so both outcomes are checked with and without an
        // existing week.
        for (const bool weekExists : {false, true}) {
            Sandbox box;
            if (weekExists)
                box.Prefill({{"cctv1.txt", "old"}, {"kept.txt", "mine"}});
            ZipEntry one = Entry("cctv1.txt", "one"), two = Entry("dir/cctv2.txt", "two");
            one.password = two.password = "secret";
            // The unencrypted entry needs no password, yet it must not land either when the
            // encrypted one is given up.
            QVERIFY(WriteZip(box.archive(), {one, two, Entry("plain.txt", "p")}));
            const Files before = Snapshot(box.dir.path());
            ScriptedPrompts script;
            script.passwords = answers;

            const int result = ExtractArchive(box.archive(), box.target(), script.prompts());
            QCOMPARE(script.asked, asked);
            if (lands) {
                QCOMPARE(result, 0);
                Files files{{"cctv1.txt", "one"}, {"cctv2.txt", "two"}, {"plain.txt", "p"}};
                if (weekExists)
                    files.insert("kept.txt", "mine");
                QCOMPARE(FilesIn(box.target()), files);
            } else {
                QCOMPARE(result, int(kUnzipNoPassword));
                QCOMPARE(Snapshot(box.dir.path()), before);
            }
        }
    }

    // Only reached when a caller asks before replacing; the updater never does.
    void replaceQuestionDecidesPerFile() {
        Sandbox box;
        box.Prefill({{"a.txt", "old a"}, {"b.txt", "old b"}, {"c.txt", "old c"}, {"d.txt", "old d"}});
        QVERIFY(WriteZip(box.archive(), {Entry("a.txt", "new a"), Entry("b.txt", "new b"), Entry("c.txt", "new c"),
                                         Entry("d.txt", "new d"), Entry("e.txt", "new e")}));
        ScriptedPrompts script;
        script.replies = {102, 100, 104};  // replace, keep, replace none from now on
        UnzipOptions options;
        options.askBeforeReplace = true;

        QCOMPARE(ExtractArchive(box.archive(), box.target(), script.prompts(), options), 0);
        // The answers run out by design: a.txt is replaced, b.txt kept, and 104 for c.txt keeps it
        // and settles d.txt without a question. e.txt has no old file, so it is written unasked.
        QCOMPARE(script.asked, (QStringList{"a.txt", "b.txt", "c.txt"}));
        QCOMPARE(
            FilesIn(box.target()),
            (Files{
                {"a.txt", "new a"}, {"b.txt", "old b"}, {"c.txt", "old c"}, {"d.txt", "old d"}, {"e.txt", "new e"}}));
    }

    void targetThatCannotBeWrittenThrows_data() {
        QTest::addColumn<QString>("target");
        // The target is the archive itself, an existing file where a folder is needed; the next
        // row would need a folder created beneath that file.
        QTest::newRow("target is a file") << u"in/w.zip"_s;
        QTest::newRow("parent is a file") << u"in/w.zip/2008-1-14"_s;
    }
    void targetThatCannotBeWrittenThrows() {
        QFETCH(QString, target);
        Sandbox box;
        QVERIFY(WriteZip(box.archive(), {Entry("cctv1.txt", "a")}));
        const Files before = Snapshot(box.dir.path());
        try {
            ExtractArchive(box.archive(), box.dir.path() + u'/' + target);
            // QFAIL leaves the test function, so returning without an exception cannot reach the
            // snapshot check and pass.
            QFAIL("no error raised");
        } catch (const UnzipError& e) {
            QCOMPARE(e.source, u"CodeModule::VBUnzip"_s);
            QVERIFY(e.number != 0);
            QVERIFY(!e.description.isEmpty());
        }
        QCOMPARE(Snapshot(box.dir.path()), before);
    }

    void aFolderInTheWayFailsBeforeAnyMove() {
        Sandbox box;
        box.Prefill({{"a.txt", "old a"}});
        // A folder now holds the name that b.txt needs. Had a.txt been moved before this was
        // noticed, its old content would be gone, so the unchanged tree shows that the check
        // precedes the first move.
        QDir().mkpath(box.target() + u"/b.txt"_s);
        QVERIFY(WriteZip(box.archive(), {Entry("a.txt", "new a"), Entry("b.txt", "new b")}));
        const Files before = Snapshot(box.dir.path());
        QVERIFY_THROWS_EXCEPTION(UnzipError, ExtractArchive(box.archive(), box.target()));
        QCOMPARE(Snapshot(box.dir.path()), before);
    }
};

// The prompts are scripted, so no GUI application is needed. The test class is defined in this
// source file, which is why its moc output is included after it.
QTEST_GUILESS_MAIN(TestModUnZip)
#include "test_modUnZip.moc"
