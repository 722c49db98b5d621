#include "frmTS.h"

#include <QLabel>
#include <QTimer>

// Filled in by the reminder pop-up's own work; this is the frame the guide builds on.
namespace {
frmTS* g_ts = nullptr;
}

frmTS::frmTS(QWidget* parent) : QWidget(parent) { g_ts = this; }
frmTS::~frmTS() {
    if (g_ts == this)
        g_ts = nullptr;
}
void frmTS::Timer1_Timer() {}

frmTS* TSWindow() { return g_ts; }

QString TSMessage(const QString& record) { return record; }

void ShowTS(const QString& record) { Q_UNUSED(record); }
