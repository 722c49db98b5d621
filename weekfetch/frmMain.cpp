#include "weekfetch/frmMain.h"

#include "weekfetch/ending.h"
#include "weekfetch/fetched.h"
#include "weekfetch/modUnZip.h"
#include "common/settings.h"
#include "common/update_protocol.h"
#include "listings/weekswap.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QScreen>

namespace weekfetch {

using namespace update_protocol;

frmMain::frmMain(const QString& programDir, const DownloadLimits& limits, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::Tool), m_limits(limits) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Form1"));
    setFixedSize(312, 116);
    // Han characters in Simplified Chinese shapes whatever the locale says.
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("Noto Sans CJK SC")});
    font.setPointSizeF(9);
    setFont(font);

    Shape1 = new QFrame(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setFrameShape(QFrame::Box);
    Shape1->setLineWidth(1);
    Shape1->setGeometry(0, 0, 312, 115);

    Label1 = new QLabel(QStringLiteral("正在更新节目......"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(72, 48, 193, 25);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);

    TempArchivePath = programDir + QStringLiteral("/tmp.zip");
    SettingsPath = programDir + QStringLiteral("/config.ini");
    m_dataFolder = programDir + QStringLiteral("/kvet");

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void frmMain::ReadRequest() {
    ArchiveUrl = ReadSetting(kSection, kDownloadFile, QString(), SettingsPath);
    UnzipFolder = ReadSetting(kSection, kUnzipPath, QString(), SettingsPath);
    UpdateId = ReadSetting(kSection, kUpdateId, QString(), SettingsPath);
}

bool frmMain::Form_Load() {
    {
        std::lock_guard<std::mutex> hold(EndLock());
        ReadRequest();
        if (ArchiveUrl.isEmpty()) {
            // Nothing to fetch: the request is answered, and nothing but config.ini is touched.
            m_failure = FetchFailure::Of(FetchReason::NoRequest);
            WriteReport(false);
            return false;
        }
    }
    StartRound();
    return true;
}

void frmMain::StartRound() {
    // A file left by an earlier run must never pass for this run's download, and what a killed
    // run left of a week in the making goes before this one starts its own.
    QFile::remove(TempArchivePath);
    QFile::remove(PartialPath(TempArchivePath));
    listings::RemoveLeftoverStaging(m_dataFolder);
    m_failure = {};
    std::lock_guard<std::mutex> hold(EndLock());
    if (StopRequested()) {
        m_failure = FetchFailure::Of(FetchReason::Cancelled);
        WriteReport(false);
        QMetaObject::invokeMethod(this, &frmMain::Ended, Qt::QueuedConnection);
        return;
    }
    WriteSetting(kSection, kDownloading, QStringLiteral("1"), SettingsPath);
    Timer1->start();
}

void frmMain::Abort() {
    m_aborted = true;
    if (m_stopDownload) {
        m_stopDownload();  // the tick goes on and reports the failed download
        return;
    }
    // A password prompt open: it is answered with nothing, and the extraction stops.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
            dialog->reject();
    if (Timer1->isActive()) {
        Timer1->stop();
        m_failure = FetchFailure::Of(FetchReason::Cancelled);
        Finish(false);
    }
}

void frmMain::Timer1_Timer() {
    Timer1->stop();
    m_failure = FetchFailure::Of(FetchReason::Cancelled);
    bool ok =
        !StopRequested() && DownloadFile(ArchiveUrl, TempArchivePath, m_failure, m_limits,
                                         [this](std::function<void()> stop) { m_stopDownload = std::move(stop); });
    m_stopDownload = {};
    bool reported = false, another = false;
    // Only this run's download is unpacked, never a file that merely sits there.
    if (ok && !StopRequested() && QFile::exists(TempArchivePath)) {
        UnzipOptions options;
        options.cancelled = [] { return StopRequested(); };
        // The new week and its "ok" come as one step: a signal lands before both or after both.
        options.commit = [&](const std::function<bool()>& swapIn) {
            std::lock_guard<std::mutex> hold(EndLock());
            if (StopRequested() || m_reported || !swapIn())
                return false;
            another = WriteReport(true);
            reported = true;
            return true;
        };
        ok = InstallDownload(options);
    } else {
        if (ok || m_aborted || StopRequested())
            m_failure = FetchFailure::Of(FetchReason::Cancelled);
        ok = false;
    }
    QFile::remove(TempArchivePath);
    if (!reported)
        return Finish(ok);
    if (another)
        return StartRound();
    emit Ended();
}

bool frmMain::InstallDownload(const UnzipOptions& options) {
    UnpackReport report;
    try {
        const bool ok = UnpackDownload(TempArchivePath, UnzipFolder, {}, options, &report) == 0;
        m_failure = ok ? FetchFailure() : report.failure;
        if (!ok && !m_failure.failed())
            m_failure = FetchFailure::Of(FetchReason::DamagedArchive);
        return ok;
    } catch (...) {
        m_failure = FetchFailure::Of(FetchReason::WriteFailed);
        return false;
    }
}

void frmMain::Finish(bool ok) {
    bool another = false;
    {
        std::lock_guard<std::mutex> hold(EndLock());
        if (m_reported)
            return;
        another = WriteReport(ok);
    }
    if (another)
        StartRound();
    else
        emit Ended();
}

void frmMain::ReportFailureNow() {
    if (m_reported)
        return;
    m_aborted = true;
    m_failure = FetchFailure::Of(FetchReason::Cancelled);
    WriteReport(false);
}

// The guide waits for this: it is written at every end, whatever went wrong before, whenever
// there is a config.ini to write it in.
bool frmMain::WriteReport(bool ok) {
    m_reported = true;
    // Why it failed goes with the outcome, in the same rewrite, for the same request.
    if (!ok && !m_failure.failed())
        m_failure = FetchFailure::Of(FetchReason::Cancelled);
    const QString reason = ok ? QString() : ReasonCode(m_failure);
    if (!QFileInfo::exists(SettingsPath)) {
        NoteRunEnded();
        return false;
    }
    const QString id = ReadSetting(kSection, kUpdateId, QString(), SettingsPath);
    const QString file = ReadSetting(kSection, kDownloadFile, QString(), SettingsPath);
    const QString folder = ReadSetting(kSection, kUnzipPath, QString(), SettingsPath);
    const bool newer = id != UpdateId && !file.isEmpty() && !m_aborted && !StopRequested();
    if (newer && ok && file == ArchiveUrl && folder == UnzipFolder) {
        // Asked again for the same week while this run fetched it: this outcome answers that too.
        WriteSettings(SettingsPath, {{kSection, kUpdateResult, ResultText(id, ok)},
                                     {kSection, kUpdateReason, ReasonValue(id, reason)},
                                     {kSection, kDownloading, QStringLiteral("0")}});
        NoteRunEnded();
        return false;
    }
    if (newer) {
        // Another request came meanwhile: this one's outcome is written, and the run goes on with
        // the newer one (the flag stays "1").
        if (!UpdateId.isEmpty())
            WriteSettings(SettingsPath, {{kSection, kUpdateResult, ResultText(UpdateId, ok)},
                                         {kSection, kUpdateReason, ReasonValue(UpdateId, reason)}});
        ArchiveUrl = file;
        UnzipFolder = folder;
        UpdateId = id;
        m_reported = false;
        return true;
    }
    // A request without a token (an older guide, a hand-made config.ini) gets no ",ok" that could
    // pass for anybody's outcome: only the flag goes down.
    QList<SettingWrite> report{{kSection, kDownloading, QStringLiteral("0")}};
    if (!UpdateId.isEmpty()) {
        report.prepend({kSection, kUpdateReason, ReasonValue(UpdateId, reason)});
        report.prepend({kSection, kUpdateResult, ResultText(UpdateId, ok)});
    }
    WriteSettings(SettingsPath, report);
    NoteRunEnded();
    return false;
}

}  // namespace weekfetch
