// How the guide's reminders reach the user: the lead time and the kind read from config.ini at
// each check, desktop notifications on the test's own bus with their 稍后提醒 and 打开, the
// digest of what fell due while the guide was not running, and the past entries (dimmed,
// cleared on request, exported with the rest as a calendar).

#include "window/frmMain.h"
#include "window/channel_pane.h"
#include "window/frmTS.h"
#include "window/lifetime.h"
#include "window/reminder_pane.h"
#include "window/schedule_pane.h"
#include "data/reminder_schedule.h"
#include "common/settings.h"
#include "support/testkit.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <ctime>
#include <memory>

// A notification server of the test's own: it records what it was sent and emits the signals a
// real one emits when the user acts.
class FakeServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Received {
        uint id;
        QString summary, body;
        QStringList actions;
    };
    QList<Received> received;
    uint nextId = 7;

public slots:
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int) {
        received.append({++nextId, summary, body, actions});
        return nextId;
    }
    void CloseNotification(uint id) { emit NotificationClosed(id, 3); }

signals:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);
};

namespace {
const QString kNews = QStringLiteral("08/01/15,19:30 新闻,cctv-3,3");
const QString kFilm = QStringLiteral("08/01/15,20:00 电影,cctv-3,3");

// cctv-3 is channel 3; its week of 2008-1-14 has Monday and Tuesday.
const QStringList kListing = {"08/01/14 星期一", "18:00 动画", "19:30 新闻", "08/01/15 星期二",
                              "07:00 早间",      "19:30 新闻", "20:00 电影", "21:30 体育"};

// The guide loaded at `now` with `reminders` in [tx] and `system` in [system].
struct Guide {
    FakeDesktop desk;
    ProgramDir dir;
    std::unique_ptr<frmMain> w;

    Guide(const QStringList& reminders, const QStringList& system,
          const QDateTime& now = QDateTime(QDate(2008, 1, 15), QTime(19, 0, 5))) {
        desk.realPrograms = false;
        desk.now = now;
        QStringList config = {"[0]", "num=1", "0=央视", "[1]", "num=4", "0=0,cctv-1", "3=0,cctv-3"};
        config << "[tx]" << QStringLiteral("num=%1").arg(reminders.size());
        for (int i = 0; i < reminders.size(); ++i)
            config << QStringLiteral("%1=%2").arg(i).arg(reminders.at(i));
        config << "[system]" << system;
        dir.WriteConfig(config);
        dir.WriteListing("2008-1-14", "3.txt", kListing);
        w = std::make_unique<frmMain>(dir.path());
        w->Form_Load();
    }
    ~Guide() {
        if (!w->IsUnloaded())
            w->Form_Unload();
        NoteMainWindowUnloaded(false);
    }
    void Tick(const QDateTime& now) {
        desk.now = now;
        w->Reminders().timTime_Timer();
    }
    void SetOption(const char* key, const QString& value) {
        WriteSetting(QStringLiteral("system"), QLatin1String(key), value, dir.config());
    }
};

QDateTime At(int hour, int minute, int second = 0) {
    return QDateTime(QDate(2008, 1, 15), QTime(hour, minute, second));
}

QString PopupText() {
    return TSWindow() ? TSWindow()->Label2->text() : QString();
}

void CloseTS() {
    delete TSWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
}  // namespace

class TestReminderDelivery : public QObject {
    Q_OBJECT

    QTemporaryDir m_busDir;
    QProcess m_daemon;
    QString m_address;
    QString m_python;  // an interpreter with the icalendar package, or ""

    // The notification server on the bus for the life of one test, as a separate program would be.
    struct Server {
        FakeServer object;
        QDBusConnection bus;
        explicit Server(const QString& address) : bus(QDBusConnection::connectToBus(address, QStringLiteral("srv"))) {
            bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &object,
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
            bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
        }
        ~Server() {
            bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
            QDBusConnection::disconnectFromBus(bus.name());
        }
    };
    std::unique_ptr<Server> m_server;

    void StartServer() {
        QVERIFY(!m_address.isEmpty());
        m_server = std::make_unique<Server>(m_address);
    }

private slots:
    void initTestCase() {
        qputenv("TZ", "Asia/Shanghai");
        ::tzset();
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            // The guide's own session bus is then none: every notification falls back.
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarvoss-test-bus");
        } else {
            // A bus of the test's own, without service activation, so no installed daemon answers;
            // the guide's session bus, before anything in the process has asked for one.
            QFile config(m_busDir.path() + QStringLiteral("/bus.conf"));
            QVERIFY(config.open(QIODevice::WriteOnly));
            config.write(
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>unix:dir=" +
                m_busDir.path().toUtf8() +
                "</listen><auth>EXTERNAL</auth>"
                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
            config.close();
            m_daemon.start(QStringLiteral("dbus-daemon"),
                           {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--print-address=1"),
                            QStringLiteral("--nofork")});
            QVERIFY(m_daemon.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine() || m_daemon.waitForReadyRead(100), 10000);
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
            QVERIFY(!m_address.isEmpty());
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        }
        for (const QString& candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            QProcess p;
            p.start(candidate, {QStringLiteral("-c"), QStringLiteral("import icalendar")});
            if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) {
                m_python = candidate;
                break;
            }
        }
    }
    void cleanup() {
        CloseTS();
        m_server.reset();
    }
    void cleanupTestCase() {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(3000))
                m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
    }

    // remindlead fires each entry that many minutes early, once, with "N 分钟后开始"; a lead
    // changed in config.ini counts from the next check on, and never brings an entry back.
    void leadTime() {
        Guide g({kNews, kFilm}, {"remindlead=5", "remindkind=1"});
        g.Tick(At(19, 24, 50));
        QCOMPARE(g.desk.beeps, 0);
        g.Tick(At(19, 25, 49));
        QCOMPARE(g.desk.beeps, 1);
        QCOMPARE(PopupText(), QStringLiteral("提醒日期  08/01/15  5 分钟后开始\r\n\r\n提醒节目  19:30 新闻\r\n\r\n"
                                             "电 视 台  cctv-3"));
        g.SetOption("remindlead", QStringLiteral("30"));
        g.Tick(At(19, 30, 48));  // 20:00 less 30 minutes
        QCOMPARE(g.desk.beeps, 2);
        QVERIFY(PopupText().startsWith(QStringLiteral("提醒日期  08/01/15  30 分钟后开始\r\n")));
        g.SetOption("remindlead", QStringLiteral("0"));
        g.Tick(At(19, 31, 47));
        g.Tick(At(20, 0, 46));
        QCOMPARE(g.desk.beeps, 2);
    }

    // Each kind, with and without a notification server: the pop-up and its beep, the
    // notification, or the notification with the pop-up as its fallback.
    void kinds_data() {
        QTest::addColumn<QString>("kind");  // "" for no key
        QTest::addColumn<bool>("server");
        QTest::addColumn<int>("beeps");
        QTest::addColumn<bool>("popup");
        QTest::addColumn<int>("notifications");
        QTest::newRow("default") << "" << true << 1 << true << 1;
        QTest::newRow("both") << "0" << true << 1 << true << 1;
        QTest::newRow("both, no server") << "0" << false << 1 << true << 0;
        QTest::newRow("pop-up only") << "1" << true << 1 << true << 0;
        QTest::newRow("notification only") << "2" << true << 0 << false << 1;
        QTest::newRow("notification only, no server") << "2" << false << 1 << true << 0;
        QTest::newRow("not a kind") << "7" << true << 1 << true << 1;
    }
    void kinds() {
        QFETCH(QString, kind);
        QFETCH(bool, server);
        QFETCH(int, beeps);
        QFETCH(bool, popup);
        QFETCH(int, notifications);
        if (server) {
            if (m_address.isEmpty())
                QSKIP("dbus-daemon is not installed");
            StartServer();
        }
        Guide g({kNews}, kind.isEmpty() ? QStringList{} : QStringList{"remindkind=" + kind});
        g.Tick(At(19, 30, 3));
        // Whatever the bus does, its answer (or the lack of one) has come within the wait.
        QTest::qWait(server ? 300 : 0);
        QTRY_COMPARE_WITH_TIMEOUT(g.desk.beeps, beeps, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(TSWindow() != nullptr, popup, 10000);
        if (popup)
            QCOMPARE(PopupText(), TSMessage(kNews));
        if (server) {
            QTRY_COMPARE(int(m_server->object.received.size()), notifications);
            if (notifications) {
                QCOMPARE(m_server->object.received.first().summary, QStringLiteral("新闻"));
                QCOMPARE(m_server->object.received.first().body, QStringLiteral("cctv-3  08/01/15 19:30"));
            }
        }
        QTest::qWait(100);
        QCOMPARE(g.desk.beeps, beeps);  // nothing more came later
    }

    // 稍后提醒 on the notification brings the same reminder back after snoozeminutes, once.
    void snoozeThroughTheNotification() {
        if (m_address.isEmpty())
            QSKIP("dbus-daemon is not installed");
        StartServer();
        Guide g({kNews}, {"remindkind=2", "snoozeminutes=3"});
        g.Tick(At(19, 30, 3));
        QTRY_COMPARE(m_server->object.received.size(), 1);
        QCOMPARE(m_server->object.received.first().actions, (QStringList{"snooze", "稍后提醒", "open", "打开"}));
        emit m_server->object.ActionInvoked(m_server->object.received.first().id, QStringLiteral("snooze"));
        QTest::qWait(200);  // the signal has come through
        g.Tick(At(19, 32, 50));
        QTest::qWait(200);
        QCOMPARE(m_server->object.received.size(), 1);
        g.Tick(At(19, 33, 49));
        QTRY_COMPARE(m_server->object.received.size(), 2);
        QCOMPARE(m_server->object.received.last().summary, QStringLiteral("新闻"));
        g.Tick(At(19, 34, 48));
        g.Tick(At(19, 38, 47));
        QTest::qWait(200);
        QCOMPARE(m_server->object.received.size(), 2);
        QCOMPARE(g.desk.beeps, 0);
        QVERIFY(!TSWindow());
    }

    // 打开 shows the hidden window with the reminder's channel, day and line chosen, also from the
    // favourites' view.
    void openThroughTheNotification() {
        if (m_address.isEmpty())
            QSKIP("dbus-daemon is not installed");
        StartServer();
        Guide g({kFilm}, {"remindkind=2"});
        opt(g.w, 1)->click();  // the favourites shown, no channel chosen
        g.w->hide();
        g.Tick(At(20, 0, 3));
        QTRY_COMPARE(m_server->object.received.size(), 1);
        emit m_server->object.ActionInvoked(m_server->object.received.first().id, QStringLiteral("open"));
        QTRY_VERIFY(g.w->isVisible());
        QCOMPARE(g.w->Channels().CurrentChannel(), 3);
        QCOMPARE(g.w->Channels().CurrentChannelName(), QStringLiteral("cctv-3"));
        QVERIFY(!g.w->Channels().ShowsFavourites());
        QCOMPARE(g.w->Schedule().CurrentTab(), 3);  // Tuesday
        QCOMPARE(lstTV(g.w)->Text(), QStringLiteral("20:00 电影"));
        QCOMPARE(g.w->PanelText(1), QStringLiteral("cctv-3"));
    }

    // The reminders due between lastexit and the start (a day back at most) come once as one
    // digest, without beeps; the checks from the start's minute on go on as always; the exit
    // keeps the first minute no check has covered.
    void digestAfterAStop_data() {
        QTest::addColumn<QString>("lastExit");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("popup");  // "" for none
        QTest::addColumn<QString>("notified");
        const QString just = "08/01/15,19:29 刚才,cctv-3,3";
        const QString many = MissedPopupText(
            {"08/01/15,07:00 早间,cctv-3,3", "08/01/15,10:00 十点,cctv-3,3", "08/01/15,14:00 午后,cctv-3,3", just});
        QTest::newRow("six hours, both") << "2008-01-15T13:30:00+08:00"
                                         << "0" << MissedPopupText({"08/01/15,14:00 午后,cctv-3,3", just})
                                         << "你错过了 2 个提醒";
        QTest::newRow("two days, a day back, pop-up only") << "2008-01-13T19:00:00+08:00"
                                                           << "1" << many << "";
        QTest::newRow("notification only") << "2008-01-15T13:30:00+08:00"
                                           << "2"
                                           << ""
                                           << "你错过了 2 个提醒";
        QTest::newRow("no last exit") << ""
                                      << "0"
                                      << ""
                                      << "";
        QTest::newRow("unreadable") << "yesterday"
                                    << "0"
                                    << ""
                                    << "";
    }
    void digestAfterAStop() {
        QFETCH(QString, lastExit);
        QFETCH(QString, kind);
        QFETCH(QString, popup);
        QFETCH(QString, notified);
        if (m_address.isEmpty() && kind == "2")
            QSKIP("dbus-daemon is not installed");
        if (!m_address.isEmpty())
            StartServer();
        const QStringList reminders = {"08/01/14,19:00 昨天,cctv-3,3", "08/01/15,07:00 早间,cctv-3,3",
                                       "08/01/15,10:00 十点,cctv-3,3", "08/01/15,14:00 午后,cctv-3,3",
                                       "08/01/15,19:29 刚才,cctv-3,3", kNews};
        QStringList system = {"remindkind=" + kind};
        if (!lastExit.isEmpty())
            system << "lastexit=" + lastExit;
        Guide g(reminders, system, At(19, 30, 40));
        QTest::qWait(50);
        QTRY_COMPARE(PopupText(), popup);
        if (m_server) {
            QTest::qWait(300);
            QCOMPARE(m_server->object.received.size(), notified.isEmpty() ? 0 : 1);
            if (!notified.isEmpty()) {
                QCOMPARE(m_server->object.received.first().summary, notified);
                QCOMPARE(m_server->object.received.first().body,
                         QStringLiteral("08/01/15 14:00 午后 (cctv-3)\n08/01/15 19:29 刚才 (cctv-3)"));
                QVERIFY(m_server->object.received.first().actions.isEmpty());
            }
        }
        QCOMPARE(g.desk.beeps, 0);
        CloseTS();
        g.Tick(At(19, 31, 39));  // the start's minute is the checks'
        QCOMPARE(g.desk.beeps, kind == "2" ? 0 : 1);
        QCOMPARE(PopupText(), kind == "2" ? QString() : TSMessage(kNews));
        g.w->Form_Unload();
        QCOMPARE(ReadSetting("system", "lastexit", "", g.dir.config()), QStringLiteral("2008-01-15T19:32:00+08:00"));
    }

    // Entries whose programme has started are drawn dimmed, and become so as the clock goes on;
    // an entry without a readable date and time never is.
    void pastEntriesDimmed() {
        Guide g({"08/01/14,19:30 新闻,cctv-3,3", kNews, kFilm, "", "某日,节目,cctv-3,3"}, {}, At(19, 30, 10));
        ListBox* list = lstTX(g.w);
        const auto dimmed = [list] {
            QStringList rows;
            for (int i = 0; i < list->ListCount(); ++i)
                if (list->model()->index(i, 0).data(ListBox::DimmedRole).toBool())
                    rows << list->List(i);
            return rows;
        };
        QCOMPARE(dimmed(), QStringList{"08/01/14,19:30 新闻,cctv-3,3"});
        const QModelIndex past = list->model()->index(int(list->Items().indexOf("08/01/14,19:30 新闻,cctv-3,3")), 0);
        QCOMPARE(past.data(Qt::ForegroundRole).value<QBrush>().color(),
                 list->palette().color(QPalette::Disabled, QPalette::Text));
        QCOMPARE(past.data(Qt::DisplayRole).toString(), QStringLiteral("08/01/14,19:30 新闻,cctv-3,3"));
        QVERIFY(!list->model()->index(int(list->Items().indexOf(kFilm)), 0).data(Qt::ForegroundRole).isValid());
        g.Tick(At(19, 31, 9));
        QCOMPARE(dimmed(), (QStringList{"08/01/14,19:30 新闻,cctv-3,3", kNews}));
        g.Tick(At(20, 1, 0));
        QCOMPARE(dimmed(), (QStringList{"08/01/14,19:30 新闻,cctv-3,3", kNews, kFilm}));
    }

    // 清除过期提醒 asks with the count and removes the past entries alone; with none it asks nothing.
    void clearPast_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<QStringList>("left");
        const QString yesterday = "08/01/14,19:30 新闻,cctv-3,3";
        const QString odd = "某日,节目,cctv-3,3";
        const QStringList all = {"", yesterday, kNews, kFilm, odd};
        QTest::newRow("yes") << At(19, 45) << true << QStringList{"你确定要清除 2 个过期提醒吗?"}
                             << QStringList{"", kFilm, odd};
        QTest::newRow("no") << At(19, 45) << false << QStringList{"你确定要清除 2 个过期提醒吗?"} << all;
        QTest::newRow("none past") << QDateTime(QDate(2008, 1, 14), QTime(19, 29)) << true << QStringList{} << all;
    }
    void clearPast() {
        QFETCH(QDateTime, now);
        QFETCH(bool, yes);
        QFETCH(QStringList, questions);
        QFETCH(QStringList, left);
        Guide g({kNews, "08/01/14,19:30 新闻,cctv-3,3", kFilm, "", "某日,节目,cctv-3,3"}, {}, now);
        g.desk.menuChoices = {3};
        g.desk.answers = {yes};
        g.w->Reminders().lstTX_MouseUp(Qt::RightButton);
        QCOMPARE(g.desk.menusShown, (QList<QStringList>{{"删除提醒", "全部删除", "-", "清除过期提醒", "导出日历…"}}));
        QCOMPARE(g.desk.questions, questions);
        QCOMPARE(lstTX(g.w)->Items(), left);
    }

    // 导出日历… writes the list as it stands to the file chosen, as an iCalendar parser reads it;
    // a cancelled dialog writes nothing, a file that cannot be written is said so.
    void exportCalendar() {
        Guide g({kNews, kFilm, "某日,节目,cctv-3,3"}, {"remindlead=10"});
        lstTX(g.w)->AddItem("08/01/15,07:00 早间,cctv-3,3");
        QTemporaryDir out;
        const QString file = out.path() + "/提醒.ics";
        g.desk.menuChoices = {4, 4, 4};
        g.desk.saveNames = {QString(), file, out.path() + "/no/such/folder/x.ics"};
        g.w->Reminders().lstTX_MouseUp(Qt::RightButton);  // cancelled
        QCOMPARE(g.desk.saveDialogs.size(), 1);
        QVERIFY(g.desk.saveDialogs.first().startsWith(QStringLiteral("导出日历|")));
        QVERIFY(g.desk.saveDialogs.first().endsWith(QStringLiteral("/电视节目提醒.ics")));
        QVERIFY(QDir(out.path()).isEmpty());
        g.w->Reminders().lstTX_MouseUp(Qt::RightButton);
        QVERIFY(QFileInfo::exists(file));
        QVERIFY(g.desk.told.isEmpty());
        g.w->Reminders().lstTX_MouseUp(Qt::RightButton);
        QCOMPARE(g.desk.told.size(), 1);
        QVERIFY(g.desk.told.first().contains(QStringLiteral("x.ics")));

        if (m_python.isEmpty())
            QSKIP("python3 with icalendar is not installed");
        static const char* script = R"(
import sys, icalendar
cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())
for e in cal.walk('VEVENT'):
    end = e.get('dtend')
    alarms = [a for a in e.walk('VALARM')]
    print('|'.join([e.decoded('dtstart').isoformat(), end.dt.isoformat() if end else '-', str(e.get('summary')),
                    str(e.get('location')), str(alarms[0].decoded('trigger')) if alarms else '-']))
)";
        QProcess p;
        p.start(m_python, {QStringLiteral("-c"), QString::fromUtf8(script), file});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{"2008-01-14T23:00:00+00:00|2008-01-15T11:30:00+00:00|早间|cctv-3|-1 day, 23:50:00",
                              "2008-01-15T11:30:00+00:00|2008-01-15T12:00:00+00:00|新闻|cctv-3|-1 day, 23:50:00",
                              "2008-01-15T12:00:00+00:00|2008-01-15T13:30:00+00:00|电影|cctv-3|-1 day, 23:50:00"}));
    }
};

QTEST_MAIN(TestReminderDelivery)
#include "test_reminder_delivery.moc"
