#include "window/update_watch.h"

#include "window/addresses.h"
#include "window/desktop.h"
#include "window/guide_setup.h"
#include "common/instance.h"
#include "common/settings.h"
#include "common/update_protocol.h"
#include "data/update_source.h"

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

UpdateWatch::UpdateWatch(const GuideSetup& setup, QObject* parent)
    : QObject(parent), m_setup(setup), m_updaterFile(setup.ProgramDir + QStringLiteral("/weekfetch.dll")) {
    timDownLoad = new QTimer(this);
    timDownLoad->setObjectName(QStringLiteral("timDownLoad"));
    timDownLoad->setInterval(1000);
    connect(timDownLoad, &QTimer::timeout, this, &UpdateWatch::timDownLoad_Timer);
}

void UpdateWatch::Stop() {
    timDownLoad->stop();
}

// An updater of this program directory at work that the guide did not start (one from an earlier
// run of the guide): the process id in the updater's lock, when that process is still an updater.
qint64 UpdateWatch::OtherUpdater() const {
    const qint64 pid = ProgramHolding(m_setup.ProgramDir, QStringLiteral("weekfetch"), QStringLiteral("weekfetch.dll"));
    if (!pid || pid == m_updaterProcess || !desktop().IsRunning(pid))
        return 0;
    return pid;
}

void UpdateWatch::DownLoadTV() {
    // One updater at a time: a second one would work on the same temporary archive.
    if (m_updaterProcess && desktop().IsRunning(m_updaterProcess)) {
        emit StatusText(kUnderWay);
        timDownLoad->start();
        return;
    }
    timDownLoad->stop();
    m_updaterProcess = 0;
    m_updaterRounds = 0;
    m_updateId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The whole request, flag included, is in place before the updater starts, so its own "0"
    // at the end can never be overwritten by a late "1" from here. A cleared result means a
    // result from an earlier request cannot be taken for this one's.
    const bool written = WriteSettings(
        m_setup.SettingsPath, {{kSection, kDownloadFile, UpdateSourceAddress(m_setup.SettingsPath, ArchiveAddress())},
                               {kSection, kUnzipPath, m_setup.WeekFolder},
                               {kSection, kUpdateId, m_updateId},
                               {kSection, kUpdateResult, QString()},
                               {kSection, kDownloading, QStringLiteral("1")}});
    // Without the request in config.ini an updater would fetch whatever an earlier one was asked.
    if (!written) {
        emit StatusText(kFailed);
        return;
    }
    StartUpdater();
}

// Starts the updater for the request in config.ini. While an updater from an earlier run still
// works, ours would only decline: that one is watched instead, and it either answers the request
// at its end or leaves it to ours, started once it is gone.
void UpdateWatch::StartUpdater() {
    ++m_updaterRounds;
    m_updaterIsOurs = false;
    m_updaterProcess = OtherUpdater();
    if (!m_updaterProcess) {
        m_updaterIsOurs = true;
        // Set again for a later round: the updater that went before cleared it for its own request.
        if (m_updaterRounds > 1)
            WriteSetting(kSection, kDownloading, QStringLiteral("1"), m_setup.SettingsPath);
        m_updaterProcess = desktop().StartProgram(m_updaterFile);
    }
    if (!m_updaterProcess) {
        WriteSetting(kSection, kDownloading, QStringLiteral("0"), m_setup.SettingsPath);
        emit StatusText(kFailed);
        timDownLoad->stop();
        return;
    }
    emit StatusText(kUnderWay);
    timDownLoad->start();
}

void UpdateWatch::timDownLoad_Timer() {
    // Looked at before the flag: an updater seen gone has written all it ever will.
    const bool running = m_updaterProcess && desktop().IsRunning(m_updaterProcess);
    const QString flag = ReadSetting(kSection, kDownloading, QStringLiteral("0"), m_setup.SettingsPath);
    const bool underWay = FlagSaysUnderWay(flag);
    const QString result = ReadSetting(kSection, kUpdateResult, QString(), m_setup.SettingsPath);
    const bool answered = result == ResultText(m_updateId, true) || result == ResultText(m_updateId, false);
    // Ours says when it is done with the flag; one from an earlier run may clear the flag for its
    // own request, so it is waited for until it answers this one or is gone.
    if (running && ((answered || m_updaterIsOurs) ? underWay : true))
        return;
    if (!answered && !running) {
        // The updater watched ended without answering this request (it was busy with another
        // one): the request is started anew, once that one is out of the way.
        constexpr int kMaxRounds = 3;
        if ((!m_updaterIsOurs || OtherUpdater()) && m_updaterRounds < kMaxRounds) {
            m_updaterProcess = 0;
            StartUpdater();
            return;
        }
        if (underWay)  // gone without a word: nobody else will ever set the flag back
            WriteSetting(kSection, kDownloading, QStringLiteral("0"), m_setup.SettingsPath);
    }
    if (!running)
        m_updaterProcess = 0;
    timDownLoad->stop();
    const bool ok = result == ResultText(m_updateId, true) && QFileInfo::exists(m_setup.WeekFolder);
    emit StatusText(ok ? kSucceeded : kFailed);
    if (ok)  // the new week is shown at once, not only at the next tab chosen
        emit WeekArrived();
}
