#pragma once

#include "data/reminders.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

class ListBox;
class QTimer;
class QWidget;

// The reminder list (lstTX) and the alarm: every 59 seconds (timTime) the due reminders beep and
// show in the pop-up. It owns what the alarm has fired.
class ReminderPane : public QObject {
    Q_OBJECT
public:
    explicit ReminderPane(QWidget* window);

    void LoadReminders(const QString& settingsPath);  // section [tx]
    QStringList ReminderRecords() const;              // in list order (sorted)
    void AddReminder(const QString& record);          // "" adds nothing

    // The alarm from `now` on, checked at every tick; stopped for good at the exit.
    void StartAlarm(const QDateTime& now);
    void StopAlarm();
    void timTime_Timer();

    void lstTX_DragDrop();
    void lstTX_MouseUp(Qt::MouseButton button);
    void lstTX_DblClick();
    void DeleteReminder();  // "删除提醒": the selected entry, after the question

    void SetVisible(bool on);
    QList<QWidget*> TabStops() const;
    std::optional<QPoint> MenuAt() const { return m_menuAt; }

signals:
    // Each tick, before the reminders are checked.
    void Tick();
    // Something was dropped on the list: it stands for the schedule's selected line.
    void Dropped();

private:
    bool ListKey(QWidget* list, int key, Qt::KeyboardModifiers modifiers);

    QWidget* m_window;
    AlarmCheck TxAlarm;  // remembers what fired and up to which minute it has checked
    std::optional<QPoint> m_menuAt;

    ListBox* lstTX = nullptr;
    QTimer* timTime = nullptr;
};
