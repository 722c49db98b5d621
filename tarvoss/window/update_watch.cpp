#include "frmMain.h"

// Update request and watch: placeholders until that work lands.
void frmMain::DownLoadTV() {}
void frmMain::timDownLoad_Timer() {}
