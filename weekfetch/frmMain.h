#pragma once

#include "download/download.h"
#include "weekfetch/modUnZip.h"

#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <functional>

// The updater's only window: it says an update is running while the archive is fetched and
// unpacked, then the program ends. Named apart from the guide's window of the same name.
namespace weekfetch {

class frmMain : public QWidget {
    Q_OBJECT
public:
    explicit frmMain(const QString& programDir, const DownloadLimits& limits = {}, QWidget* parent = nullptr);

    // The start steps. False when there is nothing to do (no address): then the failure is
    // reported, if there is a config.ini to report in, and nothing else was touched.
    bool Form_Load();
    // Asked to end early: the download, the extraction or an open prompt stops, the week stays
    // as it was and the end is reported as a failure.
    void Abort();
    // The failure report, for the end of a run that could not finish itself. Called with
    // EndLock() held.
    void ReportFailureNow();

    QFrame* Shape1;
    QLabel* Label1;
    QTimer* Timer1;

    QString TempArchivePath;
    QString SettingsPath;
    QString ArchiveUrl;
    QString UnzipFolder;
    QString UpdateId;

signals:
    // The update is over and its outcome written: the program ends.
    void Ended();

private:
    void ReadRequest();
    void StartRound();
    void Timer1_Timer();
    // Turns the downloaded file into the week in UnzipFolder: the one step between the download
    // and the report. True when the new week is in place; it must change the week only through
    // options.commit (which also reports "ok") and stop when options.cancelled() says so.
    bool InstallDownload(const UnzipOptions& options);
    // Writes the outcome (EndLock() held). True when a newer request came in meanwhile that this
    // run did not answer: the run then goes on with it.
    bool WriteReport(bool ok);
    void Finish(bool ok);

    QString m_dataFolder;
    FetchFailure m_failure;  // why this round failed, recorded with its "fail"
    DownloadLimits m_limits;
    std::function<void()> m_stopDownload;
    bool m_reported = false;
    bool m_aborted = false;
};

}  // namespace weekfetch
