#include "frmMain.h"

// Channel tree and favourites: placeholders until that work lands.
void frmMain::FillChannelTree() {}
void frmMain::LoadFavourites() {}
void frmMain::RestoreViewMode() {}
QString frmMain::GetTvName(int num) const { Q_UNUSED(num); return QString(); }
QString frmMain::FavouriteRecord(const QString& name, int index) { return name + QString(39, u' ') + u',' + QString::number(index); }
void frmMain::TVList_MouseUp(Qt::MouseButton) {}
void frmMain::lstSC_Click() {}
void frmMain::lstSC_MouseUp(Qt::MouseButton) {}
void frmMain::opt_Click(int) {}
