#include "reminders.h"

#include <QtTest>

// Reminder records: dating, the due test and the alarm's memory of the minute.
class TestRemindersData : public QObject {
    Q_OBJECT

    static QDateTime At(int hour, int minute, int second, int day = 15) {
        return QDateTime(QDate(2008, 1, day), QTime(hour, minute, second));
    }

private slots:
    void weekOffset() {
        const QStringList rows = {QStringLiteral("星期一"), QStringLiteral("08:00 a"), QString(),
                                  QString(),  // Tuesday had no section
                                  QStringLiteral("星期三"), QStringLiteral("09:00 b"), QString()};
        QCOMPARE(TxWeek(rows, 0), 0);
        QCOMPARE(TxWeek(rows, 1), 0);
        QCOMPARE(TxWeek(rows, 2), 1);  // the row itself counts
        QCOMPARE(TxWeek(rows, 5), 2);
        QCOMPARE(TxWeek(rows, 8), 5);  // rows past the end read as empty
        QCOMPARE(TxWeek(rows, -1), 0);
    }

    void dates() {
        QCOMPARE(ReminderDate(QStringLiteral("2008-1-14"), 0), QStringLiteral("08/01/14"));
        QCOMPARE(ReminderDate(QStringLiteral("2008-1-14"), 6), QStringLiteral("08/01/20"));
        QCOMPARE(ReminderDate(QStringLiteral("2007-12-31"), 3), QStringLiteral("08/01/03"));
        QCOMPARE(ReminderDate(QStringLiteral("2099-12-28"), 4), QStringLiteral("00/01/01"));
        QCOMPARE(ReminderDate(QStringLiteral("nonsense"), 1), QString());
        QCOMPARE(MakeReminderRecord(QStringLiteral("08/01/15"), QStringLiteral("19:30 新闻"), QString(), -1),
                 QStringLiteral("08/01/15,19:30 新闻,,-1"));
    }

    void due_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("due");
        QTest::newRow("full record") << QStringLiteral("08/01/15,19:30 新闻,cctv-3,3") << true;
        QTest::newRow("two fields") << QStringLiteral("08/01/15,19:30") << true;
        QTest::newRow("comma in the line") << QStringLiteral("08/01/15,19:30 新闻,联播,cctv-3,3") << true;
        QTest::newRow("other minute") << QStringLiteral("08/01/15,19:31 新闻,cctv-3,3") << false;
        QTest::newRow("other day") << QStringLiteral("08/01/16,19:30 新闻,cctv-3,3") << false;
        QTest::newRow("date with dashes") << QStringLiteral("08-01-15,19:30 新闻,cctv-3,3") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("date only") << QStringLiteral("08/01/15") << false;
        QTest::newRow("short line") << QStringLiteral("08/01/15,19:3") << false;
        QTest::newRow("blank before the time") << QStringLiteral("08/01/15, 19:30 新闻") << false;
        QTest::newRow("empty line field") << QStringLiteral("08/01/15,,cctv-3,3") << false;
    }
    void due() {
        QFETCH(QString, record);
        QFETCH(bool, due);
        QCOMPARE(ReminderDue(record, At(19, 30, 41)), due);
    }

    // Each due entry fires once in its minute, however many checks the minute gets.
    void oncePerMinute() {
        const QString a = QStringLiteral("08/01/15,19:30 新闻,cctv-3,3");
        const QString b = QStringLiteral("08/01/15,19:30 天气,cctv-1,1");
        const QString later = QStringLiteral("08/01/15,19:31 体育,cctv-5,5");
        QDateTime now = At(19, 30, 0);
        const auto clock = [&now] { return now; };
        AlarmCheck alarm;

        QStringList list = {a, a, later};
        QCOMPARE(alarm.Check(list, clock), (QList<int>{0, 1}));  // equal entries fire apart
        now = At(19, 30, 59);
        QCOMPARE(alarm.Check(list, clock), QList<int>{});
        list = {a, a, b, later};  // added later in the same minute
        QCOMPARE(alarm.Check(list, clock), QList<int>{2});
        list = {a, a, a, b, later};  // a third copy added later fires once too
        QCOMPARE(alarm.Check(list, clock), QList<int>{2});
        QCOMPARE(alarm.Check(list, clock), QList<int>{});
        now = At(19, 31, 58);
        QCOMPARE(alarm.Check(list, clock), QList<int>{4});
        QCOMPARE(alarm.Check(list, clock), QList<int>{});
    }

    // The clock is read for every entry: the minute turning during a check is a new minute.
    void minuteTurnsDuringCheck() {
        const QString a = QStringLiteral("08/01/15,19:30 新闻,cctv-3,3");
        const QString b = QStringLiteral("08/01/15,19:31 体育,cctv-5,5");
        QList<QDateTime> reads = {At(19, 30, 59), At(19, 31, 0), At(19, 31, 0), At(19, 31, 1), At(19, 31, 1)};
        const auto clock = [&reads] { return reads.size() > 1 ? reads.takeFirst() : reads.first(); };
        AlarmCheck alarm;
        QCOMPARE(alarm.Check({a, b, b}, clock), (QList<int>{0, 1, 2}));
        QCOMPARE(alarm.Check({a, b, b}, clock), QList<int>{});
    }
};

QTEST_GUILESS_MAIN(TestRemindersData)
#include "test_reminders_data.moc"
