#include "frmMain.h"

// Programme search: placeholders until that work lands.
QString frmMain::SearchTvList(const QString&, int, const QString&) { return QString(); }
void frmMain::cmdSL_Click() {}
void frmMain::opt1_Click(int) {}
void frmMain::lstSL_DblClick() {}
void frmMain::lstSL_MouseUp(Qt::MouseButton) {}
