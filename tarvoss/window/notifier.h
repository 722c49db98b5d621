#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QDBusPendingCallWatcher;

// A notification's texts for a reminder: the programme as the summary; the channel, date and
// start time, and "N 分钟后开始" while the start is ahead, as the body.
struct NotificationText {
    QString summary;
    QString body;
};
NotificationText ReminderNotificationText(const QString& record, int minutesToStart);

// Reminders as desktop notifications (org.freedesktop.Notifications on the session bus). Every
// call is asynchronous: a missing, failing or silent server never holds up the caller, and a
// call not answered within the timeout is dropped. What did not reach a server is reported by
// notDelivered, so the caller can show its own pop-up instead.
class Notifier : public QObject {
    Q_OBJECT
public:
    static constexpr char kService[] = "org.freedesktop.Notifications";
    static constexpr char kPath[] = "/org/freedesktop/Notifications";
    static constexpr char kDesktopEntry[] = "net.vindla.tarvoss";
    static constexpr char kSnoozeAction[] = "snooze";
    static constexpr char kOpenAction[] = "open";

    // On the session bus.
    explicit Notifier(QObject* parent = nullptr);
    // On `bus`.
    explicit Notifier(const QDBusConnection& bus, QObject* parent = nullptr);

    // How long a call may go unanswered, in milliseconds (default 5000).
    void SetTimeout(int ms) { m_timeout = ms; }

    // The reminder's notification, with "稍后提醒" and "打开" where the server offers actions.
    void Notify(const QString& record, int minutesToStart = 0);
    // A notification of text alone (the digest of missed reminders).
    void NotifyText(const QString& summary, const QString& body);

signals:
    void snoozeRequested(const QString& record);
    void openRequested(const QString& record);
    // No server took the notification (no bus, no server, an error or no answer in time).
    // `record` is "" for a notification of text alone.
    void notDelivered(const QString& record, const QString& summary, const QString& body);

private slots:
    // Named for the bus's signal connections, which take slots by signature.
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    void Send(const QString& record, const NotificationText& text);
    void Sent(QDBusPendingCallWatcher* call, const QString& record, const NotificationText& text, bool withActions);

    QDBusConnection m_bus;
    int m_timeout = 5000;
    QHash<uint, QString> m_records;  // notifications with actions still shown, by id
};
