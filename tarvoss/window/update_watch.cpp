#include "desktop.h"
#include "frmMain.h"
#include "settings.h"
#include "update_protocol.h"

#include <QFileInfo>
#include <QTimer>
#include <QUuid>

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

void frmMain::DownLoadTV() {
    // One updater at a time: a second one would work on the same temporary archive.
    if (UpdaterProcess && desktop().IsRunning(UpdaterProcess)) {
        SetPanel(1, kUnderWay);
        timDownLoad->start();
        return;
    }
    timDownLoad->stop();
    UpdaterProcess = 0;
    UpdateId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The whole request, flag included, is in place before the updater starts, so its own "0"
    // at the end can never be overwritten by a late "1" from here. A cleared result means a
    // result from an earlier request cannot be taken for this one's.
    const bool written = WriteSettings(SettingsPath, {{kSection, kDownloadFile, ArchiveAddress()},
                                                      {kSection, kUnzipPath, WeekFolder},
                                                      {kSection, kUpdateId, UpdateId},
                                                      {kSection, kUpdateResult, QString()},
                                                      {kSection, kDownloading, QStringLiteral("1")}});
    // Without the request in config.ini an updater would fetch whatever an earlier one was asked.
    if (written)
        UpdaterProcess = desktop().StartProgram(UpdaterFile);
    if (!UpdaterProcess) {
        if (written)
            WriteSetting(kSection, kDownloading, QStringLiteral("0"), SettingsPath);
        SetPanel(1, kFailed);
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
    if (underWay && running)
        return;
    if (underWay)  // gone without a word: nobody else will ever set the flag back
        WriteSetting(kSection, kDownloading, QStringLiteral("0"), SettingsPath);
    if (!running)
        UpdaterProcess = 0;
    timDownLoad->stop();
    const bool ok = ReadSetting(kSection, kUpdateResult, QString(), SettingsPath) == ResultText(UpdateId, true)
                    && QFileInfo::exists(WeekFolder);
    SetPanel(1, ok ? kSucceeded : kFailed);
    if (ok)  // the new week is shown at once, not only at the next tab chosen
        RebuildTvList();
}
