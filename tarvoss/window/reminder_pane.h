#pragma once

#include "data/reminder_schedule.h"
#include "data/reminders.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

class ListBox;
class Notifier;
class QTimer;
class QWidget;

// The reminder list (lstTX) and the alarm: every 59 seconds (timTime) the due reminders, with
// the lead time of config.ini, come as its remindkind says: the pop-up with its beep, a desktop
// notification, or both. It owns what the alarm has fired, the snoozes and the notifications.
class ReminderPane : public QObject {
    Q_OBJECT
public:
    explicit ReminderPane(QWidget* window);

    void LoadReminders(const QString& settingsPath);  // section [tx]
    QStringList ReminderRecords() const;              // in list order (sorted)
    void AddReminder(const QString& record);          // "" adds nothing

    // The alarm from `now` on, checked at every tick; stopped for good at the exit. Starting
    // sums up in one digest the reminders due since lastexit (at most a day back).
    void StartAlarm(const QDateTime& now);
    void StopAlarm();
    void timTime_Timer();
    // What to save as lastexit: the first minute the checks have not covered.
    QDateTime HandledUntil() const;

    void lstTX_DragDrop();
    void lstTX_MouseUp(Qt::MouseButton button);
    void lstTX_DblClick();
    void DeleteReminder();      // "删除提醒": the selected entry, after the question
    void ClearPastReminders();  // "清除过期提醒": the entries whose programme has started, after the question
    void ExportCalendar();      // "导出日历…": the entries as an .ics file chosen in a file dialog
    // "稍后提醒": the record comes again after snoozeminutes.
    void SnoozeReminder(const QString& record);

    void SetVisible(bool on);
    QList<QWidget*> TabStops() const;
    std::optional<QPoint> MenuAt() const { return m_menuAt; }

signals:
    // Each tick, before the reminders are checked.
    void Tick();
    // Something was dropped on the list: it stands for the schedule's selected line.
    void Dropped();
    // "打开" on a reminder's notification: the guide with the record's programme.
    void OpenRequested(const QString& record);

private:
    bool ListKey(QWidget* list, int key, Qt::KeyboardModifiers modifiers);
    // A reminder that comes now, and the digest of missed ones, as `kind` says.
    void Deliver(ReminderKind kind, const QString& record, int minutesToStart);
    void DeliverDigest(ReminderKind kind, const QStringList& records);
    Notifier& Notifications();  // made when first needed: no bus is asked before
    void NotDelivered(const QString& record);

    QWidget* m_window;
    QString m_settingsPath;
    ReminderSchedule TxAlarm;  // remembers what fired, up to which minute it has checked, the snoozes
    std::optional<QPoint> m_menuAt;
    Notifier* m_notifier = nullptr;
    // Notifications sent in place of the pop-up: shown in the pop-up if no server takes them. Kept
    // for a few ticks, long after the notifier has answered either way.
    struct Awaiting {
        QString record;  // "" for the digest
        QString message;
        bool beep;
        int tick;
    };
    QList<Awaiting> m_awaiting;
    int m_ticks = 0;

    ListBox* lstTX = nullptr;
    QTimer* timTime = nullptr;
};
