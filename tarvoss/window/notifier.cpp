/*
 * Turns reminder records into desktop notifications and turns the buttons pressed on them back
 * into signals carrying the record. Sending takes two chained calls: the server is asked what it
 * supports, and its answer shapes the Notify call. The id returned by the second call is stored
 * with the record when buttons were offered, which is how a later ActionInvoked finds its
 * reminder. A failure at either step ends in notDelivered, with the texts as they were before any
 * escaping.
 */
#include "window/notifier.h"

#include "data/reminder_schedule.h"
#include "window/program_icon.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QImage>
#include <QVariantMap>

// The record is comma-separated: date, then start time and title in one field, then channel.
// "2024-05-01,19:30 News,One" gives the summary "News" and a body starting "One  2024-05-01
// 19:30". QStringList::value yields "" for a missing field, so short records are accepted.
NotificationText ReminderNotificationText(const QString& record, int minutesToStart) {
    const QStringList f = record.split(u',');
    const QString line = f.value(1);
    const QString title = line.mid(5).trimmed();
    NotificationText t;
    // Without a title the summary falls back to the bare field, such as "19:30", and to a general
    // phrase when that is blank too.
    t.summary = title.isEmpty() ? (line.trimmed().isEmpty() ? QStringLiteral("电视节目提醒") : line.trimmed()) : title;
    QStringList where;
    if (!f.value(2).isEmpty())
        where << f.value(2);
    const QString when = (f.value(0) + u' ' + line.left(5)).trimmed();
    if (!when.isEmpty())
        where << when;
    t.body = where.join(QStringLiteral("  "));
    const QString startsIn = StartsInText(minutesToStart);
    if (!startsIn.isEmpty())
        t.body += (t.body.isEmpty() ? QString() : QStringLiteral("\n")) + startsIn;
    return t;
}

namespace {
// The program's icon as the specification's image-data hint: (iiibiiay), RGBA bytes.
QVariant IconHint() {
    // This format fixes the bytes in memory as R, G, B, A on any machine, whereas ARGB32 would
    // depend on its byte order.
    const QImage icon = ProgramIconImage(48).convertToFormat(QImage::Format_RGBA8888);
    QDBusArgument arg;
    arg.beginStructure();
    // The C++ types make up the D-Bus signature, so the flag has to stay a bool and the numbers
    // ints. `8 << 4` is no shift: it appends bits per channel, then channels.
    arg << int(icon.width()) << int(icon.height()) << int(icon.bytesPerLine()) << true << 8 << 4
        << QByteArray(reinterpret_cast<const char*>(icon.constBits()), icon.sizeInBytes());
    arg.endStructure();
    return QVariant::fromValue(arg);
}
}  // namespace

Notifier::Notifier(QObject* parent) : Notifier(QDBusConnection::sessionBus(), parent) {}

Notifier::Notifier(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_bus(bus) {
    if (!m_bus.isConnected())
        return;
    // Signals of the name's owner only: another client cannot act on our notifications.
    m_bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kService),
                  QStringLiteral("ActionInvoked"), this, SLOT(ActionInvoked(uint, QString)));
    m_bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kService),
                  QStringLiteral("NotificationClosed"), this, SLOT(NotificationClosed(uint, uint)));
}

void Notifier::Notify(const QString& record, int minutesToStart) {
    Send(record, ReminderNotificationText(record, minutesToStart));
}

void Notifier::NotifyText(const QString& summary, const QString& body) {
    Send(QString(), {summary, body});
}

// Without a bus the report is queued, so notDelivered never fires inside the caller's Notify; with
// `this` as context it is dropped if the notifier is destroyed first.
void Notifier::Send(const QString& record, const NotificationText& text) {
    if (!m_bus.isConnected()) {
        // Reported from the event loop, as an answer from a server would be.
        QMetaObject::invokeMethod(
            this, [this, record, text] { emit notDelivered(record, text.summary, text.body); }, Qt::QueuedConnection);
        return;
    }
    // The capabilities are asked for each time: the server may have changed since the last one.
    const QDBusMessage ask = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                            QLatin1String(kService), QStringLiteral("GetCapabilities"));
    // The timeout applies to each of the two calls, so at 5000 ms a failure may be reported only
    // after about ten seconds.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, m_timeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, record, text](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> caps = *w;
        if (caps.isError()) {
            emit notDelivered(record, text.summary, text.body);
            return;
        }
        const QStringList offered = caps.value();
        // A pressed button is answered with the record, so text without one gets no buttons.
        const bool withActions = !record.isEmpty() && offered.contains(QStringLiteral("actions"));
        // A server that reads markup in the body would take "<" and "&" of a title as markup.
        const QString body = offered.contains(QStringLiteral("body-markup")) ? text.body.toHtmlEscaped() : text.body;
        QStringList actions;
        if (withActions)
            actions << QLatin1String(kSnoozeAction) << QStringLiteral("稍后提醒") << QLatin1String(kOpenAction)
                    << QStringLiteral("打开");
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), QLatin1String(kDesktopEntry));
        hints.insert(QStringLiteral("image-data"), IconHint());
        QDBusMessage notify = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                             QLatin1String(kService), QStringLiteral("Notify"));
        // The 0 replaces no earlier notification and the -1 leaves the display time to the server.
        notify << QStringLiteral("tarvoss") << uint(0) << QLatin1String(kDesktopEntry) << text.summary << body
               << actions << hints << int(-1);
        auto* sent = new QDBusPendingCallWatcher(m_bus.asyncCall(notify, m_timeout), this);
        connect(sent, &QDBusPendingCallWatcher::finished, this,
                [this, record, text, withActions](QDBusPendingCallWatcher* s) { Sent(s, record, text, withActions); });
    });
}

void Notifier::Sent(QDBusPendingCallWatcher* call, const QString& record, const NotificationText& text,
                    bool withActions) {
    call->deleteLater();
    const QDBusPendingReply<uint> id = *call;
    if (id.isError()) {
        emit notDelivered(record, text.summary, text.body);
        return;
    }
    if (withActions)
        m_records.insert(id.value(), record);
}

void Notifier::ActionInvoked(uint id, const QString& actionKey) {
    const auto it = m_records.constFind(id);
    if (it == m_records.cend())
        return;  // another program's notification, or one already acted on
    // Copied because removing the entry invalidates `it`. Removal comes before the signal, so a
    // repeated action on this id finds nothing.
    const QString record = *it;
    if (actionKey == QLatin1String(kSnoozeAction)) {
        m_records.remove(id);
        emit snoozeRequested(record);
    } else if (actionKey == QLatin1String(kOpenAction)) {
        m_records.remove(id);
        emit openRequested(record);
    }
}

// Drops records whose buttons went unused; an id that is not stored is ignored.
void Notifier::NotificationClosed(uint id, uint) {
    m_records.remove(id);
}
