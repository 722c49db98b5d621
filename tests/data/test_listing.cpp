/*
 * Checks how a channel name and a date lead to listing text: the name is reduced to a lookup text,
 * that text picks a file in the week's folder, the file is split into lines, one day's section is
 * cut out, and the row on air is found. Most cases write real files into a temporary program
 * folder and compare the answer with a table of expected values. The lookup by index is also held
 * against a second, plain implementation of the same rule on generated names. The snapshot cases
 * depend on the order of their steps, since a reading is kept or dropped by the state of the
 * folder at that moment.
 */
#include "data/listing.h"
#include "data/schedule.h"
#include "data/search.h"
#include "support/programdir.h"
#include "common/week.h"

#include <QTest>

#include <random>

#include <sys/stat.h>
#include <utime.h>

// The lookup rule as it reads: a name that is exactly the lookup text + ".txt", else exactly the
// text, else the first name in code-unit order that holds the text.
static QString FirstContaining(QStringList names, const QString& channel) {
    // The list is taken by value, so sorting leaves the caller's order alone. '.' (0x2E) comes
    // before '0' (0x30), which puts "1.txt" ahead of "10.txt".
    std::sort(names.begin(), names.end());
    const QString lookup = LookupText(channel);
    // An empty lookup text would make ".txt" and "" the exact names to try. It skips them and goes
    // to the last loop, where every name holds the empty text and the first one wins.
    if (!lookup.isEmpty())
        for (const QString& exact : {lookup + QStringLiteral(".txt"), lookup})
            if (names.contains(exact))
                return exact;
    // This must come before the search for a name that holds the text. With "cctv-20.txt" and
    // "120.txt" present, "cctv-20" looks up "20", which "120.txt" also holds, and that name sorts
    // first.
    if (lookup != channel)  // then the whole name, as XMLTV imports name their files
        for (const QString& exact : {channel + QStringLiteral(".txt"), channel})
            if (names.contains(exact))
                return exact;
    // Only the shortened text is searched for here: "cctv-3" may settle on "13.txt", because "3"
    // is in it.
    for (const QString& name : names)
        if (name.contains(lookup))
            return name;
    // A null string stands for no match; it compares equal to the empty text in the tables below.
    return QString();
}

// Puts a folder's modification time a minute back, as a week folder extracted earlier has.
static bool Age(const QString& folder) {
    // Writing into a folder sets its time to now, and a reading of a folder changed just now is
    // not kept. Cases that expect the same snapshot twice must therefore call this after their
    // last write.
    const struct utimbuf times = {::time(nullptr) - 60, ::time(nullptr) - 60};
    return ::utime(QFile::encodeName(folder).constData(), &times) == 0;
}

// Reads a listing written as `lines` joined by CR LF.
static QStringList Lines(const QStringList& lines) {
    // The folder is deleted when this function returns, so the lines are returned by value and
    // nothing may refer to the file afterwards.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/f.txt");
    // The join puts no line end after the last line, so each file made here ends without one.
    WriteGbk(path, lines.join(QStringLiteral("\r\n")));
    return ReadListingLines(path);
}

// Qt Test runs each private slot as a case, and a slot ending in _data fills the table for the
// slot of the same name. Each case that needs files makes its own temporary folder, so none relies
// on what another left behind.
class TestListing : public QObject {
    Q_OBJECT
private slots:
    void week_data() {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("weekStart");
        QTest::newRow("Monday") << QDate(2008, 1, 14) << 2 << "2008-1-14";
        QTest::newRow("Tuesday") << QDate(2008, 1, 15) << 3 << "2008-1-14";
        QTest::newRow("Sunday") << QDate(2008, 1, 20) << 8 << "2008-1-14";
        // 1 January 2009 is a Thursday, tab 5, and its week begins three days earlier, in the old
        // year. Month and day in the folder name carry no leading zero.
        QTest::newRow("across a year end") << QDate(2009, 1, 1) << 5 << "2008-12-29";
    }
    void week() {
        QFETCH(QDate, today);
        QFETCH(int, tab);
        QFETCH(QString, weekStart);
        QCOMPARE(CurrentTabFor(today), tab);
        QCOMPARE(WeekStartFor(today), weekStart);
        // Tabs for days run from 2 (Monday) to 8 (Sunday), so tab - 2 is the number of days since
        // Monday: tab 5 goes back 3 days.
        QCOMPARE(WeekStartDate(weekStart), today.addDays(-(tab - 2)));
        QCOMPARE(WeekFolderFor("/p", weekStart), "/p/kvet/" + weekStart);
    }

    void texts() {
        // Unlike the folder names, dates inside listings have a two-digit year and padded month
        // and day. The fixed width matters because rows are compared as text.
        QCOMPARE(DateText(QDate(2008, 1, 15)), QStringLiteral("08/01/15"));
        QCOMPARE(DateText(QDate(2010, 12, 3)), QStringLiteral("10/12/03"));
        // Seconds are dropped, not rounded: 07:05:59 stays 07:05.
        QCOMPARE(TimeText(QTime(7, 5, 59)), QStringLiteral("07:05"));
        QCOMPARE(TimeText(QTime(23, 59)), QStringLiteral("23:59"));
    }

    void lookupText_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("lookup");
        QTest::newRow("cctv-1") << "cctv-1"
                                << "1";
        QTest::newRow("cctv-10") << "cctv-10"
                                 << "10";
        // '/' (0x2F) and ':' (0x3A) are the direct neighbours of '0' to '9', so these two rows pin
        // both ends of the accepted range. Only the first character after the prefix decides; the
        // "x" behind it is kept.
        QTest::newRow("slash and colon count as digits") << "cctv-/x"
                                                         << "/x";
        QTest::newRow("colon") << "cctv-:"
                               << ":";
        QTest::newRow("letter after the prefix") << "cctv-a"
                                                 << "cctv-a";
        QTest::newRow("upper case prefix") << "CCTV-1"
                                           << "CCTV-1";
        // With nothing behind the prefix, nothing is cut. Cutting would leave an empty text, which
        // every file name holds.
        QTest::newRow("prefix only") << "cctv-"
                                     << "cctv-";
        QTest::newRow("chinese") << QStringLiteral("湖南卫视") << QStringLiteral("湖南卫视");
        QTest::newRow("empty") << ""
                               << "";
    }
    void lookupText() {
        QFETCH(QString, name);
        QFETCH(QString, lookup);
        QCOMPARE(LookupText(name), lookup);
    }

    void fileLookup_data() {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("file");
        QTest::newRow("1 before 10 and 11") << "cctv-1"
                                            << "1.txt";
        QTest::newRow("10") << "cctv-10"
                            << "10.txt";
        // The upper case prefix is not cut, so the whole "CCTV-1" is sought, and no name in the
        // folder holds it.
        QTest::newRow("case counts") << "CCTV-1"
                                     << "";
        QTest::newRow("whole name") << QStringLiteral("湖南卫视") << QStringLiteral("湖南卫视.txt");
        // ".hidden.txt" would sort before "1.txt", so this row also fails if hidden files get into
        // the list.
        QTest::newRow("empty name finds the first file") << ""
                                                         << "1.txt";
        QTest::newRow("no match") << "cctv-9"
                                  << "";
        QTest::newRow("folders are not files") << "sub"
                                               << "";
        QTest::newRow("hidden files are left out") << "hidden"
                                                   << "";
    }
    void fileLookup() {
        QFETCH(QString, channel);
        QFETCH(QString, file);
        ProgramDir dir;
        const QString week = dir.week("2008-1-14");
        // The files are created out of order, so that a correct answer cannot come from the order
        // of creation.
        for (const QString& name : {QStringLiteral("11.txt"), QStringLiteral("10.txt"), QStringLiteral("1.txt"),
                                    QStringLiteral("湖南卫视.txt"), QStringLiteral(".hidden.txt")})
            QVERIFY(WriteGbk(week + u'/' + name, QStringLiteral("x")));
        QVERIFY(QDir().mkpath(week + QStringLiteral("/sub")));
        QCOMPARE(GetTvFileName(week, channel), file);
    }

    // A file named exactly after the lookup text wins over the first that merely holds it.
    void exactNameWins_data() {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("file");
        // "12.txt" holds "2" and sorts before "2.txt", so only the rule of the exact name gives
        // this answer.
        QTest::newRow("2.txt, not 12.txt") << "cctv-2"
                                           << "2.txt";
        QTest::newRow("1.txt") << "cctv-1"
                               << "1.txt";
        QTest::newRow("12.txt") << "cctv-12"
                                << "12.txt";
        // "15.txt" also holds "5" and sorts first, and there is no "5.txt", so the bare name must
        // be tried before any search.
        QTest::newRow("a name without .txt") << "cctv-5"
                                             << "5";
        QTest::newRow("text + .txt before the text itself") << "cctv-7"
                                                            << "7.txt";
        // "3.txt" is left out of the folder, which leaves "13.txt" as the one name that holds "3".
        QTest::newRow("no exact name: the first that holds it") << "cctv-3"
                                                                << "13.txt";
        QTest::newRow("a whole name") << QStringLiteral("湖南卫视") << QStringLiteral("湖南卫视.txt");
        QTest::newRow("part of a name") << QStringLiteral("湖南") << QStringLiteral("湖南卫视.txt");
        QTest::newRow("case counts for the exact name too") << "CCTV-2"
                                                            << "";
        QTest::newRow("empty name: still the first file") << ""
                                                          << "1.txt";
        // Neither "20.txt" nor "20" exists. The whole channel name is tried next and beats
        // "120.txt", which merely holds the text.
        QTest::newRow("the whole name, as XMLTV imports name files") << "cctv-20"
                                                                     << "cctv-20.txt";
        // Both "1.txt" and "cctv-1.txt" are there; the shortened text is tried before the whole
        // channel name.
        QTest::newRow("the lookup text's own name first") << "cctv-1"
                                                          << "1.txt";
    }
    void exactNameWins() {
        QFETCH(QString, channel);
        QFETCH(QString, file);
        ProgramDir dir;
        const QString week = dir.week("2008-1-14");
        QStringList names = {
            QStringLiteral("5"),           QStringLiteral("7"),          QStringLiteral("湖南卫视.txt"),
            QStringLiteral("cctv-20.txt"), QStringLiteral("cctv-1.txt"), QStringLiteral("120.txt")};
        // 3 and 5 are skipped so that their rows have no "3.txt" or "5.txt" to find.
        for (int i = 1; i <= 19; ++i)
            if (i != 3 && i != 5)
                names << QStringLiteral("%1.txt").arg(i);
        for (const QString& name : names)
            QVERIFY(WriteGbk(week + u'/' + name, QStringLiteral("x")));
        QCOMPARE(GetTvFileName(week, channel), file);
        // The same by a reading with its index built (after its first lookups).
        const WeekListing listing = WeekListing::FromNames(names);
        // None of these forty texts is in any name. The "x" after the prefix keeps them whole, and
        // they only serve to bring the reading past its first lookups.
        for (int i = 0; i < 40; ++i)
            listing.Find(QStringLiteral("cctv-x%1").arg(i));
        QCOMPARE(listing.Find(channel), file);
    }

    // The index answers as the rule does, on names built to contain each other: few characters,
    // "1" in many names, prefixes and suffixes of other names, halves of surrogate pairs.
    void indexAgreesWithTheRule() {
        // The last two units form one character together but are drawn separately, so names and
        // lookup texts can hold half of it.
        const QString alphabet = QStringLiteral("1.0tx卫视-") + QChar(0xD83D) + QChar(0xDCFA);
        // The fixed seed repeats the same names on every run with the same standard library, so a
        // failure can be reproduced.
        std::mt19937 rnd(20080114);
        // The length is drawn once, from 0 up to maxLength, so the text may be empty; callers that
        // need a name have to check.
        const auto text = [&](int maxLength) {
            QString s;
            for (int n = std::uniform_int_distribution<int>(0, maxLength)(rnd); n > 0; --n)
                s += alphabet[std::uniform_int_distribution<int>(0, int(alphabet.size()) - 1)(rnd)];
            return s;
        };
        for (int round = 0; round < 300; ++round) {
            QStringList names;
            // Zero names is a valid draw, so lookups in an empty folder are covered too.
            for (int n = std::uniform_int_distribution<int>(0, 40)(rnd); n > 0; --n) {
                // Some named as XMLTV imports name them: after a whole cctv- channel name.
                const int kind = std::uniform_int_distribution<int>(0, 5)(rnd);
                const QString name = kind == 0   ? QStringLiteral("cctv-") + text(2) + QStringLiteral(".txt")
                                     : kind == 1 ? QStringLiteral("cctv-") + text(2)
                                                 : text(8);
                // Names in a folder are unique and not empty, and the list has to keep to that.
                // The random positions drawn below also need at least one character in each name.
                if (!name.isEmpty() && !names.contains(name))
                    names << name;
            }
            const WeekListing listing = WeekListing::FromNames(names);
            // Edge cases added to every round: the empty name, a prefix that is cut, a prefix that
            // is not, and a character that is in none of the names.
            QStringList channels = {QString(), QStringLiteral("cctv-1"), QStringLiteral("cctv-"), QString(QChar(0))};
            for (int n = 0; n < 30; ++n)
                channels << text(4) << QStringLiteral("cctv-") + text(3);
            // Cuts one or two units out of each name. The upper bound size() - 1 is valid only
            // because empty names were refused above.
            for (const QString& name : names)  // texts that are in some name for certain
                channels << name.mid(std::uniform_int_distribution<int>(0, int(name.size()) - 1)(rnd), 2);
            for (const QString& channel : channels)
                QVERIFY2(listing.Find(channel) == FirstContaining(names, channel),
                         qPrintable(names.join(u'|') + QStringLiteral(" / ") + channel));
        }
    }

    // A reading of the folder serves every later call until the folder changes: a file added or
    // removed, or another folder put in its place as the updater does.
    void snapshotIsKeptWhileTheFolderIsUnchanged() {
        ProgramDir dir;
        const QString week = dir.week("2008-1-14");
        QVERIFY(WriteGbk(week + QStringLiteral("/1.txt"), QStringLiteral("x")));
        QVERIFY(Age(week));
        const auto first = WeekListing::Snapshot(week);
        // The pointers are compared, not the contents: an unchanged folder must give the same
        // object, not an equal one read again.
        QCOMPARE(WeekListing::Snapshot(week).get(), first.get());
        QCOMPARE(first->Find(QStringLiteral("cctv-2")), QString());

        // The folder is deliberately not aged after this write, so its time is now and the next
        // reading is not kept.
        QVERIFY(WriteGbk(week + QStringLiteral("/2.txt"), QStringLiteral("x")));
        const auto added = WeekListing::Snapshot(week);
        QCOMPARE(added->Find(QStringLiteral("cctv-2")), QStringLiteral("2.txt"));
        QCOMPARE(GetTvFileName(week, QStringLiteral("cctv-2")), QStringLiteral("2.txt"));
        // Just changed, so not kept: a second change in the same instant could leave its time.
        QVERIFY(WeekListing::Snapshot(week).get() != added.get());

        QVERIFY(QFile::remove(week + QStringLiteral("/1.txt")));
        QVERIFY(Age(week));
        // The removal and the new time both come before this call, so the reading is fresh and old
        // enough to be kept, as the repeated call below confirms.
        const auto removed = WeekListing::Snapshot(week);
        QCOMPARE(removed->Names(), QStringList{QStringLiteral("2.txt")});
        QCOMPARE(WeekListing::Snapshot(week).get(), removed.get());

        const QString staged = dir.path() + QStringLiteral("/kvet/staged");
        QVERIFY(WriteGbk(staged + QStringLiteral("/3.txt"), QStringLiteral("x")));
        // The time is set in whole seconds, so this folder may carry the very time of the one it
        // replaces. The result expected after the swap has to hold even then.
        QVERIFY(Age(staged));
        // The old folder must go first, because a rename cannot replace a folder that still holds
        // files.
        QVERIFY(QDir(week).removeRecursively());
        QVERIFY(QDir().rename(staged, week));
        QCOMPARE(WeekListing::Snapshot(week)->Names(), QStringList{QStringLiteral("3.txt")});

        // A kept reading reads through the folder it holds open: the folder now at the path, and
        // each file as it is now, also one rewritten where it lies (the folder's time stays).
        const auto kept = WeekListing::Snapshot(week);
        QCOMPARE(WeekListing::Snapshot(week).get(), kept.get());
        QVERIFY(kept->Folder());
        // Searches through the reading taken above rather than asking for a new snapshot. Each
        // call starts with an empty result list, so hits from an earlier search cannot count.
        const auto search = [&](const QString& text) {
            QStringList out;
            SearchChannel(
                *kept, week, QStringLiteral("cctv-3"), 0, text, [] { return QStringLiteral("三台"); }, out);
            return out;
        };
        QCOMPARE(search(QStringLiteral("x")), QStringList{QStringLiteral(",x,三台,0")});
        // The reading was taken before this write, so finding the new text shows that the contents
        // are fetched at search time; only the names are remembered.
        QVERIFY(WriteGbk(week + QStringLiteral("/3.txt"), QStringLiteral("新闻")));
        QVERIFY(Age(week));
        QCOMPARE(search(QStringLiteral("新闻")), QStringList{QStringLiteral(",新闻,三台,0")});

        QVERIFY(QDir(week).removeRecursively());
        // A folder that is gone still gives a usable object with no names, which is why the result
        // is used here without a null check.
        QVERIFY(WeekListing::Snapshot(week)->Names().isEmpty());
    }

    // The files a reading lists: ordinary ones, also through a link, never hidden ones, folders,
    // pipes or links to nothing; named as the file system spells them.
    void readingListsOrdinaryFilesOnly() {
        ProgramDir dir;
        const QString week = dir.week("2008-1-14");
        for (const char* name : {"1.txt", ".hidden.txt", "中央一台.txt"})
            QVERIFY(WriteGbk(week + u'/' + QString::fromUtf8(name), QStringLiteral("x")));
        QVERIFY(QDir(week).mkdir(QStringLiteral("2.txt")));
        QVERIFY(QFile::link(week + QStringLiteral("/1.txt"), week + QStringLiteral("/3.txt")));
        // The target was never created, so this link leads nowhere and must be left out, while the
        // link to "1.txt" above is listed under its own name.
        QVERIFY(QFile::link(week + QStringLiteral("/gone.txt"), week + QStringLiteral("/4.txt")));
        QCOMPARE(::mkfifo(QFile::encodeName(week + QStringLiteral("/5.txt")).constData(), 0600), 0);
        const QStringList expected = {QStringLiteral("1.txt"), QStringLiteral("3.txt"), QStringLiteral("中央一台.txt")};
        QCOMPARE(WeekListing::Read(week).Names(), expected);
        // Qt's own listing serves as a second opinion on what counts as an ordinary file. It is
        // sorted again because its default order is not the code-unit order of the expected list.
        QStringList byQt = QDir(week).entryList(QDir::Files | QDir::NoDotAndDotDot);
        std::sort(byQt.begin(), byQt.end());
        QCOMPARE(byQt, expected);
        QVERIFY(WeekListing::Read(week + QStringLiteral("/1.txt")).Names().isEmpty());  // not a folder
    }

    void missingFolderFindsNothing() {
        // The empty channel name matches the first file of any folder that has one, so an empty
        // answer can only come from there being no files.
        QCOMPARE(GetTvFileName(QStringLiteral("/nonexistent/kvet/2008-1-14"), QString()), QString());
        QVERIFY(ViewTvList(QStringLiteral("/nonexistent/kvet/2008-1-14"), QStringLiteral("cctv-1"), 0).isEmpty());
        QVERIFY(ViewTvList(QString(), QString(), 0).isEmpty());
    }

    void lineEnds() {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/f.txt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // CR LF, a lone LF and a lone CR each end one line. The empty line between two CR LF pairs
        // is kept, and the last line counts without a line end.
        f.write("a\r\nb\nc\rd\r\n\r\ne");
        // Closing writes out the buffered bytes; without it the reader could find the file still
        // empty.
        f.close();
        QCOMPARE(ReadListingLines(path), (QStringList{"a", "b", "c", "d", "", "e"}));
        QVERIFY(ReadListingLines(dir.path() + QStringLiteral("/missing.txt")).isEmpty());
        QVERIFY(ReadListingLines(dir.path()).isEmpty());  // a folder cannot be read as a file
        // A pipe never holds the reader up: nothing is written into it, and nothing is read.
        const QString fifo = dir.path() + QStringLiteral("/pipe.txt");
        // An ordinary blocking open for reading waits until someone opens the pipe for writing. A
        // reader that did so would hang here instead of failing.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(ReadListingLines(fifo).isEmpty());
    }

    void daySection_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("day");
        QTest::addColumn<QStringList>("section");
        // Days count from 0 for Monday. A section starts at the first line that holds the day's
        // word and ends before the first later line that holds the next day's word.
        const QStringList week = {"08/01/14 星期一", "08:00 早间",      "",          "   ", "08/01/15 星期二",
                                  "09:00 午间",      "08/01/16 星期三", "10:00 晚间"};
        QTest::newRow("Monday, blank lines skipped") << week << 0 << QStringList{"08/01/14 星期一", "08:00 早间"};
        QTest::newRow("Tuesday") << week << 1 << QStringList{"08/01/15 星期二", "09:00 午间"};
        QTest::newRow("last section runs to the end") << week << 2 << QStringList{"08/01/16 星期三", "10:00 晚间"};
        // Day 4 looks for Friday's word, which no line holds, so the section is empty.
        QTest::newRow("day without its word") << week << 4 << QStringList{};
        // The words are matched anywhere in a line. The programme title with Tuesday's word ends
        // Monday, so the section loses that line and the 09:00 one as well.
        QTest::newRow("next day's word in a programme ends the day")
            << QStringList{"星期一", "08:00 星期二特别节目", "09:00 x"} << 0 << QStringList{"星期一"};
        // Wednesday's word in a title opens the section there. With no Thursday word to stop it,
        // it runs to the end, across the real Tuesday and Wednesday lines.
        QTest::newRow("a later day's word starts that day early")
            << QStringList{"星期一", "08:00 预告星期三", "09:00 x", "星期二", "星期三", "10:00 y"} << 2
            << QStringList{"08:00 预告星期三", "09:00 x", "星期二", "星期三", "10:00 y"};
        QTest::newRow("Sunday runs to the end")
            << QStringList{"星期日", "20:00 a", "21:00 b"} << 6 << QStringList{"星期日", "20:00 a", "21:00 b"};
        QTest::newRow("Sunday ends at the end mark")
            << QStringList{"星期日", "20:00 a", "星期周", "21:00 b"} << 6 << QStringList{"星期日", "20:00 a"};
        // Only lines that are empty or made of spaces are dropped; a tab counts as content, and
        // lines that are kept are not trimmed.
        QTest::newRow("a tab line is not blank, spaces are kept")
            << QStringList{"星期一", "\t", "  08:00 a  "} << 0 << QStringList{"星期一", "\t", "  08:00 a  "};
    }
    void daySection() {
        QFETCH(QStringList, lines);
        QFETCH(int, day);
        QFETCH(QStringList, section);
        // The lines go through a GBK file and back before being cut, so this covers encoding, line
        // splitting and sections together.
        QCOMPARE(DaySection(Lines(lines), day), section);
    }

    void binaryFileNeverBreaksTheReader() {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/bin.txt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray junk;
        // 7919 is odd, so every run of 256 steps yields each byte value once, including NUL, CR
        // and LF. The largest product, about 554 million, still fits an int.
        for (int i = 0; i < 70000; ++i)
            junk.append(char((i * 7919) & 0xFF));
        f.write(junk);
        f.close();
        const QStringList lines = ReadListingLines(path);
        QVERIFY(!lines.isEmpty());
        // The sections are not compared with anything; the point is that each of the seven days
        // comes back from such input.
        for (int d = 0; d < 7; ++d)
            DaySection(lines, d);
    }

    void weekRowsHaveSevenEmptyRows() {
        ProgramDir dir;
        QVERIFY(
            dir.WriteListing("2008-1-14", "3.txt", {"08/01/15 星期二", "19:30 新闻", "08/01/17 星期四", "20:00 x"}));
        // The week view puts one empty row after each day's section, even an empty one. Monday
        // gives just that row, Tuesday four lines and the row, and Wednesday the row alone.
        const QStringList rows = ScheduleRows(dir.week("2008-1-14"), QStringLiteral("cctv-3"), 1);
        // Tuesday lacks Wednesday's word, so its section runs to the end of the file.
        QCOMPARE(rows, (QStringList{"", "08/01/15 星期二", "19:30 新闻", "08/01/17 星期四", "20:00 x", "", "",
                                    "08/01/17 星期四", "20:00 x", "", "", "", ""}));
        // A channel without a file still gets the seven empty rows in the week view, whereas the
        // view of a single day below gives no rows at all.
        QCOMPARE(ScheduleRows(dir.week("2008-1-14"), QStringLiteral("none"), 1), QStringList(7, QString()));
        // No channel, no listing, though the empty name is in every file name.
        QCOMPARE(ScheduleRows(dir.week("2008-1-14"), QString(), 1), QStringList(7, QString()));
        QCOMPARE(ScheduleRows(dir.week("2008-1-14"), QString(), 3), QStringList());
        // Tab 3 is Tuesday alone: the same four lines as in the week view, but without the empty
        // row behind them.
        QCOMPARE(ScheduleRows(dir.week("2008-1-14"), QStringLiteral("cctv-3"), 3),
                 (QStringList{"08/01/15 星期二", "19:30 新闻", "08/01/17 星期四", "20:00 x"}));
    }

    void onAir_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("now");
        QTest::addColumn<int>("row");
        const QStringList day = {"08/01/15 星期二", "08:00 早间", "12:00 午间", "19:30 新闻"};
        // The row on air is the one just above the first start later than now: 19:30 in row 3 is
        // later than 12:30, so the answer is row 2.
        QTest::newRow("during a programme") << day << "12:30" << 2;
        QTest::newRow("at its start") << day << "08:00" << 1;
        // The first later start is row 1, and the row above it is the date line, which is not a
        // programme, hence -1.
        QTest::newRow("before the first programme") << day << "07:59" << -1;
        // "08/01" sorts before "08:30" and the first start after it: only rows below the date row count.
        QTest::newRow("first programme after now, date row not taken")
            << QStringList{"08/01/15 星期二", "09:00 早间", "12:00 午间"} << "08:30" << -1;
        // No start is later than 20:00, so there is no line to mark the end of the last programme,
        // and the answer is -1.
        QTest::newRow("after the last start") << day << "20:00" << -1;
        QTest::newRow("no date line for today")
            << QStringList{"08/01/14 星期一", "08:00 a", "09:00 b"} << "08:30" << -1;
        // Rows are compared as text. The empty row and "08/01/16" both sort before "08:30", so the
        // first later row is "09:00 b" in row 5, and the row above it is the next day's date line.
        QTest::newRow("the week view settles on a later day's row")
            << QStringList{"", "08/01/15 星期二", "08:00 a", "", "08/01/16 星期三", "09:00 b"} << "08:30" << 4;
        // "00:00 b" sorts before "09:00", so the next day's early start does not end today's last
        // programme.
        QTest::newRow("week view: today's last programme is never found")
            << QStringList{"08/01/15 星期二", "08:00 a", "", "00:00 b"} << "09:00" << -1;
        QTest::newRow("week view: a row before the next day qualifies")
            << QStringList{"08/01/15 星期二", "08:00 a", "09:00 b", ""} << "08:30" << 1;
    }
    void onAir() {
        QFETCH(QStringList, rows);
        QFETCH(QString, now);
        QFETCH(int, row);
        // The date is the same for each row of the table, so today is the section under "08/01/15"
        // whatever the clock text says.
        QCOMPARE(FindOnAir(rows, QStringLiteral("08/01/15"), now), row);
    }
};

// The class is declared in a .cpp file, so its generated meta-object code has to be included after
// it, as the last line does; without it the test does not link.
QTEST_GUILESS_MAIN(TestListing)
#include "test_listing.moc"
