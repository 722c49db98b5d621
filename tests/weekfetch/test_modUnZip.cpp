#include "fixtures.h"
#include "weekfetch/modUnZip.h"

#include "common/cp936.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace weekfetch;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(ZipEntry)

using Files = QMap<QString, QByteArray>;

namespace {

QByteArray Gbk(const QString& text) {
    return cp936::Encode(text);
}

// A sandbox: the archive in in/, the week folder kvet/2008-1-14 (made only when asked).
struct Sandbox {
    QTemporaryDir dir;
    QString archive() const { return dir.path() + QStringLiteral("/in/w.zip"); }
    QString target() const { return dir.path() + QStringLiteral("/kvet/2008-1-14"); }
    Sandbox() {
        QDir().mkpath(dir.path() + QStringLiteral("/in"));
        QDir().mkpath(dir.path() + QStringLiteral("/kvet"));
    }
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
        for (auto it = all.begin(); it != all.end(); ++it)
            if (!it.key().startsWith(QStringLiteral("kvet/2008-1-14")))
                outside.insert(it.key(), it.value());
        return outside;
    }
};

void Corrupt(const QString& path, const QString& how) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    if (how == u"flip") {
        QVERIFY(DamageEntry(bytes, 1));  // the second entry, so that the first comes out whole
    } else if (how == u"truncate") {
        bytes.truncate(bytes.size() * 2 / 3);
    } else {
        bytes = "<html><body>Not Found</body></html>";
    }
    f.resize(0);
    f.seek(0);
    f.write(bytes);
}

struct ScriptedPrompts {
    QStringList passwords;  // answers in order; none left means the box could not be shown
    QList<int> replies;     // answers to the replace question
    QStringList asked;      // entry or file names asked about
    UnzipPrompts prompts() {
        UnzipPrompts p;
        p.password = [this](const QString& name) -> std::optional<QString> {
            asked << name;
            if (passwords.isEmpty())
                return std::nullopt;
            return passwords.takeFirst();
        };
        p.replace = [this](const QString& name) {
            asked << name;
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
        QTest::newRow("links are not made")
            << QList<ZipEntry>{Link("evil", "../../in/w.zip"), Link("sub/abs", "/etc/passwd"), Entry("real.txt", "r")}
            << Files{{"real.txt", "r"}};
        // GBK names (one whose second byte is '\\'), and a UTF-8-flagged one that is not valid GBK.
        QTest::newRow("names") << QList<ZipEntry>{Entry(Gbk(u"中央一台.txt"_s), "a"),
                                                  Entry(Gbk(u"淺水\\湖南.txt"_s), "b"),
                                                  Utf8Entry(u"日本語の番組.txt"_s, "c")}
                               << Files{{u"中央一台.txt"_s, "a"}, {u"湖南.txt"_s, "b"}, {u"日本語の番組.txt"_s, "c"}};
        QTest::newRow("same name twice: the later wins")
            << QList<ZipEntry>{Entry("mon/cctv1.txt", "first"), Entry("tue/cctv1.txt", "second")}
            << Files{{"cctv1.txt", "second"}};
    }
    void extractsEveryEntryFlatIntoTheTarget() {
        QFETCH(QList<ZipEntry>, entries);
        QFETCH(Files, expected);
        Sandbox box;
        QVERIFY(WriteZip(box.archive(), entries));
        const Files outside = box.Outside();

        QCOMPARE(ExtractArchive(box.archive(), box.target()), 0);
        QCOMPARE(FilesIn(box.target()), expected);
        QCOMPARE(box.Outside(), outside);
    }

    void mergesIntoAnExistingWeekFolder() {
        Sandbox box;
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

        QVERIFY(ExtractArchive(box.archive(), box.target()) != 0);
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
        QDir::setCurrent(box.dir.path());
        const Files before = Snapshot(box.dir.path());
        const int result = ExtractArchive(box.archive(), target);
        QDir::setCurrent(cwd);
        QVERIFY(result != 0);
        QCOMPARE(Snapshot(box.dir.path()), before);
    }

    void archiveWithNoFileIsAFailure() {
        Sandbox box;
        QVERIFY(WriteZip(box.archive(), {Folder("dir/"), Link("link", "x")}));
        QVERIFY(ExtractArchive(box.archive(), box.target()) != 0);
        QVERIFY(!QFileInfo::exists(box.target()));
    }

    // Declared sizes are not trusted: the cap counts the bytes that come out.
    void capsTheBytesExtracted() {
        Sandbox box;
        QVERIFY(WriteZip(box.archive(), {Entry("a.txt", QByteArray(600, 'a')), Entry("b.txt", QByteArray(600, 'b'))}));
        UnzipOptions options;
        options.maxTotalBytes = 1000;
        QCOMPARE(ExtractArchive(box.archive(), box.target(), {}, options), int(kUnzipTooLarge));
        QVERIFY(!QFileInfo::exists(box.target()));
        options.maxTotalBytes = 1200;
        QCOMPARE(ExtractArchive(box.archive(), box.target(), {}, options), 0);
    }

    void asksForPasswords_data() {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<bool>("lands");
        const QString a = u"cctv1.txt"_s;
        // A password that worked is tried first on the next entry.
        QTest::newRow("right") << QStringList{"secret"} << QStringList{a} << true;
        QTest::newRow("wrong, then right") << QStringList{"guess", "secret"} << QStringList{a, a} << true;
        // Giving up one entry fails the whole update: a week without that channel is no update.
        QTest::newRow("empty") << QStringList{"", "secret"} << QStringList{a} << false;
        QTest::newRow("no answer") << QStringList{} << QStringList{a} << false;
    }
    void asksForPasswords() {
        QFETCH(QStringList, answers);
        QFETCH(QStringList, asked);
        QFETCH(bool, lands);
        for (const bool weekExists : {false, true}) {
            Sandbox box;
            if (weekExists)
                box.Prefill({{"cctv1.txt", "old"}, {"kept.txt", "mine"}});
            ZipEntry one = Entry("cctv1.txt", "one"), two = Entry("dir/cctv2.txt", "two");
            one.password = two.password = "secret";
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
        QCOMPARE(script.asked, (QStringList{"a.txt", "b.txt", "c.txt"}));
        QCOMPARE(
            FilesIn(box.target()),
            (Files{
                {"a.txt", "new a"}, {"b.txt", "old b"}, {"c.txt", "old c"}, {"d.txt", "old d"}, {"e.txt", "new e"}}));
    }

    void targetThatCannotBeWrittenThrows_data() {
        QTest::addColumn<QString>("target");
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
        QDir().mkpath(box.target() + u"/b.txt"_s);
        QVERIFY(WriteZip(box.archive(), {Entry("a.txt", "new a"), Entry("b.txt", "new b")}));
        const Files before = Snapshot(box.dir.path());
        QVERIFY_THROWS_EXCEPTION(UnzipError, ExtractArchive(box.archive(), box.target()));
        QCOMPARE(Snapshot(box.dir.path()), before);
    }
};

QTEST_GUILESS_MAIN(TestModUnZip)
#include "test_modUnZip.moc"
