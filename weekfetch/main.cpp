// The updater: fetches this week's listings archive, unpacks it into the week folder and reports
// its end to the guide through config.ini.

#include "frmMain.h"
#include "instance.h"
#include "program_directory.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    const QString programDir = ProgramDirectory(ExecutableDir(argv[0]));
    InstanceLock lock(programDir, QStringLiteral("weekfetch"));
    if (!lock.Acquire())
        return 0;  // one is already at work: touch nothing

    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    weekfetch::frmMain window(programDir);
    if (!window.Form_Load())
        return 0;
    QObject::connect(&window, &weekfetch::frmMain::Ended, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    InstallQuitSignals([&window] { window.Abort(); });
    window.show();
    return app.exec();
}
