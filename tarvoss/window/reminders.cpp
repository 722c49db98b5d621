#include "frmMain.h"

// Reminder list and alarm check: placeholders until that work lands.
void frmMain::LoadReminders() {}
int frmMain::GetTxWeek(int) const { return 0; }
QString frmMain::ReminderForSelectedLine() const { return QString(); }
void frmMain::lstTV_MouseUp(Qt::MouseButton) {}
void frmMain::lstTX_DragDrop() {}
void frmMain::lstTX_MouseUp(Qt::MouseButton) {}
void frmMain::lstTX_DblClick() {}
void frmMain::timTime_Timer() {}
