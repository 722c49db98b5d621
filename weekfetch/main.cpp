// The updater: fetches this week's listings archive, unpacks it into the week folder and reports
// its end to the guide through config.ini.

#include "weekfetch/ending.h"
#include "weekfetch/frmMain.h"
#include "common/instance.h"
#include "common/program_directory.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    QString problem;
    const QString programDir = ProgramDirectory(ExecutableDir(argv[0]), &problem);
    if (programDir.isEmpty()) {
        std::fprintf(stderr, "weekfetch: %s\n", problem.toLocal8Bit().constData());
        return 1;  // no data folder: nothing to fetch into, and no config.ini to answer in
    }
    InstanceLock lock(programDir, QStringLiteral("weekfetch"));
    if (!lock.Acquire())
        return 0;  // one is already at work: touch nothing

    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    weekfetch::frmMain window(programDir);
    // Heard whatever the run is doing, a prompt open or not; the run ends within a second.
    weekfetch::InstallStopSignals([&window] { window.Abort(); }, [&window] { window.ReportFailureNow(); });
    QObject::connect(&window, &weekfetch::frmMain::Ended, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    if (!window.Form_Load())
        return 0;
    window.show();
    return app.exec();
}
