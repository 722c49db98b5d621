#include "window/desktop.h"
#include "window/frmMain.h"
#include "common/instance.h"
#include "window/listbox.h"
#include "common/settings.h"
#include "common/update_protocol.h"
#include "data/update_source.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <QUuid>

#include <cstdlib>

using namespace update_protocol;

namespace {
const QString kUnderWay = QStringLiteral("正在更新!");
const QString kSucceeded = QStringLiteral("更新成功!");
const QString kFailed = QStringLiteral("更新失败!");

// "1", "2", "-1": an update under way. Missing, empty or not a number: finished.
bool FlagSaysUnderWay(const QString& flag) {
    bool ok = false;
    const qlonglong n = flag.trimmed().toLongLong(&ok);
    return ok && n != 0;
}
}  // namespace

// An updater of this program directory at work that the guide did not start (one from an earlier
// run of the guide): the process id in the updater's lock, when that process is still an updater.
qint64 frmMain::OtherUpdater() const {
    const qint64 pid = ProgramHolding(ProgramDir, QStringLiteral("weekfetch"), QStringLiteral("weekfetch.dll"));
    if (!pid || pid == UpdaterProcess || !desktop().IsRunning(pid))
        return 0;
    return pid;
}

void frmMain::DownLoadTV() {
    // One updater at a time: a second one would work on the same temporary archive.
    if (UpdaterProcess && desktop().IsRunning(UpdaterProcess)) {
        SetPanel(1, kUnderWay);
        timDownLoad->start();
        return;
    }
    timDownLoad->stop();
    UpdaterProcess = 0;
    UpdaterRounds = 0;
    UpdateId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The whole request, flag included, is in place before the updater starts, so its own "0"
    // at the end can never be overwritten by a late "1" from here. A cleared result means a
    // result from an earlier request cannot be taken for this one's.
    const bool written =
        WriteSettings(SettingsPath, {{kSection, kDownloadFile, UpdateSourceAddress(SettingsPath, ArchiveAddress())},
                                     {kSection, kUnzipPath, WeekFolder},
                                     {kSection, kUpdateId, UpdateId},
                                     {kSection, kUpdateResult, QString()},
                                     {kSection, kDownloading, QStringLiteral("1")}});
    // Without the request in config.ini an updater would fetch whatever an earlier one was asked.
    if (!written) {
        SetPanel(1, kFailed);
        return;
    }
    StartUpdater();
}

// Starts the updater for the request in config.ini. While an updater from an earlier run still
// works, ours would only decline: that one is watched instead, and it either answers the request
// at its end or leaves it to ours, started once it is gone.
void frmMain::StartUpdater() {
    ++UpdaterRounds;
    UpdaterIsOurs = false;
    UpdaterProcess = OtherUpdater();
    if (!UpdaterProcess) {
        UpdaterIsOurs = true;
        // Set again for a later round: the updater that went before cleared it for its own request.
        if (UpdaterRounds > 1)
            WriteSetting(kSection, kDownloading, QStringLiteral("1"), SettingsPath);
        UpdaterProcess = desktop().StartProgram(UpdaterFile);
    }
    if (!UpdaterProcess) {
        WriteSetting(kSection, kDownloading, QStringLiteral("0"), SettingsPath);
        SetPanel(1, kFailed);
        timDownLoad->stop();
        return;
    }
    SetPanel(1, kUnderWay);
    timDownLoad->start();
}

void frmMain::timDownLoad_Timer() {
    // Looked at before the flag: an updater seen gone has written all it ever will.
    const bool running = UpdaterProcess && desktop().IsRunning(UpdaterProcess);
    const QString flag = ReadSetting(kSection, kDownloading, QStringLiteral("0"), SettingsPath);
    const bool underWay = FlagSaysUnderWay(flag);
    const QString result = ReadSetting(kSection, kUpdateResult, QString(), SettingsPath);
    const bool answered = result == ResultText(UpdateId, true) || result == ResultText(UpdateId, false);
    // Ours says when it is done with the flag; one from an earlier run may clear the flag for its
    // own request, so it is waited for until it answers this one or is gone.
    if (running && ((answered || UpdaterIsOurs) ? underWay : true))
        return;
    if (!answered && !running) {
        // The updater watched ended without answering this request (it was busy with another
        // one): the request is started anew, once that one is out of the way.
        constexpr int kMaxRounds = 3;
        if ((!UpdaterIsOurs || OtherUpdater()) && UpdaterRounds < kMaxRounds) {
            UpdaterProcess = 0;
            StartUpdater();
            return;
        }
        if (underWay)  // gone without a word: nobody else will ever set the flag back
            WriteSetting(kSection, kDownloading, QStringLiteral("0"), SettingsPath);
    }
    if (!running)
        UpdaterProcess = 0;
    timDownLoad->stop();
    const bool ok = result == ResultText(UpdateId, true) && QFileInfo::exists(WeekFolder);
    SetPanel(1, ok ? kSucceeded : kFailed);
    if (ok)  // the new week is shown at once, not only at the next tab chosen
        ShowUpdatedWeek();
}

// The view is rebuilt only once no menu or dialog of the guide is open: a command chosen in one
// acts on the line selected under it. The selected line stays selected when the new week has it.
void frmMain::ShowUpdatedWeek() {
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) {
        if (!UpdatedWeekPending) {
            UpdatedWeekPending = true;
            QTimer::singleShot(200, this, [this] {
                UpdatedWeekPending = false;
                ShowUpdatedWeek();
            });
        }
        return;
    }
    const int row = lstTV->ListIndex();
    const QString line = lstTV->Text();
    RebuildTvList();
    if (row < 0)
        return;
    // The same line nearest to where it was: a week view lists a programme line once a day.
    const QStringList items = lstTV->Items();
    int best = -1;
    for (int i = 0; i < items.size(); ++i)
        if (items[i] == line && (best < 0 || std::abs(i - row) < std::abs(best - row)))
            best = i;
    if (best >= 0)
        lstTV->SetListIndex(best);
}
