#include "data/reminders.h"

#include <QtTest>

// Reminder records: dating, the due test and the alarm's memory of the minute.
class TestRemindersData : public QObject {
    Q_OBJECT

    static QDateTime At(int hour, int minute, int second, int day = 15) {
        return QDateTime(QDate(2008, 1, day), QTime(hour, minute, second));
    }

private slots:
    void weekOffset() {
        const QStringList rows = {QStringLiteral("星期一"),
                                  QStringLiteral("08:00 a"),
                                  QString(),
                                  QString(),  // Tuesday had no section
                                  QStringLiteral("星期三"),
                                  QStringLiteral("09:00 b"),
                                  QString()};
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
        AlarmCheck alarm;  // the check compares the same way
        alarm.Begin(At(19, 30, 0));
        QCOMPARE(alarm.Check({record}, [] { return At(19, 30, 41); }).isEmpty(), !due);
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

    // Minutes that got no check (suspend, a stopped process, the clock stepped forward) are made
    // up for at the next check, as far back as an hour; nothing fires twice, also when the clock
    // goes back. Checks are "[dd ]HH:MM:SS" on 2008-01-15 unless dd says otherwise; each check's
    // fired entries are listed by position.
    void catchUp_data() {
        QTest::addColumn<QString>("begin");  // the guide's start, "" for none
        QTest::addColumn<QStringList>("checks");
        QTest::addColumn<QStringList>("fired");
        QTest::newRow("ticks keep time") << "19:29:20" << QStringList{"19:30:19", "19:31:18", "19:32:17"}
                                         << QStringList{"3", "4", ""};
        QTest::newRow("stopped for 70 minutes")
            << "18:19:10" << QStringList{"18:20:09", "19:30:40", "19:31:39"} << QStringList{"0", "1 2 3", "4"};
        QTest::newRow("first check after a long stop") << "18:00:00" << QStringList{"19:30:30"} << QStringList{"1 2 3"};
        QTest::newRow("exactly an hour late")
            << "18:29:00" << QStringList{"19:30:59", "19:31:00"} << QStringList{"1 2 3", "4"};
        QTest::newRow("an hour and a minute late") << "18:29:00" << QStringList{"19:31:00"} << QStringList{"2 3 4"};
        QTest::newRow("the start's own minute") << "19:30:50" << QStringList{"19:31:49"} << QStringList{"3 4"};
        QTest::newRow("clock set back and forward again")
            << "19:29:30" << QStringList{"19:30:10", "19:00:05", "19:30:20", "19:31:19"}
            << QStringList{"3", "2", "", "4"};
        QTest::newRow("clock set back over fired minutes")
            << "18:59:30" << QStringList{"19:31:00", "18:58:00", "19:00:30", "19:30:30", "19:31:30"}
            << QStringList{"2 3 4", "", "", "", ""};
        QTest::newRow("over midnight") << "23:50:00" << QStringList{"16 00:15:00"} << QStringList{"5"};
        QTest::newRow("no start: only the minute of the check")
            << "" << QStringList{"19:30:10", "19:31:09"} << QStringList{"3", "4"};
    }
    void catchUp() {
        QFETCH(QString, begin);
        QFETCH(QStringList, checks);
        QFETCH(QStringList, fired);
        const QStringList entries = {QStringLiteral("08/01/15,18:20 a,c,1"), QStringLiteral("08/01/15,18:30 b,c,1"),
                                     QStringLiteral("08/01/15,19:00 c,c,1"), QStringLiteral("08/01/15,19:30 d,c,1"),
                                     QStringLiteral("08/01/15,19:31 e,c,1"), QStringLiteral("08/01/16,00:10 f,c,1")};
        const auto at = [](const QString& text) {
            const bool dated = text.size() > 8;
            const QTime t = QTime::fromString(text.right(8), QStringLiteral("HH:mm:ss"));
            return At(t.hour(), t.minute(), t.second(), dated ? text.left(2).toInt() : 15);
        };
        AlarmCheck alarm;
        if (!begin.isEmpty())
            alarm.Begin(at(begin));
        for (int i = 0; i < checks.size(); ++i) {
            const QDateTime now = at(checks.at(i));
            QStringList got;
            for (const int position : alarm.Check(entries, [&now] { return now; }))
                got << QString::number(position);
            QVERIFY2(got.join(u' ') == fired.at(i), qPrintable(checks.at(i) + QStringLiteral(": ") + got.join(u' ')));
        }
    }

    // A minute checked is past: an entry added later for it never fires, also when the list was
    // empty at that check.
    void addedForACheckedMinute() {
        const QString d = QStringLiteral("08/01/15,19:30 d,c,1");
        const QString e = QStringLiteral("08/01/15,19:31 e,c,1");
        QDateTime now = At(19, 30, 10);
        const auto clock = [&now] { return now; };
        AlarmCheck alarm;
        alarm.Begin(At(19, 29, 30));
        QCOMPARE(alarm.Check({e}, clock), QList<int>{});
        now = At(19, 31, 9);
        QCOMPARE(alarm.Check({d, e}, clock), QList<int>{1});

        AlarmCheck empty;
        empty.Begin(At(19, 29, 30));
        now = At(19, 30, 10);
        QCOMPARE(empty.Check({}, clock), QList<int>{});
        now = At(19, 31, 9);
        QCOMPARE(empty.Check({d, e}, clock), QList<int>{1});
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
