#include "window/desktop.h"
#include "window/frmMain.h"
#include "window/listbox.h"
#include "data/listing.h"
#include "data/schedule.h"
#include "common/week.h"

void frmMain::TabStrip1_Click() {
    RefreshTvList();
}

void frmMain::RefreshTvList() {
    const int t = SelectedTab();
    // The name is what finds the listing: another name with the same number is another listing.
    if (t == CurrentTab && ShownChannel == CurrentChannel && ShownChannelName == CurrentChannelName)
        return;
    CurrentTab = t;
    ShownChannel = CurrentChannel;
    ShownChannelName = CurrentChannelName;
    RebuildTvList();
}

void frmMain::RebuildTvList() {
    lstTV->Clear();
    lstTV->AddItems(ScheduleRows(WeekFolder, CurrentChannelName, CurrentTab));
    SetPanel(2, QString());
    ShowOnAir();
}

void frmMain::ShowOnAir() {
    // What a rebuild now would show: the list stays as it is, panel 2 follows the clock.
    const QDateTime now = desktop().Now();
    const int onAir = FindOnAir(lstTV->Items(), DateText(now.date()), TimeText(now.time()));
    const QString text = onAir >= 0 ? lstTV->List(onAir) : QString();
    if (PanelText(2) != text)
        SetPanel(2, text);
}
