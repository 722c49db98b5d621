#include "window/desktop.h"
#include "window/frmMain.h"

bool frmMain::NotificationAreaShown() const {
    return desktop().TrayIconShown(TrayIcon);
}

void frmMain::HideMainWindow() {
    // A hidden window comes back only through the icon; without a notification area the
    // taskbar, the window list or the window manager's keys must be able to find it.
    if (NotificationAreaShown())
        hide();
    else
        showMinimized();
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
