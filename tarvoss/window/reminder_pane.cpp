#include "window/reminder_pane.h"

#include "data/channels.h"
#include "data/ics.h"
#include "window/desktop.h"
#include "window/frmTS.h"
#include "window/guide_style.h"
#include "window/keys.h"
#include "window/listbox.h"
#include "window/menus.h"
#include "window/notifier.h"
#include "common/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

ReminderPane::ReminderPane(QWidget* window) : QObject(window), m_window(window) {
    timTime = new QTimer(this);
    timTime->setObjectName(QStringLiteral("timTime"));
    timTime->setInterval(59000);

    lstTX = new ListBox(true, window);
    lstTX->setObjectName(QStringLiteral("lstTX"));
    lstTX->setAccessibleName(QStringLiteral("提醒"));
    Place(lstTX, 9360, 1320, 3495, 7800);
    lstTX->SetDropTarget(true);
    // A programme that has started is over for the reminders: dimmed, until the user clears it.
    lstTX->SetDimmed([](const QString& record) { return ReminderPast(record, desktop().Now()); });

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
    m_settingsPath = settingsPath;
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
    const ReminderOptions options = ReadReminderOptions(m_settingsPath);
    TxAlarm.SetLead(options.leadMinutes);
    TxAlarm.Begin(now);
    timTime->start();
    // What fell due while the guide was not running comes once, as one message.
    const std::optional<QDateTime> lastExit = ParseLastExit(
        ReadSetting(QLatin1String(kReminderSection), QLatin1String(kLastExitKey), QString(), m_settingsPath));
    if (!lastExit)
        return;
    const QStringList entries = lstTX->Items();
    QStringList missed;
    for (const int i : MissedReminders(entries, *lastExit, now, options.leadMinutes))
        missed << entries.at(i);
    if (missed.isEmpty())
        return;
    // Once the start is over, so that the pop-up comes up above the window just shown.
    QTimer::singleShot(0, this, [this, kind = options.kind, missed] {
        if (timTime->isActive())
            DeliverDigest(kind, missed);
    });
}

QDateTime ReminderPane::HandledUntil() const {
    return TxAlarm.HandledUntil(desktop().Now());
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
        case 3:
            ClearPastReminders();
            break;
        case 4:
            ExportCalendar();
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

void ReminderPane::ClearPastReminders() {
    // The same moment for the question and the removal: what starts while the user decides stays.
    const QDateTime now = desktop().Now();
    const qsizetype count = PastReminders(lstTX->Items(), now).size();
    if (count == 0)
        return;
    if (!desktop().AskYesNo(m_window, QStringLiteral("你确定要清除 %1 个过期提醒吗?").arg(count)))
        return;
    const QList<int> past = PastReminders(lstTX->Items(), now);
    for (auto it = past.crbegin(); it != past.crend(); ++it)
        lstTX->RemoveItem(*it);
}

void ReminderPane::ExportCalendar() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const QString file =
        desktop().SaveFileName(m_window, QStringLiteral("导出日历"), folder + QStringLiteral("/电视节目提醒.ics"),
                               QStringLiteral("iCalendar (*.ics)"));
    if (file.isEmpty())
        return;
    const QString programDir = QFileInfo(m_settingsPath).absolutePath();
    QString error;
    if (!WriteIcsFile(file, lstTX->Items(), programDir, ReadReminderOptions(m_settingsPath).leadMinutes, &error))
        desktop().Tell(m_window, QStringLiteral("日历没有导出: ") + file + QStringLiteral("\n") + error);
}

void ReminderPane::SnoozeReminder(const QString& record) {
    TxAlarm.Snooze(record, desktop().Now(), ReadReminderOptions(m_settingsPath).snoozeMinutes);
}

void ReminderPane::lstTX_DblClick() {
    ShowTS(lstTX->Text());
}

void ReminderPane::timTime_Timer() {
    emit Tick();
    ++m_ticks;
    m_awaiting.removeIf([this](const Awaiting& a) { return m_ticks - a.tick > 3; });
    // The options as config.ini has them now: the settings window may have changed them.
    const ReminderOptions options = ReadReminderOptions(m_settingsPath);
    TxAlarm.SetLead(options.leadMinutes);
    for (const DueReminder& due : TxAlarm.Check(lstTX->Items(), [] { return desktop().Now(); }))
        Deliver(options.kind, due.record, due.minutesToStart.value_or(0));
    lstTX->RefreshRows();  // entries whose programme has started since are drawn dimmed
}

void ReminderPane::Deliver(ReminderKind kind, const QString& record, int minutesToStart) {
    if (kind != ReminderKind::NotificationOnly) {
        desktop().Beep();
        ShowTS(record, minutesToStart);
    }
    if (kind == ReminderKind::PopupOnly)
        return;
    if (kind == ReminderKind::NotificationOnly)
        m_awaiting.append({record, TSMessage(record, minutesToStart), true, m_ticks});
    Notifications().Notify(record, minutesToStart);
}

void ReminderPane::DeliverDigest(ReminderKind kind, const QStringList& records) {
    // One message for them all, and no beep: a burst of pop-ups and beeps for the past helps nobody.
    const QString message = MissedPopupText(records);
    if (kind != ReminderKind::NotificationOnly)
        ShowTSText(message);
    if (kind == ReminderKind::PopupOnly)
        return;
    if (kind == ReminderKind::NotificationOnly)
        m_awaiting.append({QString(), message, false, m_ticks});
    Notifications().NotifyText(MissedTitle(int(records.size())), MissedBody(records));
}

Notifier& ReminderPane::Notifications() {
    if (!m_notifier) {
        m_notifier = new Notifier(this);
        connect(m_notifier, &Notifier::snoozeRequested, this, &ReminderPane::SnoozeReminder);
        connect(m_notifier, &Notifier::openRequested, this, &ReminderPane::OpenRequested);
        connect(m_notifier, &Notifier::notDelivered, this, [this](const QString& record) { NotDelivered(record); });
    }
    return *m_notifier;
}

void ReminderPane::NotDelivered(const QString& record) {
    // Sent in place of the pop-up and taken by no server: the pop-up after all, as it would have been.
    const auto it =
        std::find_if(m_awaiting.begin(), m_awaiting.end(), [&record](const Awaiting& a) { return a.record == record; });
    if (it == m_awaiting.end())
        return;
    const Awaiting a = *it;
    m_awaiting.erase(it);
    if (a.beep)
        desktop().Beep();
    ShowTSText(a.message);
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
