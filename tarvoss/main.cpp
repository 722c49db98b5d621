#include "window/frmMain.h"
#include "window/guide_style.h"
#include "window/update_watch.h"
#include "data/command_line.h"
#include "common/instance.h"
#include "data/ics.h"
#include "window/instance_channel.h"
#include "window/lifetime.h"
#include "common/program_directory.h"
#include "window/translation.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

#include <unistd.h>

#include <cstdio>

namespace {
// What is wrong with the data folder, on standard error and in a window of its own.
QMessageBox* ShowProblem(const QString& problem, QWidget* parent) {
    const QByteArray text = (QStringLiteral("tarvoss: ") + problem + u'\n').toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("提示"), problem, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}
}  // namespace

int main(int argc, char** argv) {
    // Answered from the terminal alone: no display, no data folder, no running guide raised.
    if (const std::optional<int> done = HandleInfoOption(argc, argv))
        return *done;
    // No Qt::AA_ShareOpenGLContexts here: it would set up OpenGL at every start. The strip's
    // browser view, loaded only once its page answers, makes the shared context then.
    // The browser engine refuses to start as root with its sandbox on; only then is it turned off.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Without a session bus libdbus would launch one that outlives the guide: look only where a
    // session keeps its bus.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                "unix:path=" + (runtime.isEmpty() ? "/run/user/" + QByteArray::number(::getuid()) : runtime) + "/bus");
    }
    // A second copy ends at once, before it even opens the display: no window, no splash,
    // no file read or written. It only asks the running copy to show its window. (Only an
    // installed guide's very first start makes and seeds its data folder here; a second copy
    // finds it ready.)
    const QString executableDir = ExecutableDir(argv[0]);
    QString problem;
    const QString programDir = PrepareProgramDirectory(executableDir, &problem);
    const int exportAt = [&] {
        for (int i = 1; i < argc; ++i)
            if (qstrcmp(argv[i], "--export-ics") == 0)
                return i;
        return 0;
    }();
    if (programDir.isEmpty()) {
        // No data folder at all: said, and nothing written anywhere else instead.
        if (exportAt) {
            std::fprintf(stderr, "tarvoss: %s\n", problem.toLocal8Bit().constData());
            return 1;
        }
        QApplication app(argc, argv);
        ShowProblem(problem, nullptr)->exec();
        return 1;
    }
    // For scripts: the saved reminders as a calendar file. Needs no display, and runs beside a running guide.
    if (exportAt)
        return ExportIcsMain(programDir, exportAt + 1 < argc ? QString::fromLocal8Bit(argv[exportAt + 1]) : QString());
    InstanceLock instance(programDir, QStringLiteral("tarvoss"));
    if (!instance.Acquire()) {
        InstanceChannel::AskToShow(programDir);
        return 0;
    }

    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);  // hidden main window, pop-up closed: still running
    InstallQtChinese(app);                 // 确定/取消/是/否 on the standard buttons
    InstanceChannel channel;               // listening early: a second start during ours is answered once we run
    channel.Listen(programDir);

    app.setFont(DefaultGuideFont());
    app.setWindowIcon(ProgramIcon());
    // Lets the desktop match the window to the installed menu entry (its icon, its name).
    QGuiApplication::setDesktopFileName(QStringLiteral("net.vindla.tarvoss"));
    SetProgramEndHandler([] { QCoreApplication::quit(); });

    frmMain form(programDir);
    QObject::connect(&channel, &InstanceChannel::ShowRequested, &form, &frmMain::ShowOnRequest);
    form.Updates().SetUpdaterFile(UpdaterExecutable(executableDir));
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, [&form] { form.Form_Unload(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &form, [&form] { form.Form_Unload(); });
    // Asked to end (log-off, shutdown): save as an orderly exit does, then go.
    InstallQuitSignals([&form] {
        form.Form_Unload();
        QCoreApplication::quit();
    });
    form.Form_Load();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        form.move(area.center() - QPoint(form.width() / 2, form.height() / 2));
    }
    form.show();
    if (!problem.isEmpty())
        ShowProblem(problem, &form)->show();
    return app.exec();
}
