/*
 * Runs a Notifier against a D-Bus notification server that the test itself plays, and checks the
 * texts, hints, actions and failure reports that come out. The first step starts a private
 * dbus-daemon and keeps its address; each bus test then connects a fake server and a client to it
 * under separate connection names, so calls and signals really cross the bus. Server and client
 * share one thread, so nothing arrives until the event loop runs, and the checks after a call
 * therefore wait with QTRY macros. The fake server records the calls, and the test emits its
 * signals in place of a user. A server must release the well-known name before the next one can
 * register.
 */
#include "window/notifier.h"

#include "data/reminder_schedule.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// A notification server of the test's own on the test's private bus: it records what it was
// sent and emits the signals a real one emits when the user acts.
class FakeServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The arguments of one Notify call, in the order they came; the id of a notification to
    // replace is left out.
    struct Received {
        QString app, icon, summary, body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };
    QStringList caps = {QStringLiteral("body"), QStringLiteral("actions")};
    bool mute = false;  // takes every call and never answers
    int asked = 0;      // calls of any kind
    QList<Received> received;
    // Raised before it is returned, so the first notification gets 42. After a call it holds the
    // id of the newest notification, which the tests read to address their signals.
    uint nextId = 41;

public slots:
    // With mute set, the delayed reply tells QtDBus not to send the return value. No reply is ever
    // sent later, so the caller can only run into its own timeout.
    QStringList GetCapabilities() {
        ++asked;
        if (mute)
            setDelayedReply(true);
        return caps;
    }
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout) {
        ++asked;
        received.append({app, icon, summary, body, actions, hints, timeout});
        return ++nextId;
    }
    // Reason 3 is the notification specification's value for a close asked for by a call; a
    // dismissal by the user is 2.
    void CloseNotification(uint id) { emit NotificationClosed(id, 3); }
    // QtDBus sends the return value first and then the reference parameters, which gives the four
    // strings of the reply: name, vendor, version, specification version.
    QString GetServerInformation(QString& vendor, QString& version, QString& spec) {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        spec = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }

signals:
    // ExportAllSignals in Register puts these on the bus, so a plain emit on the object reaches
    // the client as a D-Bus signal.
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);
};

class TestNotifier : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_daemon;
    // The first line the daemon prints; every connection to the private bus is made with it.
    QString m_address;

    // A fresh server on a connection of its own, as a separate program would be.
    struct Server {
        FakeServer object;
        QDBusConnection bus;
        explicit Server(const QString& address, const QString& name)
            : bus(QDBusConnection::connectToBus(address, name)) {}
        // The object is exported before the name is claimed, so a client that sees the name owned
        // also finds the object behind it. Gives false if either step fails.
        bool Register() {
            return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &object,
                                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
                   bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
        }
        // Gives the name back, so that the next data row can register its own server and the row
        // without an owner finds none. Dropping the connection's name matters too: connectToBus
        // with a known name returns the old connection instead of opening a new one.
        ~Server() {
            bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
            QDBusConnection::disconnectFromBus(bus.name());
        }
    };

    // The name identifies the connection within the process, so it must differ from the server's;
    // with the same name both would share one connection.
    QDBusConnection Client(const QString& name) { return QDBusConnection::connectToBus(m_address, name); }

    static const QString& Record() {
        static const QString r = QStringLiteral("08/01/15,19:30 新闻,cctv-3,3");
        return r;
    }

private slots:
    // A skip or a failure here keeps the test functions from running, since they need m_address.
    void initTestCase() {
        // The process's own session bus is none, as on a desktop without D-Bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarvoss-test-bus");
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("dbus-daemon is not installed");
        // A bus of the test's own, without service activation, so no installed daemon answers.
        QFile config(m_dir.path() + QStringLiteral("/bus.conf"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // The socket is made inside the temporary directory, and the policy lets any client own
        // any name, which the fake server needs to claim its own.
        config.write(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=" +
            m_dir.path().toUtf8() +
            "</listen><auth>EXTERNAL</auth>"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        // Closing writes out the buffered text; the daemon must find the whole configuration when
        // it starts.
        config.close();
        // Without forking, the daemon stays the direct child of m_daemon, so cleanupTestCase can
        // stop it. The address goes to descriptor 1, the standard output read below.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--print-address=1"),
                        QStringLiteral("--nofork")});
        QVERIFY(m_daemon.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine() || m_daemon.waitForReadyRead(100), 10000);
        // The line ends with a newline, which must not become part of the address.
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }
    void cleanupTestCase() {
        // Asks the daemon to end and kills it if it is still there after three seconds. The last
        // wait collects a killed process before m_daemon is destroyed.
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(3000))
                m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
    }

    // The lead line appears for 5 minutes but not for 0 or -3. Without a channel the body starts
    // at the date with no spaces before it, and a record with nothing after 19:30 takes that time
    // as its title.
    void texts_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        QTest::newRow("at the start") << Record() << 0 << "新闻"
                                      << "cctv-3  08/01/15 19:30";
        QTest::newRow("with a lead") << Record() << 5 << "新闻"
                                     << "cctv-3  08/01/15 19:30\n5 分钟后开始";
        QTest::newRow("started already") << Record() << -3 << "新闻"
                                         << "cctv-3  08/01/15 19:30";
        QTest::newRow("no channel") << "08/01/15,19:30 新闻" << 0 << "新闻"
                                    << "08/01/15 19:30";
        QTest::newRow("time only") << "08/01/15,19:30,cctv-3,3" << 0 << "19:30"
                                   << "cctv-3  08/01/15 19:30";
        QTest::newRow("empty") << "" << 0 << "电视节目提醒"
                               << "";
    }
    void texts() {
        QFETCH(QString, record);
        QFETCH(int, minutes);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        const NotificationText t = ReminderNotificationText(record, minutes);
        QCOMPARE(t.summary, summary);
        QCOMPARE(t.body, body);
    }

    // The server gets the programme, channel, time, lead, icon and desktop entry, and the two
    // actions; its ActionInvoked for one of ours asks for a snooze or to open, once.
    void actions() {
        Server server(m_address, QStringLiteral("server-actions"));
        QVERIFY(server.Register());
        Notifier notifier(Client(QStringLiteral("client-actions")));
        QSignalSpy snooze(&notifier, &Notifier::snoozeRequested);
        QSignalSpy open(&notifier, &Notifier::openRequested);
        QSignalSpy lost(&notifier, &Notifier::notDelivered);
        notifier.Notify(Record(), 5);
        QTRY_COMPARE(server.object.received.size(), 1);
        // A reference into the list, which a later append may move; it is used only before the
        // next notification is sent.
        const FakeServer::Received& got = server.object.received.first();
        QCOMPARE(got.app, QStringLiteral("tarvoss"));
        QCOMPARE(got.icon, QStringLiteral("net.vindla.tarvoss"));
        QCOMPARE(got.summary, QStringLiteral("新闻"));
        QCOMPARE(got.body, QStringLiteral("cctv-3  08/01/15 19:30\n5 分钟后开始"));
        // The list alternates the key sent back in ActionInvoked with the label the user sees.
        QCOMPARE(got.actions, (QStringList{"snooze", "稍后提醒", "open", "打开"}));
        QCOMPARE(got.hints.value("desktop-entry").toString(), QStringLiteral("net.vindla.tarvoss"));
        // The structure has no registered Qt type, so it arrives as a raw QDBusArgument and must
        // be read field by field in the order it was written.
        const QDBusArgument image = got.hints.value("image-data").value<QDBusArgument>();
        int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
        bool alpha = false;
        QByteArray pixels;
        image.beginStructure();
        image >> width >> height >> stride >> alpha >> bits >> channels >> pixels;
        image.endStructure();
        QCOMPARE(QList<int>({width, height, bits, channels}), QList<int>({48, 48, 8, 4}));
        QVERIFY(alpha);
        // Stride counts the bytes of one row: 48 pixels of 4 bytes need 192, so unpadded rows make
        // 9216 bytes in all.
        QCOMPARE(pixels.size(), stride * height);
        // By the specification, -1 leaves the time on screen to the server.
        QCOMPARE(got.timeout, -1);

        // This is 42 here, so 142 below is an id the server never gave out. The reply carrying 42
        // left the server before these signals, and the bus keeps their order.
        const uint first = server.object.nextId;
        emit server.object.ActionInvoked(first + 100, QStringLiteral("snooze"));  // not ours
        emit server.object.ActionInvoked(first, QStringLiteral("default"));       // not one we offered
        emit server.object.ActionInvoked(first, QStringLiteral("snooze"));
        QTRY_COMPARE(snooze.size(), 1);
        QCOMPARE(snooze.first().first().toString(), Record());
        emit server.object.ActionInvoked(first, QStringLiteral("snooze"));  // acted on already

        const QString other = QStringLiteral("08/01/15,20:00 电影,cctv-6,6");
        notifier.Notify(other, 0);
        QTRY_COMPARE(server.object.received.size(), 2);
        QVERIFY(!server.object.received.last().body.contains(QStringLiteral("分钟后开始")));
        emit server.object.ActionInvoked(server.object.nextId, QStringLiteral("open"));
        QTRY_COMPARE(open.size(), 1);
        QCOMPARE(open.first().first().toString(), other);

        // Closed by the user: a late action for it does nothing.
        notifier.Notify(Record(), 0);
        QTRY_COMPARE(server.object.received.size(), 3);
        emit server.object.NotificationClosed(server.object.nextId, 2);
        emit server.object.ActionInvoked(server.object.nextId, QStringLiteral("open"));
        // A round trip to the server after the signals, so they have surely been delivered.
        notifier.NotifyText(QStringLiteral("x"), QString());
        QTRY_COMPARE(server.object.received.size(), 4);
        // Still one each: neither the repeated snooze nor the open after the close was passed on.
        QCOMPARE(snooze.size(), 1);
        QCOMPARE(open.size(), 1);
        QCOMPARE(lost.size(), 0);
    }

    // Without the actions capability the notification is text alone; a server that reads markup
    // gets the body escaped. The digest is text alone everywhere.
    void capabilities_data() {
        QTest::addColumn<QStringList>("caps");
        QTest::addColumn<bool>("actions");
        QTest::addColumn<QString>("body");
        // The channel holds markup characters on purpose: they must arrive unchanged unless the
        // server announces body-markup, and then escaped.
        const QString plain = QStringLiteral("<i>&</i>  08/01/15 19:30");
        QTest::newRow("body only") << QStringList{"body"} << false << plain;
        QTest::newRow("nothing") << QStringList{} << false << plain;
        QTest::newRow("markup") << QStringList{"body", "body-markup", "actions"} << true
                                << QStringLiteral("&lt;i&gt;&amp;&lt;/i&gt;  08/01/15 19:30");
    }
    void capabilities() {
        QFETCH(QStringList, caps);
        QFETCH(bool, actions);
        QFETCH(QString, body);
        Server server(m_address, QStringLiteral("server-caps"));
        // Set before the server can be reached, so the client cannot be told the default
        // capabilities.
        server.object.caps = caps;
        QVERIFY(server.Register());
        Notifier notifier(Client(QStringLiteral("client-caps")));
        notifier.Notify(QStringLiteral("08/01/15,19:30 新闻,<i>&</i>,3"));
        QTRY_COMPARE(server.object.received.size(), 1);
        QCOMPARE(server.object.received.first().body, body);
        QCOMPARE(!server.object.received.first().actions.isEmpty(), actions);

        // The count in the title is the 3 passed in, independent of the single record listed. In
        // the markup row the server does offer actions, so an empty list there shows that
        // NotifyText adds none.
        notifier.NotifyText(MissedTitle(3), MissedBody({QStringLiteral("08/01/15,19:30 新闻,cctv-3,3")}));
        QTRY_COMPARE(server.object.received.size(), 2);
        QCOMPARE(server.object.received.last().summary, QStringLiteral("你错过了 3 个提醒"));
        QVERIFY(server.object.received.last().actions.isEmpty());
    }

    // No bus, no server on the bus, a server that never answers: Notify returns at once and the
    // notification is reported as not delivered (with what it would have said), never lost.
    void noServer_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("no session bus") << "default";
        QTest::newRow("bus unreachable") << "unreachable";
        QTest::newRow("nobody owns the name") << "none";
        QTest::newRow("server never answers") << "mute";
    }
    void noServer() {
        QFETCH(QString, kind);
        // Declared before the notifier, so it is destroyed after it and the client never outlives
        // its server.
        std::unique_ptr<Server> server;
        std::unique_ptr<Notifier> notifier;
        if (kind == "default") {
            notifier = std::make_unique<Notifier>();
        } else if (kind == "unreachable") {
            notifier = std::make_unique<Notifier>(
                QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("gone")));
        } else {
            if (kind == "mute") {
                server = std::make_unique<Server>(m_address, QStringLiteral("server-mute"));
                server->object.mute = true;
                QVERIFY(server->Register());
            }
            notifier = std::make_unique<Notifier>(Client(QStringLiteral("client-") + kind));
        }
        // Short, so that the mute row gives up well inside the ten seconds waited below.
        notifier->SetTimeout(400);
        QSignalSpy lost(notifier.get(), &Notifier::notDelivered);
        notifier->Notify(Record(), 5);
        // No event loop has run since the call, so a report that is merely queued cannot show yet;
        // a count of 1 would mean it was emitted inside Notify.
        QCOMPARE(lost.size(), 0);  // never from inside the call
        if (server) {
            // The call is out and unanswered while the caller goes on.
            QTRY_COMPARE(server->object.asked, 1);
            QCOMPARE(lost.size(), 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 10000);
        // The report carries the record, then the title and body, the lead line included, so a
        // receiver can show the same text another way.
        QCOMPARE(lost.first().at(0).toString(), Record());
        QCOMPARE(lost.first().at(1).toString(), QStringLiteral("新闻"));
        QCOMPARE(lost.first().at(2).toString(), QStringLiteral("cctv-3  08/01/15 19:30\n5 分钟后开始"));
        // The one call counted was thus the question about capabilities; with no answer to it, no
        // Notify was sent.
        if (server)
            QVERIFY(server->object.received.isEmpty());
    }
};

QTEST_MAIN(TestNotifier)
#include "test_notifier.moc"
