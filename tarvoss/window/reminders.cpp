/*
 * Reminders get into lstTX from the saved settings, from a right-click on a line of lstTV or from
 * a drop. The click and the drop share ReminderForSelectedLine, whose empty result means there is
 * nothing to add. The timer refreshes the on-air line first, then lets TxAlarm pick the entries to
 * announce with a beep and a pop-up.
 */
#include "data/channels.h"
#include "window/desktop.h"
#include "window/frmMain.h"
#include "window/frmTS.h"
#include "window/listbox.h"
#include "data/reminders.h"
#include "common/settings.h"

void frmMain::LoadReminders() {
    lstTX->AddItems(ReadSettingList(SettingsPath, QStringLiteral("tx")));
}

int frmMain::GetTxWeek(int row) const {
    return TxWeek(lstTV->Items(), row);
}

QString frmMain::ReminderForSelectedLine() const {
    const QString line = lstTV->Text();
    if (!IsProgrammeLine(line))
        return QString();
    // Tab 1 is the whole week, so the day comes from the row's place in the list; the later tabs
    // are single days, so tab 4 gives offset 2.
    const int offset = CurrentTab == 1 ? GetTxWeek(lstTV->ListIndex()) : CurrentTab - 2;
    return MakeReminderRecord(ReminderDate(WeekStart, offset), line, GetTvName(CurrentChannel), CurrentChannel);
}

void frmMain::lstTV_MouseUp(Qt::MouseButton button) {
    if (button != Qt::RightButton || !IsProgrammeLine(lstTV->Text()))
        return;
    if (AddReminderMenu() != 1)
        return;
    const QString record = ReminderForSelectedLine();
    if (!record.isEmpty())
        lstTX->AddItem(record);
}

void frmMain::lstTX_DragDrop() {
    // Whatever was dropped, from here or from another program, stands for lstTV's selected line.
    const QString record = ReminderForSelectedLine();
    if (!record.isEmpty())
        lstTX->AddItem(record);
}

void frmMain::lstTX_MouseUp(Qt::MouseButton button) {
    if (button != Qt::RightButton)
        return;
    switch (RemindersMenu()) {
        case 1:
            DeleteReminder();
            break;
        case 2:
            if (desktop().AskYesNo(this, QStringLiteral("你确定要删除全部提醒吗?")))
                lstTX->Clear();
            break;
        default:
            break;
    }
}

void frmMain::DeleteReminder() {
    // With nothing selected there is nothing to ask about.
    const int selected = lstTX->ListIndex();
    if (selected < 0)
        return;
    const QString entry = lstTX->Text();
    // The row goes only if it still holds the text asked about, since the list could change while
    // the question is open.
    if (desktop().AskYesNo(this, QStringLiteral("你确定要删除(") + entry + QStringLiteral(")吗?")) &&
        lstTX->List(selected) == entry)
        lstTX->RemoveItem(selected);
}

void frmMain::lstTX_DblClick() {
    ShowTS(lstTX->Text());
}

void frmMain::timTime_Timer() {
    ShowOnAir();
    // TxAlarm.Check returns positions in this copy, so they stay right even if lstTX changes while
    // an entry is being shown.
    const QStringList entries = lstTX->Items();
    for (const int i : TxAlarm.Check(entries, [] { return desktop().Now(); })) {
        desktop().Beep();
        ShowTS(entries.at(i));
    }
}
