/*
 * Carries out the desktop services with Qt and POSIX signals, and holds the pointer through which
 * they can be replaced. Callers go through desktop(), which looks at that pointer on each call, so
 * a replacement works from the next call on. The process id from StartProgram is what IsRunning
 * and EndProgram take, and 0 means no program.
 */
#include "window/desktop.h"

#include "window/translation.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QSystemTrayIcon>

#include <csignal>
#include <cerrno>
#include <sys/types.h>

namespace {
Desktop* g_desktop = nullptr;

// Blocks until the box is closed; any result but `yes`, Escape included, gives false.
bool Ask(QWidget* owner, const QString& text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton yes) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("提示"), text, buttons, owner);
    box.setTextFormat(Qt::PlainText);  // the question quotes a record: it is shown as written
    // Chinese captions also where Qt's translation is missing; order, default and Escape stay Qt's.
    for (QAbstractButton* b : box.buttons())
        if (const QString caption = StandardButtonCaption(box.standardButton(b)); !caption.isEmpty())
            b->setText(caption);
    return box.exec() == yes;
}
}  // namespace

QDateTime Desktop::Now() {
    return QDateTime::currentDateTime();
}

int Desktop::TrackMenu(QMenu& menu, const QPoint& pos) {
    // The command number travels in the action's data. An action without data gives 0, just like a
    // dismissed menu, so real commands need other numbers.
    const QAction* chosen = menu.exec(pos);
    return chosen ? chosen->data().toInt() : 0;
}

bool Desktop::AskYesNo(QWidget* owner, const QString& text) {
    return Ask(owner, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
}

bool Desktop::AskOkCancel(QWidget* owner, const QString& text) {
    return Ask(owner, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
}

QString Desktop::SaveFileName(QWidget* owner, const QString& caption, const QString& suggested, const QString& filter) {
    return QFileDialog::getSaveFileName(owner, caption, suggested, filter);
}

void Desktop::Tell(QWidget* owner, const QString& text) {
    Ask(owner, text, QMessageBox::Ok, QMessageBox::Ok);
}

void Desktop::Beep() {
    QApplication::beep();
}

bool Desktop::TrayIconShown(const QSystemTrayIcon* icon) {
    return icon && icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

qint64 Desktop::StartProgram(const QString& path) {
    if (!QFileInfo(path).isFile())
        return 0;
    qint64 pid = 0;
    // The program starts in its own folder, so relative paths it uses resolve there.
    if (!QProcess::startDetached(path, {}, QFileInfo(path).absolutePath(), &pid))
        return 0;
    return pid;
}

bool Desktop::IsRunning(qint64 pid) {
    if (pid <= 0)
        return false;
    // Signal 0 sends nothing and only checks that the process exists. EPERM means it exists but
    // may not be signalled, so it counts as running.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
#ifdef Q_OS_LINUX
    // A program that has ended but not yet been reaped (a zombie) is not running any more.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        // The state letter follows the name in brackets, and the name may itself contain a
        // bracket, hence the last one: in "7 (a)b) Z" it is at 6 and the letter at 8.
        const qsizetype close = line.lastIndexOf(')');
        if (close >= 0 && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X'))
            return false;
    }
#endif
    return true;
}

void Desktop::EndProgram(qint64 pid) {
    // The test matters: kill takes 0 and negative numbers as process groups, not as one process.
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

Desktop& desktop() {
    static Desktop real;
    return g_desktop ? *g_desktop : real;
}

void SetDesktop(Desktop* d) {
    g_desktop = d;
}
