#include "window/desktop.h"
#include "window/frmMain.h"
#include "window/tray_icon.h"

bool frmMain::NotificationAreaShown() const {
    return m_tray->Shown();
}

void frmMain::HideMainWindow() {
    // A hidden window comes back only through the icon; without a notification area the
    // taskbar, the window list or the window manager's keys must be able to find it.
    if (NotificationAreaShown())
        hide();
    else
        showMinimized();
}

void frmMain::ShowMainWindow() {
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void frmMain::ShowOnRequest() {
    if (!IsUnloaded())  // on its way out: a pop-up still open keeps the program alive, not the window
        ShowMainWindow();
}

bool frmMain::ConfirmClose() {
    // With the icon in a notification area a close unloads as it always has; without one the
    // window is the only way to the exit command, so the close asks its question first.
    if (IsUnloaded() || NotificationAreaShown())
        return true;
    if (isMinimized())  // closed from the taskbar: the question comes up with the window
        ShowMainWindow();
    return desktop().AskOkCancel(this, QStringLiteral("你确定要退出程序吗?"));
}
