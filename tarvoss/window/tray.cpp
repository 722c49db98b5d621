#include "frmMain.h"

// Tray icon: placeholders until that work lands.
void frmMain::AddTrayIcon() {}
void frmMain::RemoveTrayIcon() {}
void frmMain::TrayIcon_DoubleClick() {}
void frmMain::TrayIcon_RightButtonUp() {}
void frmMain::TrayCommand(int) {}
void frmMain::ShowMainWindow() { show(); raise(); activateWindow(); }
