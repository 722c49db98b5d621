#include "frmMain.h"

#include "fetched.h"
#include "modUnZip.h"
#include "settings.h"
#include "update_protocol.h"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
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

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

bool frmMain::Form_Load() {
    ArchiveUrl = ReadSetting(kSection, kDownloadFile, QString(), SettingsPath);
    UnzipFolder = ReadSetting(kSection, kUnzipPath, QString(), SettingsPath);
    UpdateId = ReadSetting(kSection, kUpdateId, QString(), SettingsPath);
    if (ArchiveUrl.isEmpty())
        return false;
    // A file left by an earlier run must never pass for this run's download.
    QFile::remove(TempArchivePath);
    QFile::remove(PartialPath(TempArchivePath));
    WriteSetting(kSection, kDownloading, QStringLiteral("1"), SettingsPath);
    Timer1->start();
    return true;
}

void frmMain::Abort() {
    if (m_stopDownload) {
        m_stopDownload();  // the tick goes on and reports the failed download
        return;
    }
    if (Timer1->isActive()) {
        Timer1->stop();
        Report(false);
    }
}

void frmMain::Timer1_Timer() {
    Timer1->stop();
    bool ok = DownloadFile(ArchiveUrl, TempArchivePath, m_limits,
                           [this](std::function<void()> stop) { m_stopDownload = std::move(stop); });
    // Only this run's download is unpacked, never a file that merely sits there.
    if (ok && QFile::exists(TempArchivePath)) {
        try {
            ok = UnpackDownload(TempArchivePath, UnzipFolder) == 0;
        } catch (...) {
            ok = false;
        }
    } else {
        ok = false;
    }
    QFile::remove(TempArchivePath);
    Report(ok);
}

// The guide waits for this: it is written at every end, whatever went wrong before.
void frmMain::Report(bool ok) {
    if (m_reported)
        return;
    m_reported = true;
    WriteSettings(SettingsPath, {{kSection, kUpdateResult, ResultText(UpdateId, ok)},
                                 {kSection, kDownloading, QStringLiteral("0")}});
    emit Ended();
}

}  // namespace weekfetch
