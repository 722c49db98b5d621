// A whole update, for real: the guide in this process asks, the built updater downloads from a
// server on 127.0.0.1 and unpacks into the week folder, and the guide's watch shows the outcome.

#include "window/frmMain.h"
#include "window/addresses.h"
#include "window/schedule_pane.h"
#include "window/tray_icon.h"
#include "window/update_watch.h"
#include "support/httpserver.h"
#include "window/lifetime.h"
#include "window/listbox.h"
#include "support/programdir.h"
#include "common/settings.h"
#include "support/testkit.h"
#include "common/update_protocol.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace update_protocol;

namespace {

const QString kWeek = QStringLiteral("2008-1-14");  // the Monday of FakeDesktop's 2008-01-15
const QString kArchivePath = QStringLiteral("/download/zizerozi.zip");
// The tree's one channel, cctv-1, finds 1.txt: the channel the guide starts on.
const QString kChannels = QStringLiteral("[0]\r\nnum=1\r\n0=央视\r\n[1]\r\nnum=1\r\n0=0,cctv-1");

// The checksum ZIP entries carry, worked out bit by bit without a table. The digits 123456789 give
// 0xCBF43926, and empty data gives 0.
quint32 Crc32(const QByteArray& data) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        // char may be signed; without the cast a byte above 127 would be sign-extended and upset
        // the upper 24 bits.
        crc ^= quint8(c);
        // 0 - (crc & 1) is all ones when the low bit is set and 0 when it is not, so the
        // polynomial is mixed in without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A ZIP archive of stored entries, as small as the format allows.
QByteArray StoredZip(const QList<QPair<QByteArray, QByteArray>>& entries) {
    // Two buffers grow side by side: `out` takes each entry's header and data, `central` the
    // directory that has to follow the last entry.
    QByteArray out, central;
    // ZIP numbers have their low byte first: 0x04034b50 is stored as 50 4B 03 04, the letters PK
    // and then 3 and 4.
    const auto u16 = [](QByteArray& b, quint32 v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    const auto u32 = [&u16](QByteArray& b, quint32 v) {
        u16(b, v & 0xFFFF);
        u16(b, v >> 16);
    };
    for (const auto& [name, data] : entries) {
        // Taken before anything is appended, since the directory must point at the entry's header.
        // After a first entry with a 15-byte name and n data bytes the second starts at 30 + 15 +
        // n.
        const quint32 offset = quint32(out.size());
        const quint32 crc = Crc32(data);
        // These 26 bytes are the same in an entry's local header and in its directory record, so
        // both get them from here.
        const auto common = [&](QByteArray& b) {
            // The date packs years since 1980, month and day: 0 years, 1 << 5 for January and 1
            // for the first make 0x21.
            u16(b, 20), u16(b, 0), u16(b, 0), u16(b, 0), u16(b, 0x21);  // version, flags, stored, 1980-01-01
            // The size is written twice, as packed and as unpacked length, which are equal for
            // stored data.
            u32(b, crc), u32(b, quint32(data.size())), u32(b, quint32(data.size()));
            u16(b, quint32(name.size())), u16(b, 0);
        };
        u32(out, 0x04034b50);
        common(out);
        out += name + data;
        u32(central, 0x02014b50);
        // A directory record has one more field than the local header before the shared ones, the
        // version that made it.
        u16(central, 20);
        common(central);
        u16(central, 0), u16(central, 0), u16(central, 0), u32(central, 0), u32(central, offset);
        central += name;
    }
    // Noted before the directory is appended, because the end record has to say where it starts.
    const quint32 centralAt = quint32(out.size());
    out += central;
    u32(out, 0x06054b50), u16(out, 0), u16(out, 0);
    // The count of entries on this disk and in total, 16 bits each; the largest archive built here
    // has 2000.
    u16(out, quint32(entries.size())), u16(out, quint32(entries.size()));
    u32(out, quint32(central.size())), u32(out, centralAt), u16(out, 0);
    return out;
}

// Listings are in code page 936 with CRLF line ends, the last line included.
QByteArray Gbk(const QStringList& lines) {
    return cp936::Encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

// This week's archive as published: entries inside a folder named after the week.
QByteArray WeekArchive() {
    return StoredZip({{"2008-1-14/1.txt", Gbk({QStringLiteral("08/01/14 星期一"), QStringLiteral("08:00 一台早间"),
                                               QStringLiteral("08/01/15 星期二"), QStringLiteral("19:30 一台新闻")})},
                      {"2008-1-14/2.txt", Gbk({QStringLiteral("08/01/14 星期一"), QStringLiteral("09:00 二台")})}});
}

// Every file under `folder` with its bytes; empty when the folder is missing.
QMap<QString, QByteArray> Snapshot(const QString& folder) {
    // Keys are paths relative to `folder` and begin with a slash, such as /1.txt, provided
    // `folder` has none at its end. The map sorts them, so two snapshots compare equal whatever
    // order the disk returns. Hidden files count, so stray working files would show.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path.mid(folder.size()), ReadBytes(path));
    }
    return files;
}

QString ListingName(int i) {
    // The number is padded to four digits: 7 gives c0007.txt.
    return QStringLiteral("c%1.txt").arg(i, 4, 10, QLatin1Char('0'));
}

// A large week to merge: `count` listings numbered from `first`, "new <number>" each.
QByteArray LargeArchive(int count, int first) {
    // The number is in the contents as well as in the name, so each file shows whether it came
    // from the archive or from the week before it.
    QList<QPair<QByteArray, QByteArray>> entries;
    for (int i = first; i < first + count; ++i)
        entries.append({"2008-1-14/" + ListingName(i).toLatin1(), "new " + QByteArray::number(i)});
    return StoredZip(entries);
}

QStringList HiddenIn(const QString& kvet) {
    // Names that begin with a dot directly under kvet. The updater unpacks in such a folder, so
    // whatever is left here after an update was not cleared away.
    return QDir(kvet)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
        .filter(QRegularExpression(QStringLiteral("^\\.")));
}

}  // namespace

// Every test makes its window itself, because the settings, the server's reply and the archive
// address have to be ready before Form_Load may ask for an update. From there the updater runs as
// a separate process; AwaitOutcome joins the two again, and the panel, the settings and a snapshot
// of the week are compared.
class TestUpdateCycle : public QObject {
    Q_OBJECT

    FakeDesktop* fake = nullptr;
    // Plain pointers, so that cleanup decides the order in which things go.
    ProgramDir* dir = nullptr;
    // Null until a test makes a window; deleting null does nothing, so cleanup also works after a
    // test that stopped early.
    frmMain* form = nullptr;
    HttpServer* server = nullptr;

    // Puts the built updater where the guide looks for it. It has to be there before the first
    // request.
    bool CopyUpdater() { return dir->InstallBuilt(QStringLiteral("weekfetch.dll")); }

    // The watch has shown an outcome and the updater has gone.
    QString Kvet() const { return dir->path() + QStringLiteral("/kvet"); }
    // True while the downloaded archive or its unfinished part is still in the program folder.
    bool Leftovers() const {
        return QFile::exists(dir->path() + QStringLiteral("/tmp.zip")) ||
               QFile::exists(dir->path() + QStringLiteral("/tmp.zip.part"));
    }

    // The timer stops once the guide has shown an outcome, but the updater may still be on its way
    // out, so that is waited for too. A timeout fails the test yet returns only from this helper,
    // so the caller's next lines still run.
    void AwaitOutcome() {
        QTRY_VERIFY_WITH_TIMEOUT(!timDownLoad(form)->isActive(), 60000);
        // Asked for after the timer has stopped, since the guide may have started another updater
        // meanwhile. Zero means there is none to wait for.
        if (const qint64 pid = form->Updates().UpdaterProcess())
            QTRY_VERIFY_WITH_TIMEOUT(!fake->IsRunning(pid), 20000);
    }

private slots:
    void init() {
        fake = new FakeDesktop;  // real programs: the updater is started for real
        dir = new ProgramDir;
        server = new HttpServer;
        // The flag belongs to the process and not to a window, so it is cleared for each test.
        NoteMainWindowUnloaded(false);
    }
    void cleanup() {
        // The window goes first, while the desktop, the folder and the server are still there for
        // it.
        delete form;
        form = nullptr;
        SetArchiveAddressForTests(QString());
        delete server;
        delete dir;
        delete fake;
    }

    void missingWeekIsFetchedAndShown() {
        QVERIFY(CopyUpdater());
        QVERIFY(dir->WriteConfig({kChannels, QStringLiteral("[system]"), QStringLiteral("sc=0")}));
        server->Serve(kArchivePath, HttpReply::Ok(WeekArchive()));
        SetArchiveAddressForTests(server->Url(kArchivePath).toString());

        form = new frmMain(dir->path());
        // There is no week folder, so loading itself makes the request.
        form->Form_Load();
        QCOMPARE(form->PanelText(1), QStringLiteral("正在更新!"));
        QCOMPARE(lstTV(form)->ListCount(), 0);
        AwaitOutcome();

        QCOMPARE(form->PanelText(1), QStringLiteral("更新成功!"));
        QCOMPARE(server->Hits(kArchivePath), 1);
        QCOMPARE(ReadSetting(kSection, kDownloading, QString(), dir->config()), QStringLiteral("0"));
        // The result carries the request's id, so a result from some earlier update would not
        // match.
        QCOMPARE(ReadSetting(kSection, kUpdateResult, QString(), dir->config()),
                 ResultText(form->Updates().UpdateId(), true));
        // The archive's own 2008-1-14 folder is not repeated inside the week folder: the files lie
        // directly in it.
        QCOMPARE(Snapshot(dir->week(kWeek)).keys(), (QStringList{QStringLiteral("/1.txt"), QStringLiteral("/2.txt")}));
        QVERIFY(!QFile::exists(dir->path() + QStringLiteral("/tmp.zip")));

        // The new week is on screen at once, as the tab chosen again would show it.
        const QStringList shown = lstTV(form)->Items();
        // More than one row means a programme under the day's header.
        QVERIFY(shown.size() > 1);
        const int tab = form->Schedule().SelectedTab();
        // Choosing the tab already shown rebuilds nothing, so the view goes by way of another one.
        // From Tuesday's tab 3 that is 3, 1, 3.
        form->Schedule().SelectTab(tab == 1 ? 2 : 1);
        form->Schedule().SelectTab(tab);
        QCOMPARE(lstTV(form)->Items(), shown);
        form->Schedule().SelectTab(2);
        QVERIFY(lstTV(form)->Items().contains(QStringLiteral("08:00 一台早间")));
        form->Schedule().SelectTab(3);
        QVERIFY(lstTV(form)->Items().contains(QStringLiteral("19:30 一台新闻")));
    }

    // Five failures over an existing week and one without any, where a failed update must not
    // leave a new folder behind.
    void failedUpdateLeavesTheWeekAsItWas_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("weekPresent");
        for (const char* how : {"unreachable", "404", "not a zip", "damaged", "no updater"})
            QTest::addRow("%s", how) << QString::fromLatin1(how) << true;
        QTest::addRow("damaged, no week yet") << QStringLiteral("damaged") << false;
    }
    void failedUpdateLeavesTheWeekAsItWas() {
        QFETCH(QString, how);
        QFETCH(bool, weekPresent);
        // Without the program the request fails at its start, and the reply prepared below is not
        // fetched.
        if (how != QLatin1String("no updater"))
            QVERIFY(CopyUpdater());
        if (weekPresent)
            QVERIFY(dir->WriteListing(kWeek, QStringLiteral("1.txt"),
                                      {QStringLiteral("08/01/14 星期一"), QStringLiteral("07:00 旧节目")}));
        QVERIFY(dir->WriteConfig({kChannels, QStringLiteral("[system]"), QStringLiteral("sc=0")}));
        QString address = server->Url(kArchivePath).toString();
        if (how == QLatin1String("unreachable"))
            address = QStringLiteral("http://127.0.0.1:%1%2").arg(HttpServer::ClosedPort()).arg(kArchivePath);
        else if (how == QLatin1String("404"))
            server->Serve(kArchivePath, HttpReply::Status(404));
        else if (how == QLatin1String("not a zip"))
            server->Serve(kArchivePath, HttpReply::Ok("<html><body>no archive here</body></html>", "text/html"));
        else {
            // The first entry is sound, so a half-done extraction would show; the second is not.
            QByteArray zip = WeekArchive();
            // The first match is the name in the second entry's local header. The name is 15 bytes
            // long and the data follows it, so 20 bytes on is the sixth data byte.
            const qsizetype second = zip.indexOf("2008-1-14/2.txt") + 20;
            // XOR with a value other than 0 changes the byte for certain, here / into z. The
            // length stays the same, so the checksum is what gives the damage away.
            zip[second] = char(zip[second] ^ 0x55);
            server->Serve(kArchivePath, HttpReply::Ok(zip));
        }
        SetArchiveAddressForTests(address);
        const auto before = Snapshot(dir->week(kWeek));

        form = new frmMain(dir->path());
        form->Form_Load();
        // With a week present loading asks for nothing, so the update is chosen from the tray menu
        // and its one question answered with yes.
        if (weekPresent) {
            fake->answers = {true};
            fake->menuChoices = {3};
            form->Tray().TrayIcon_RightButtonUp();
            QCOMPARE(fake->questions.size(), 1);
        }
        AwaitOutcome();

        QCOMPARE(form->PanelText(1), QStringLiteral("更新失败!"));
        QCOMPARE(ReadSetting(kSection, kDownloading, QString(), dir->config()), QStringLiteral("0"));
        QCOMPARE(Snapshot(dir->week(kWeek)), before);
        // A snapshot is empty both for a missing folder and for an empty one, so existence is
        // checked on its own.
        QCOMPARE(QFileInfo::exists(dir->week(kWeek)), weekPresent);
        QVERIFY(!QFile::exists(dir->path() + QStringLiteral("/tmp.zip")));
    }

    // kill -9 of the updater in each phase, over no week and over a large week: the week is
    // exactly old or exactly new, the guide's outcome is true, and the next update succeeds and
    // leaves nothing behind.
    void crashOfTheUpdaterInEachPhase_data() {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("weekPresent");
        for (const char* phase : {"before the download", "mid download", "mid extraction", "mid merge"})
            for (const bool present : {false, true})
                QTest::addRow("%s, %s", phase, present ? "over a week" : "no week")
                    << QString::fromLatin1(phase) << present;
    }
    void crashOfTheUpdaterInEachPhase() {
        QFETCH(QString, phase);
        QFETCH(bool, weekPresent);
        QVERIFY(CopyUpdater());
        QVERIFY(dir->WriteConfig({kChannels, QStringLiteral("[system]"), QStringLiteral("sc=0")}));
        QDir().mkpath(Kvet());
        QMap<QString, QByteArray> oldWeek, newWeek;
        if (weekPresent) {
            for (int i = 0; i < 2000; ++i) {
                QFile f(dir->week(kWeek) + u'/' + ListingName(i));
                QVERIFY(QDir().mkpath(dir->week(kWeek)) && f.open(QIODevice::WriteOnly));
                f.write("old " + QByteArray::number(i));
            }
            oldWeek = Snapshot(dir->week(kWeek));
            // The expected result is a merge. The old week has listings 0 to 1999 and the archive
            // 1000 to 2999, so 0 to 999 stay old, the next thousand are replaced and the last
            // thousand added, 3000 in all. Without a week only the archive's 2000 are expected.
            newWeek = oldWeek;
        }
        for (int i = 1000; i < 3000; ++i)
            newWeek.insert(u'/' + ListingName(i), "new " + QByteArray::number(i));
        const QByteArray archive = LargeArchive(2000, 1000);
        // The gated reply holds the download open, so that the kill surely falls into it.
        server->Serve(kArchivePath, phase == QLatin1String("mid download") ? HttpReply::GatedBody(archive, 1000)
                                                                           : HttpReply::Ok(archive));
        SetArchiveAddressForTests(server->Url(kArchivePath).toString());

        form = new frmMain(dir->path());
        form->Form_Load();
        if (weekPresent)
            form->Updates().DownLoadTV();
        const qint64 pid = form->Updates().UpdaterProcess();
        // Checked before the signal is sent: kill with 0 would hit the whole process group, this
        // program included.
        QVERIFY(pid > 0);
        // Counts the files unpacked so far, or gives -1 while there is no hidden folder yet.
        const auto staged = [&] {
            const QStringList hidden = HiddenIn(Kvet());
            return hidden.isEmpty() ? -1 : int(QDir(Kvet() + u'/' + hidden.first()).entryList(QDir::Files).size());
        };
        QElapsedTimer clock;
        clock.start();
        if (phase == QLatin1String("before the download")) {
            QTest::qWait(300);
        } else if (phase == QLatin1String("mid download")) {
            QTRY_COMPARE_WITH_TIMEOUT(server->Hits(kArchivePath), 1, 10000);
        } else {
            // Polled as fast as we can, so the kill lands inside the phase.
            const int atLeast = phase == QLatin1String("mid extraction") ? 0 : 2000;
            // For the extraction the limit is 0, so waiting ends as soon as the folder appears and
            // -1 is left behind. For the merge it is 2000, the whole archive unpacked. An updater
            // that has ended, or 20 seconds gone, stops the wait as well.
            while (fake->IsRunning(pid) && staged() < atLeast && clock.elapsed() < 20000) {
            }
        }
        const int stagedAtKill = staged();
        ::kill(pid_t(pid), SIGKILL);
        AwaitOutcome();
        // Where the kill lands varies from run to run, so the log tells what was really tried.
        qInfo("killed with %d files staged; the guide shows %s", stagedAtKill, qPrintable(form->PanelText(1)));

        const auto week = Snapshot(dir->week(kWeek));
        QVERIFY2(week == oldWeek || week == newWeek, "a mixed week");
        // The folder exists exactly when it has files, so a kill over no week must not leave an
        // empty one.
        QVERIFY(QFileInfo::exists(dir->week(kWeek)) == !week.isEmpty());
        // Success shown requires the new week. Failure shown allows either whole week, since the
        // kill can come after the merge but before the result is recorded.
        if (form->PanelText(1) == QStringLiteral("更新成功!"))
            QCOMPARE(week, newWeek);  // the kill came after the whole update
        else
            QCOMPARE(form->PanelText(1), QStringLiteral("更新失败!"));

        // Replaces the gated reply, which would hold up this second update too.
        server->Serve(kArchivePath, HttpReply::Ok(archive));
        form->Updates().DownLoadTV();
        AwaitOutcome();
        QCOMPARE(form->PanelText(1), QStringLiteral("更新成功!"));
        // Merging the archive over the old week or over the new one gives the same files, so one
        // expectation serves every phase.
        QCOMPARE(Snapshot(dir->week(kWeek)), newWeek);
        QCOMPARE(HiddenIn(Kvet()), QStringList());
        QVERIFY(!Leftovers());
    }

    // The guide started while an updater of its earlier run still works: its request is
    // answered by that one, or taken up by it after its own, or started anew once it is gone;
    // the status bar shows the real outcome.
    void earlierRunsUpdaterIsWatched_data() {
        QTest::addColumn<QString>("how");
        // Requests the server sees in all. The killed updater's unfinished download counts as one,
        // and its successor's as the second.
        QTest::addColumn<int>("downloads");
        QTest::newRow("it delivers this week") << QStringLiteral("delivers") << 1;
        QTest::newRow("it fetches another week first") << QStringLiteral("another week") << 2;
        QTest::newRow("it is killed") << QStringLiteral("killed") << 2;
    }
    void earlierRunsUpdaterIsWatched() {
        QFETCH(QString, how);
        QFETCH(int, downloads);
        QVERIFY(CopyUpdater());
        // Keeps the earlier updater at work until the test releases the reply or kills the
        // process.
        server->Serve(kArchivePath, HttpReply::GatedBody(WeekArchive(), 100));
        const QString address = server->Url(kArchivePath).toString();
        SetArchiveAddressForTests(address);
        const QString earlierWeek =
            how == QLatin1String("another week") ? dir->week(QStringLiteral("2008-1-7")) : dir->week(kWeek);
        QDir().mkpath(Kvet());
        // The settings as a guide leaves them in mid-update. The updater is started without
        // arguments and takes its address and folder from here.
        QVERIFY(dir->WriteConfig({kChannels, QStringLiteral("[system]"), QStringLiteral("sc=0"),
                                  QStringLiteral("downloadfile=") + address, QStringLiteral("unzippath=") + earlierWeek,
                                  QStringLiteral("updateid=earlier"), QStringLiteral("downloading=1")}));
        QProcess earlier;
        earlier.start(dir->path() + QStringLiteral("/weekfetch.dll"), QStringList());
        QVERIFY(earlier.waitForStarted());
        // Once its request has arrived the updater has read its job, so the guide may write a new
        // one over it.
        QTRY_COMPARE_WITH_TIMEOUT(server->Hits(kArchivePath), 1, 10000);

        form = new frmMain(dir->path());
        form->Form_Load();
        QCOMPARE(form->PanelText(1), QStringLiteral("正在更新!"));
        // The earlier updater was started by the test itself and not through the desktop, so any
        // start listed here would be the guide's.
        QVERIFY(!fake->events.join(u' ').contains(QStringLiteral("weekfetch.dll")));  // that one is watched
        // Time for the watch to go wrong: an updater that is merely slow must not be shown as
        // failed.
        QTest::qWait(1500);
        QCOMPARE(form->PanelText(1), QStringLiteral("正在更新!"));

        if (how == QLatin1String("killed")) {
            earlier.kill();
            // The reply is changed before events run again, so the updater that takes over gets a
            // whole archive and not the gated one.
            server->Serve(kArchivePath, HttpReply::Ok(WeekArchive()));
        } else {
            server->Release(kArchivePath);
        }
        AwaitOutcome();
        QTRY_COMPARE_WITH_TIMEOUT(earlier.state(), QProcess::NotRunning, 10000);
        QCOMPARE(form->PanelText(1), QStringLiteral("更新成功!"));
        QCOMPARE(server->Hits(kArchivePath), downloads);
        QCOMPARE(Snapshot(dir->week(kWeek)).keys(), (QStringList{QStringLiteral("/1.txt"), QStringLiteral("/2.txt")}));
        // The other week's folder shows that the earlier updater finished its own job before
        // taking up this one.
        QCOMPARE(QFileInfo::exists(dir->week(QStringLiteral("2008-1-7"))), how == QLatin1String("another week"));
        QVERIFY(lstTV(form)->ListCount() > 0);
        QCOMPARE(ReadSetting(kSection, kDownloading, QString(), dir->config()), QStringLiteral("0"));
    }

    // "更新成功!" while a menu or a dialog of the guide is open: the view stays as it is (a command
    // chosen there acts on the line selected under it) and is rebuilt once it is closed, with the
    // same line selected.
    void rebuildWaitsUntilNoMenuOrDialogIsOpen_data() {
        QTest::addColumn<bool>("menu");
        QTest::newRow("menu") << true;
        QTest::newRow("dialog") << false;
    }
    void rebuildWaitsUntilNoMenuOrDialogIsOpen() {
        QFETCH(bool, menu);
        QVERIFY(CopyUpdater());
        QVERIFY(dir->WriteConfig({kChannels, QStringLiteral("[system]"), QStringLiteral("sc=0")}));
        QVERIFY(dir->WriteListing(kWeek, QStringLiteral("1.txt"),
                                  {QStringLiteral("08/01/14 星期一"), QStringLiteral("08:00 旧节目"),
                                   QStringLiteral("08/01/15 星期二"), QStringLiteral("19:30 一台新闻")}));
        // The entry has no week folder in front of its name, unlike WeekArchive's, and is unpacked
        // into the week all the same. Its extra 19:00 programme moves the 19:30 line down by one.
        server->Serve(
            kArchivePath,
            HttpReply::Ok(StoredZip({{"1.txt", Gbk({QStringLiteral("08/01/14 星期一"), QStringLiteral("08:00 一台早间"),
                                                    QStringLiteral("08/01/15 星期二"), QStringLiteral("19:00 新加节目"),
                                                    QStringLiteral("19:30 一台新闻")})}})));
        SetArchiveAddressForTests(server->Url(kArchivePath).toString());
        form = new frmMain(dir->path());
        form->Form_Load();
        form->show();
        form->Schedule().SelectTab(3);  // Tuesday
        const QStringList before = lstTV(form)->Items();
        const int row = int(before.indexOf(QStringLiteral("19:30 一台新闻")));
        QVERIFY(row >= 0);
        // Row 1 is selected, under the day's header; after the rebuild the same line is row 2.
        lstTV(form)->SetListIndex(row);

        // The menu and the box are both made, but just one is opened. As locals they are destroyed
        // before cleanup deletes the window that is their parent, so neither is deleted twice.
        QMenu popup(form);
        popup.addAction(QStringLiteral("加入提醒"));
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("提示"), QStringLiteral("?"), QMessageBox::Yes, form);
        if (menu) {
            // popup returns at once where exec would wait for a choice, so the test can go on with
            // the menu open. The dialog is shown without exec for the same reason.
            popup.popup(form->mapToGlobal(QPoint(40, 40)));
            QTRY_VERIFY(QApplication::activePopupWidget() == &popup);
        } else {
            box.setModal(true);
            box.show();
            QTRY_VERIFY(QApplication::activeModalWidget() == &box);
        }
        form->Updates().DownLoadTV();
        AwaitOutcome();
        QCOMPARE(form->PanelText(1), QStringLiteral("更新成功!"));
        // Leaves time for a rebuild that comes too early to show itself.
        QTest::qWait(500);
        QCOMPARE(lstTV(form)->Items(), before);
        QCOMPARE(lstTV(form)->ListIndex(), row);

        if (menu)
            popup.close();
        else
            box.close();
        // Closing does not rebuild the view on the spot, so the new programme is polled for.
        QTRY_VERIFY(lstTV(form)->Items().contains(QStringLiteral("19:00 新加节目")));
        // The selection follows the line's text; keeping the row number would have selected the
        // 19:00 programme instead.
        QCOMPARE(lstTV(form)->Text(), QStringLiteral("19:30 一台新闻"));
        QCOMPARE(lstTV(form)->ListIndex(), row + 1);
    }
};

QTEST_MAIN(TestUpdateCycle)
#include "test_update_cycle.moc"
