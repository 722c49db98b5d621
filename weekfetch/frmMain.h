#pragma once

#include "download.h"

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

    // The start steps. False when there is nothing to do (no address): then nothing was touched.
    bool Form_Load();
    // Asked to end early: the download stops and the end is reported as a failure.
    void Abort();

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
    void Timer1_Timer();
    void Report(bool ok);

    DownloadLimits m_limits;
    std::function<void()> m_stopDownload;
    bool m_reported = false;
};

}  // namespace weekfetch
