#include "window/reminder_pane.h"

#include "data/channels.h"
#include "window/desktop.h"
#include "window/frmTS.h"
#include "window/guide_style.h"
#include "window/keys.h"
#include "window/listbox.h"
#include "window/menus.h"
#include "common/settings.h"

#include <QTimer>

ReminderPane::ReminderPane(QWidget* window) : QObject(window), m_window(window) {
    timTime = new QTimer(this);
    timTime->setObjectName(QStringLiteral("timTime"));
    timTime->setInterval(59000);

    lstTX = new ListBox(true, window);
    lstTX->setObjectName(QStringLiteral("lstTX"));
    lstTX->setAccessibleName(QStringLiteral("提醒"));
    Place(lstTX, 9360, 1320, 3495, 7800);
    lstTX->SetDropTarget(true);

    connect(lstTX, &ListBox::DragDrop, this, &ReminderPane::lstTX_DragDrop);
    connect(lstTX, &ListBox::MouseUp, this, &ReminderPane::lstTX_MouseUp);
    connect(lstTX, &ListBox::DblClick, this, &ReminderPane::lstTX_DblClick);
    connect(timTime, &QTimer::timeout, this, &ReminderPane::timTime_Timer);
    auto* keys = new KeyHandler(this, [this](QWidget* list, int key, Qt::KeyboardModifiers modifiers) {
        return ListKey(list, key, modifiers);
    });
    keys->Watch(lstTX);
}

void ReminderPane::LoadReminders(const QString& settingsPath) {
    lstTX->AddItems(ReadSettingList(settingsPath, QStringLiteral("tx")));
}

QStringList ReminderPane::ReminderRecords() const {
    return lstTX->Items();
}

void ReminderPane::AddReminder(const QString& record) {
    if (!record.isEmpty())
        lstTX->AddItem(record);
}

void ReminderPane::StartAlarm(const QDateTime& now) {
    TxAlarm.Begin(now);
    timTime->start();
}

void ReminderPane::StopAlarm() {
    timTime->stop();
}

void ReminderPane::SetVisible(bool on) {
    lstTX->setVisible(on);
}

QList<QWidget*> ReminderPane::TabStops() const {
    return {lstTX};
}

void ReminderPane::lstTX_DragDrop() {
    // Whatever was dropped, from here or from another program, stands for lstTV's selected line.
    emit Dropped();
}

void ReminderPane::lstTX_MouseUp(Qt::MouseButton button) {
    if (button != Qt::RightButton)
        return;
    switch (RemindersMenu(m_window, m_menuAt)) {
        case 1:
            DeleteReminder();
            break;
        case 2:
            if (desktop().AskYesNo(m_window, QStringLiteral("你确定要删除全部提醒吗?")))
                lstTX->Clear();
            break;
        default:
            break;
    }
}

void ReminderPane::DeleteReminder() {
    // With nothing selected there is nothing to ask about.
    const int selected = lstTX->ListIndex();
    if (selected < 0)
        return;
    const QString entry = lstTX->Text();
    if (desktop().AskYesNo(m_window, QStringLiteral("你确定要删除(") + entry + QStringLiteral(")吗?")) &&
        lstTX->List(selected) == entry)
        lstTX->RemoveItem(selected);
}

void ReminderPane::lstTX_DblClick() {
    ShowTS(lstTX->Text());
}

void ReminderPane::timTime_Timer() {
    emit Tick();
    const QStringList entries = lstTX->Items();
    for (const int i : TxAlarm.Check(entries, [] { return desktop().Now(); })) {
        desktop().Beep();
        ShowTS(entries.at(i));
    }
}

bool ReminderPane::ListKey(QWidget* list, int key, Qt::KeyboardModifiers modifiers) {
    if (list != lstTX)
        return false;
    if (IsMenuKey(key, modifiers)) {
        const MenuAtItem at(m_menuAt, lstTX, lstTX->model()->index(lstTX->ListIndex(), 0));
        lstTX_MouseUp(Qt::RightButton);
        return true;
    }
    // The key with nothing selected does nothing: there is nothing to ask about.
    if (IsKey(key, modifiers, {Qt::Key_Delete})) {
        if (lstTX->ListIndex() >= 0)
            DeleteReminder();
        return true;
    }
    // Return or space shows the entry in the pop-up, as a double-click does.
    if (IsKey(key, modifiers, {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})) {
        SelectCurrent(lstTX);
        if (lstTX->ListIndex() >= 0)
            lstTX_DblClick();
        return true;
    }
    return false;
}
