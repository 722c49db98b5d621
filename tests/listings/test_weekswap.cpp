#include "listings/weekswap.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace listings;
using Tree = QMap<QString, QByteArray>;

namespace {

void Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Everything under `root`, hidden entries too, links not followed: relative path -> what it is.
Tree Snapshot(const QString& root) {
    Tree out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString key = QDir(root).relativeFilePath(path);
        if (info.isSymLink()) {
            out[key] = "link:" + QFile::encodeName(info.symLinkTarget());
        } else if (info.isDir()) {
            out[key] = "dir";
        } else {
            QFile f(path);
            out[key] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?");
        }
    }
    return out;
}

ino_t Inode(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

struct Sandbox {
    QTemporaryDir dir;
    QString data() const { return dir.path() + QStringLiteral("/kvet"); }
    QString week() const { return data() + QStringLiteral("/2008-1-14"); }
    Sandbox() { QDir().mkpath(dir.path() + QStringLiteral("/kvet")); }
};

}  // namespace

class TestWeekSwap : public QObject {
    Q_OBJECT

private slots:
    void swapsANewWeekIntoAMissingFolder() {
        Sandbox box;
        {
            WeekSwap swap(box.week());
            QVERIFY(swap.IsValid());
            QVERIFY(QFileInfo(swap.StagingPath()).fileName().startsWith(u'.'));
            QCOMPARE(QFileInfo(swap.StagingPath()).path(), box.data());
            Write(swap.StagingPath() + "/1.txt", "one");
            QVERIFY(!QFileInfo::exists(box.week()));
            QVERIFY2(swap.SwapIn(), qPrintable(swap.ErrorText()));
        }
        QCOMPARE(Snapshot(box.data()), (Tree{{"2008-1-14", "dir"}, {"2008-1-14/1.txt", "one"}}));
        QCOMPARE(QFileInfo(box.week()).permissions() & QFile::ReadOther, QFile::ReadOther);
    }

    // The old week's other entries come along: files as hard links (no copy of the data), a
    // sub-folder and a link as they were; the staged files replace their namesakes. The same with
    // the exchange and without it.
    void completesTheNewWeekWithTheOldOnesOtherEntries_data() {
        QTest::addColumn<bool>("exchange");
        QTest::newRow("exchange") << true;
        QTest::newRow("aside and in") << false;
    }
    void completesTheNewWeekWithTheOldOnesOtherEntries() {
        QFETCH(bool, exchange);
        SetExchangeUnavailableForTests(!exchange);
        const auto restore = qScopeGuard([] { SetExchangeUnavailableForTests(false); });
        Sandbox box;
        Write(box.week() + "/1.txt", "old one");
        Write(box.week() + "/kept.txt", "mine");
        Write(box.week() + "/notes/a.txt", "note");
        QVERIFY(QFile::link("kept.txt", box.week() + "/alias"));
        const ino_t kept = Inode(box.week() + "/kept.txt");
        {
            WeekSwap swap(box.week());
            Write(swap.StagingPath() + "/1.txt", "new one");
            Write(swap.StagingPath() + "/2.txt", "new two");
            QVERIFY2(swap.SwapIn(), qPrintable(swap.ErrorText()));
        }
        QCOMPARE(Snapshot(box.data()), (Tree{{"2008-1-14", "dir"},
                                             {"2008-1-14/1.txt", "new one"},
                                             {"2008-1-14/2.txt", "new two"},
                                             {"2008-1-14/kept.txt", "mine"},
                                             {"2008-1-14/alias", "link:" + QFile::encodeName(box.week()) + "/kept.txt"},
                                             {"2008-1-14/notes", "dir"},
                                             {"2008-1-14/notes/a.txt", "note"}}));
        QCOMPARE(Inode(box.week() + "/kept.txt"), kept);
    }

    // Failure or no swap at all: the week is exactly as it was and no staging is left.
    void aFailedOrAbandonedSwapChangesNothing_data() {
        QTest::addColumn<bool>("folderInTheWay");
        QTest::newRow("a folder in the way") << true;
        QTest::newRow("never swapped in") << false;
    }
    void aFailedOrAbandonedSwapChangesNothing() {
        QFETCH(bool, folderInTheWay);
        Sandbox box;
        Write(box.week() + "/1.txt", "old");
        Write(box.week() + "/2.txt/inside", "a folder named like a file");
        const Tree before = Snapshot(box.dir.path());
        {
            WeekSwap swap(box.week());
            Write(swap.StagingPath() + "/1.txt", "new");
            if (folderInTheWay) {
                Write(swap.StagingPath() + "/2.txt", "new");
                QVERIFY(!swap.SwapIn());
                QCOMPARE(swap.ErrorNumber(), EISDIR);
                QVERIFY(!swap.ErrorText().isEmpty());
            }
        }
        QCOMPARE(Snapshot(box.dir.path()), before);
    }

    void refusesWhatIsNoWeekFolder() {
        for (const QString& path : {QString(), QStringLiteral("kvet/2008-1-14"), QStringLiteral("/"),
                                    QStringLiteral("/nonexistent-parent-folder/2008-1-14")}) {
            WeekSwap swap(path);
            QVERIFY2(!swap.IsValid(), qPrintable(path));
            QVERIFY(!swap.SwapIn());
        }
    }

    void removesLeftoversOfEarlierRunsOnly() {
        Sandbox box;
        QTemporaryDir outside;
        Write(outside.path() + "/precious.txt", "keep");
        Write(box.week() + "/1.txt", "current");
        Write(box.data() + "/.2008-1-14.stage-Ab12Cd/1.txt", "crashed staging");
        Write(box.data() + "/.2008-1-14.stage-Ab12Cd/sub/x", "deep");
        Write(box.data() + "/.2008-1-14.unzip-Zz9Yy8/1.txt", "earlier extraction");
        Write(box.data() + "/.2008-1-14.aside-Qq1Ww2/1.txt", "old week, new one in place");
        Write(box.data() + "/.2008-1-7.aside-Ee3Rr4/1.txt", "old week, swap cut short");
        QVERIFY(QFile::link(outside.path(), box.data() + "/.2008-1-14.stage-Link00"));
        Write(box.data() + "/.2008-1-14.stage-File00", "a file, not ours");
        Write(box.data() + "/.other/1.txt", "not ours");
        Write(box.data() + "/2008-1-21/1.txt", "another week");
        WeekSwap live(box.data() + "/2008-1-28");
        Write(live.StagingPath() + "/1.txt", "in use");

        QCOMPARE(RemoveLeftoverStaging(box.data()), 4);
        const QString livePath = QFileInfo(live.StagingPath()).fileName();
        QCOMPARE(Snapshot(box.data()), (Tree{{"2008-1-14", "dir"},
                                             {"2008-1-14/1.txt", "current"},
                                             {"2008-1-7", "dir"},
                                             {"2008-1-7/1.txt", "old week, swap cut short"},
                                             {".2008-1-14.stage-Link00", "link:" + QFile::encodeName(outside.path())},
                                             {".2008-1-14.stage-File00", "a file, not ours"},
                                             {".other", "dir"},
                                             {".other/1.txt", "not ours"},
                                             {"2008-1-21", "dir"},
                                             {"2008-1-21/1.txt", "another week"},
                                             {livePath, "dir"},
                                             {livePath + "/1.txt", "in use"}}));
        QCOMPARE(Snapshot(outside.path()), (Tree{{"precious.txt", "keep"}}));
    }
};

QTEST_GUILESS_MAIN(TestWeekSwap)
#include "test_weekswap.moc"
