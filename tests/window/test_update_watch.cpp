// The guide's side of an update: the request it leaves in config.ini, the start of the updater
// and the once-a-second watch that turns the updater's report into the status text.

#include "window/frmMain.h"
#include "window/addresses.h"
#include "window/tray_icon.h"
#include "window/update_watch.h"
#include "window/lifetime.h"
#include "support/programdir.h"
#include "common/settings.h"
#include "support/testkit.h"
#include "common/update_protocol.h"
#include "common/week.h"

#include <QTest>
#include <QTimer>

using namespace update_protocol;

namespace {

const QString kUnderWay = QStringLiteral("正在更新!");
const QString kSucceeded = QStringLiteral("更新成功!");
const QString kFailed = QStringLiteral("更新失败!");
const QString kWeek = QStringLiteral("2008-1-14");  // the Monday of FakeDesktop's 2008-01-15

// An updater that is only a process id: the test says whether it still runs, and what config.ini
// held at the moment it was started.
class UpdaterDesktop : public FakeDesktop {
public:
    qint64 pid = 4242;  // 0: the updater cannot start
    bool running = true;
    QString settingsPath;
    QStringList updaterStarts;
    QString flagAtStart, idAtStart, fileAtStart, folderAtStart, resultAtStart;

    UpdaterDesktop() { realPrograms = false; }
    // Only a path ending in "/weekfetch.dll" counts as the updater, so updaterStarts.size() is the
    // number of update attempts whatever else the guide launches. The settings are copied here,
    // during the call, because that shows what was already on disk when the updater would begin
    // reading.
    qint64 StartProgram(const QString& path) override {
        if (!path.endsWith(QStringLiteral("/weekfetch.dll")))
            return FakeDesktop::StartProgram(path);  // the splash program: recorded, never started
        // Noted before pid is returned, so an attempt that fails with pid 0 still counts as one
        // start.
        updaterStarts << path;
        // The default "?" keeps a missing key apart from an empty one: a resultAtStart equal to
        // QString() means the key was there and blank.
        const auto read = [this](const QString& key) {
            return ReadSetting(kSection, key, QStringLiteral("?"), settingsPath);
        };
        flagAtStart = read(kDownloading);
        idAtStart = read(kUpdateId);
        fileAtStart = read(kDownloadFile);
        folderAtStart = read(kUnzipPath);
        resultAtStart = read(kUpdateResult);
        return pid;
    }
    // The test against 0 matters when pid is 0: without it a failed start would match p == pid
    // and, with running still true, pass for a live process.
    bool IsRunning(qint64 p) override { return p != 0 && p == pid && running; }
    void EndProgram(qint64 p) override { ended << p; }
};

// What the updater leaves in [system] when it is done, or part of it.
void Report(const QString& config, const QString& result, const QString& flag) {
    QVERIFY(WriteSettings(config, {{kSection, kUpdateResult, result}, {kSection, kDownloading, flag}}));
}

}  // namespace

// Each test gets its own fake desktop and program directory. Load(false) makes Form_Load itself
// begin a request, while after Load(true) a test calls DownLoadTV when it wants one. The tests
// then play the updater by writing config.ini or clearing fake->running, and call
// timDownLoad_Timer directly instead of waiting a second for a tick; only timerDrivesTheWatch
// leaves that to the event loop.
class TestUpdateWatch : public QObject {
    Q_OBJECT

    UpdaterDesktop* fake = nullptr;
    ProgramDir* dir = nullptr;
    frmMain* form = nullptr;

    // A guide loaded in a program directory with or without this week's folder.
    void Load(bool weekPresent) {
        if (weekPresent)
            QVERIFY(dir->WriteListing(kWeek, QStringLiteral("1.txt"), {QStringLiteral("08/01/14 星期一")}));
        // Must come before Form_Load, which can start the updater within the call; StartProgram
        // reads config.ini through this path at that moment.
        fake->settingsPath = dir->config();
        form = new frmMain(dir->path());
        form->Form_Load();
    }

private slots:
    void init() {
        fake = new UpdaterDesktop;
        dir = new ProgramDir;
        NoteMainWindowUnloaded(false);
    }
    void cleanup() {
        // The form goes first, while the directory and desktop it works with still exist. It is
        // then set to null because init does not assign it: a test that stops before Load creates
        // a form would otherwise delete the old one again.
        delete form;
        form = nullptr;
        delete dir;
        delete fake;
    }

    void startUpWithoutWeekLeavesTheWholeRequestBeforeTheUpdaterStarts() {
        Load(false);
        QCOMPARE(fake->updaterStarts, QStringList{dir->path() + QStringLiteral("/weekfetch.dll")});
        // Compared with the values captured at the start, not with config.ini as it is now, so a
        // request written after the launch would fail here.
        QCOMPARE(fake->flagAtStart, QStringLiteral("1"));
        QCOMPARE(fake->fileAtStart, ArchiveAddress());
        QCOMPARE(fake->folderAtStart, dir->week(kWeek));
        QCOMPARE(fake->idAtStart, form->Updates().UpdateId());
        // Without this, two empty ids would satisfy the comparison above.
        QVERIFY(!form->Updates().UpdateId().isEmpty());
        QCOMPARE(fake->resultAtStart, QString());  // an earlier result cannot count for this request
        QCOMPARE(form->PanelText(1), kUnderWay);
        QVERIFY(timDownLoad(form)->isActive());
        QCOMPARE(timDownLoad(form)->interval(), 1000);
    }

    void flagDecidesWhetherTheWatchWaits_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("waits");
        QTest::newRow("missing") << false << QString() << false;
        QTest::newRow("0") << true << QStringLiteral("0") << false;
        QTest::newRow("empty") << true << QString() << false;
        // Text that is no number counts as 0, so the watch stops waiting; any of the non-zero
        // numbers tried here keeps it waiting.
        QTest::newRow("not a number") << true << QStringLiteral("abc") << false;
        QTest::newRow("1") << true << QStringLiteral("1") << true;
        QTest::newRow("2") << true << QStringLiteral("2") << true;
    }
    void flagDecidesWhetherTheWatchWaits() {
        QFETCH(bool, present);
        QFETCH(QString, flag);
        QFETCH(bool, waits);
        Load(true);
        form->Updates().DownLoadTV();
        // Every row has the week folder and a matching ok result, and the updater still counts as
        // running, so the flag alone decides. With "0" the tick ends in success; with "2" the same
        // ok result is left unread and the panel keeps its text.
        QStringList lines = {QStringLiteral("[system]"), QStringLiteral("updateid=") + form->Updates().UpdateId(),
                             QStringLiteral("updateresult=") + ResultText(form->Updates().UpdateId(), true)};
        if (present)
            lines << QStringLiteral("downloading=") + flag;
        QVERIFY(dir->WriteConfig(lines));
        form->Updates().timDownLoad_Timer();
        QCOMPARE(timDownLoad(form)->isActive(), waits);
        QCOMPARE(form->PanelText(1), waits ? kUnderWay : kSucceeded);
    }

    void outcomeNeedsThisRequestsOkAndTheWeekFolder_data() {
        QTest::addColumn<QString>("result");  // %1 stands for this request's id
        QTest::addColumn<QString>("week");    // "folder", "file" or "none" at WeekFolder
        QTest::addColumn<QString>("panel");
        QTest::newRow("ok") << QStringLiteral("%1,ok") << QStringLiteral("folder") << kSucceeded;
        // Something existing at the week path is enough for success; its kind is not examined.
        QTest::newRow("ok, week path is a file") << QStringLiteral("%1,ok") << QStringLiteral("file") << kSucceeded;
        QTest::newRow("ok, no week") << QStringLiteral("%1,ok") << QStringLiteral("none") << kFailed;
        QTest::newRow("fail") << QStringLiteral("%1,fail") << QStringLiteral("folder") << kFailed;
        // The id before the comma must be this request's own, so an ok left by a different request
        // does not count.
        QTest::newRow("another request's ok") << QStringLiteral("0000,ok") << QStringLiteral("folder") << kFailed;
        QTest::newRow("no result") << QString() << QStringLiteral("folder") << kFailed;
    }
    void outcomeNeedsThisRequestsOkAndTheWeekFolder() {
        QFETCH(QString, result);
        QFETCH(QString, week);
        QFETCH(QString, panel);
        // The request starts with no week present, and the folder or file is put there afterwards,
        // as a working updater would do.
        Load(false);
        const QString folder = dir->week(kWeek);
        if (week == QLatin1String("folder"))
            QVERIFY(dir->WriteListing(kWeek, QStringLiteral("1.txt"), {QStringLiteral("08/01/14 星期一")}));
        else if (week == QLatin1String("file"))
            QVERIFY(WriteGbk(folder, QStringLiteral("not a folder")));
        // Only a text with a place marker goes through arg, which warns when there is nothing to
        // replace. With an id of 17, "%1,ok" becomes "17,ok", while "0000,ok" and the empty result
        // pass unchanged.
        Report(dir->config(), result.contains(u'%') ? result.arg(form->Updates().UpdateId()) : result,
               QStringLiteral("0"));
        form->Updates().timDownLoad_Timer();
        QCOMPARE(form->PanelText(1), panel);
        QVERIFY(!timDownLoad(form)->isActive());
    }

    void updaterThatCannotStartIsAFailureAtOnce() {
        // Set before Load, since Form_Load makes the attempt. The failure must then show without a
        // single timer tick.
        fake->pid = 0;
        Load(false);
        QCOMPARE(fake->updaterStarts.size(), 1);
        QCOMPARE(form->PanelText(1), kFailed);
        QVERIFY(!timDownLoad(form)->isActive());
        QCOMPARE(ReadSetting(kSection, kDownloading, QString(), dir->config()), QStringLiteral("0"));
    }

    void updaterGoneWithoutAWordIsAFailureAndResetsTheFlag() {
        Load(false);
        form->Updates().timDownLoad_Timer();
        QCOMPARE(form->PanelText(1), kUnderWay);  // still running: waits
        // The flag is still 1 and no result was written, so the vanished process is the only sign
        // that the wait is over.
        fake->running = false;
        form->Updates().timDownLoad_Timer();
        QCOMPARE(form->PanelText(1), kFailed);
        QVERIFY(!timDownLoad(form)->isActive());
        QCOMPARE(ReadSetting(kSection, kDownloading, QString(), dir->config()), QStringLiteral("0"));
    }

    void requestWhileTheUpdaterRunsStartsNoSecondOne() {
        Load(false);
        const QString firstId = form->Updates().UpdateId();
        form->Tray().TrayCommand(3);  // no week folder yet: no question
        form->Updates().DownLoadTV();
        QCOMPARE(fake->updaterStarts.size(), 1);
        QCOMPARE(form->Updates().UpdateId(), firstId);
        QCOMPARE(form->PanelText(1), kUnderWay);
        QVERIFY(timDownLoad(form)->isActive());
        // The running updater will report under the first id. Replacing it here would make that
        // report look like another request's and turn a success into a failure.
        QCOMPARE(ReadSetting(kSection, kUpdateId, QString(), dir->config()), firstId);

        // The first one reports and ends; the watch shows its outcome; the next request starts anew.
        QVERIFY(dir->WriteListing(kWeek, QStringLiteral("1.txt"), {QStringLiteral("08/01/14 星期一")}));
        Report(dir->config(), ResultText(firstId, true), QStringLiteral("0"));
        fake->running = false;
        form->Updates().timDownLoad_Timer();
        QCOMPARE(form->PanelText(1), kSucceeded);
        // Process 4242 counts as alive again before the new request, so the second start also
        // shows that a finished watch no longer holds requests back.
        fake->running = true;
        form->Updates().DownLoadTV();
        QCOMPARE(fake->updaterStarts.size(), 2);
        QVERIFY(form->Updates().UpdateId() != firstId);
        QCOMPARE(fake->flagAtStart, QStringLiteral("1"));
        // The first request's ok was still in config.ini, so the new request must have blanked it
        // before starting the updater.
        QCOMPARE(fake->resultAtStart, QString());
    }

    void timerDrivesTheWatch() {
        Load(false);
        fake->running = false;  // the updater died at once
        // Runs the event loop until the text changes, for up to 5000 ms; at one tick per 1000 ms
        // that leaves room for several on a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(form->PanelText(1), kFailed, 5000);
        QVERIFY(!timDownLoad(form)->isActive());
    }
};

QTEST_MAIN(TestUpdateWatch)
#include "test_update_watch.moc"
