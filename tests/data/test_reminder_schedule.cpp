/*
 * Runs the reminder functions against fixed clock times in January 2008: reading the options,
 * finding a record's start, firing due and snoozed entries, and listing missed and past ones.
 * Table tests pair a `_data` slot, which lays out the rows, with the slot that fetches one row per
 * run. The tests of ReminderSchedule move a local `now` instead, which the clock lambda captures
 * by reference, and call Begin before the first Check. Their steps can't be reordered, since what
 * one Check has fired is gone for the next.
 */
#include "data/reminder_schedule.h"

#include "common/settings.h"
#include "support/programdir.h"

#include <QtTest>

// When reminders come: options, lead time, snoozes, the digest of missed ones and past entries.
class TestReminderSchedule : public QObject {
    Q_OBJECT

    static QDateTime At(int hour, int minute, int second = 0, int day = 15) {
        return QDateTime(QDate(2008, 1, day), QTime(hour, minute, second));
    }
    // "[dd ]HH:MM[:SS]" on January 2008, the 15th unless dd says otherwise.
    static QDateTime Parse(const QString& text) {
        // Text without a space gives a single part, so the day stays 15, while "16 08:30" gives 16
        // and 08:30.
        const QStringList parts = text.split(u' ');
        const int day = parts.size() > 1 ? parts.first().toInt() : 15;
        // The longer form is tried first. The format must match the whole text, so "19:00" gives
        // an invalid time here and is read again without seconds.
        QTime t = QTime::fromString(parts.last(), QStringLiteral("HH:mm:ss"));
        if (!t.isValid())
            t = QTime::fromString(parts.last(), QStringLiteral("HH:mm"));
        return QDateTime(QDate(2008, 1, day), t);
    }
    // Turns a result into one string such as "1 2", so that a table column can hold it. An empty
    // list gives the empty string.
    static QString Positions(const QList<int>& list) {
        QStringList s;
        for (const int i : list)
            s << QString::number(i);
        return s.join(u' ');
    }

private slots:
    // The last three columns are the options expected back. 0, 0 and 5 are what a missing or
    // refused value yields.
    void options_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("lead");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("snooze");
        QTest::newRow("no keys") << QStringList{"[system]", "sc=0"} << 0 << 0 << 5;
        QTest::newRow("set") << QStringList{"[system]", "remindlead=10", "remindkind=2", "snoozeminutes=15"} << 10 << 2
                             << 15;
        // Section and key names match in any letter case, and blanks around the equals sign or
        // after the value don't count. The snooze isn't given here and still reads as 5.
        QTest::newRow("blanks, letter case")
            << QStringList{"[System]", "RemindLead = 3 ", "remindkind= 1"} << 3 << 1 << 5;
        // A refused value falls back to its default and not to the nearest bound: kind 3 gives 0,
        // though 2 is taken in the row above.
        QTest::newRow("out of range") << QStringList{"[system]", "remindlead=-5", "remindkind=3", "snoozeminutes=0"}
                                      << 0 << 0 << 5;
        // 1441 is one minute more than a day. It gives 0, not a lead cut down to 1440.
        QTest::newRow("too long") << QStringList{"[system]", "remindlead=1441", "snoozeminutes=99999"} << 0 << 0 << 5;
        QTest::newRow("not numbers") << QStringList{"[system]", "remindlead=ten", "remindkind=", "snoozeminutes=5m"}
                                     << 0 << 0 << 5;
        // The same key counts only under its own section, so the lead stays 0 although the file
        // says 10.
        QTest::newRow("other section") << QStringList{"[tx]", "remindlead=10"} << 0 << 0 << 5;
    }
    void options() {
        QFETCH(QStringList, lines);
        QFETCH(int, lead);
        QFETCH(int, kind);
        QFETCH(int, snooze);
        ProgramDir dir;
        QVERIFY(dir.WriteConfig(lines));
        const ReminderOptions o = ReadReminderOptions(dir.config());
        QCOMPARE(o.leadMinutes, lead);
        QCOMPARE(int(o.kind), kind);
        QCOMPARE(o.snoozeMinutes, snooze);
        // A settings file that doesn't exist reads like one without the keys.
        QCOMPARE(ReadReminderOptions(dir.path() + "/missing.ini").snoozeMinutes, 5);
    }

    void start_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("start");  // "" for none
        QTest::newRow("full record") << "08/01/15,19:30 新闻,cctv-3,3"
                                     << "2008-01-15T19:00"
                                     << "2008-01-15T19:30";
        // The start needs the date and the five characters after the first comma, so further
        // commas in the title do no harm.
        QTest::newRow("comma in the line") << "08/01/15,19:30 新闻,联播,cctv-3,3"
                                           << "2008-01-15T19:00"
                                           << "2008-01-15T19:30";
        // Year 00 could be 2000 or 2100. An hour before 2100 begins, the start 70 minutes ahead is
        // nearer than the one almost a century back.
        QTest::newRow("century nearest now") << "00/01/01,00:10 a"
                                             << "2099-12-31T23:00"
                                             << "2100-01-01T00:10";
        // The other direction: at the first moment of 2100, year 99 means ten minutes ago and not
        // 2199.
        QTest::newRow("century back") << "99/12/31,23:50 a"
                                      << "2100-01-01T00:00"
                                      << "2099-12-31T23:50";
        QTest::newRow("no time") << "08/01/15,新闻"
                                 << "2008-01-15T19:00"
                                 << "";
        QTest::newRow("blank before the time") << "08/01/15, 19:30 新闻"
                                               << "2008-01-15T19:00"
                                               << "";
        QTest::newRow("dashes") << "08-01-15,19:30 新闻"
                                << "2008-01-15T19:00"
                                << "";
        // The text has the right shape, but February has no 30th day, so there is no start and no
        // rolling over into March.
        QTest::newRow("no such day") << "08/02/30,19:30 新闻"
                                     << "2008-01-15T19:00"
                                     << "";
        QTest::newRow("no such minute") << "08/01/15,19:60 新闻"
                                        << "2008-01-15T19:00"
                                        << "";
        QTest::newRow("date only") << "08/01/15"
                                   << "2008-01-15T19:00"
                                   << "";
        QTest::newRow("empty") << ""
                               << "2008-01-15T19:00"
                               << "";
    }
    void start() {
        QFETCH(QString, record);
        QFETCH(QString, now);
        QFETCH(QString, start);
        const std::optional<QDateTime> got = ReminderStart(record, QDateTime::fromString(now, Qt::ISODate));
        // An empty column stands for no start, so the optional must be empty for exactly those
        // rows.
        QCOMPARE(got.has_value(), !start.isEmpty());
        if (got)
            QCOMPARE(*got, QDateTime::fromString(start, Qt::ISODate));
        // Without a start a record is never past and never missed: nothing removes it unasked.
        if (!got) {
            // The calls below use the last minute of the 15th, when a record with a readable start
            // earlier that day would be both past and missed.
            QVERIFY(!ReminderPast(record, At(23, 59)));
            QVERIFY(MissedReminders({record}, At(0, 0), At(23, 59), 0).isEmpty());
        }
    }

    void startsIn() {
        const QString r = QStringLiteral("08/01/15,19:30 新闻,cctv-3,3");
        // The seconds of the clock are dropped: 19:25:59 counts as 19:25, which leaves 5 minutes
        // and not 4.
        QCOMPARE(MinutesToStart(r, At(19, 25, 59)), 5);
        QCOMPARE(MinutesToStart(r, At(19, 30, 30)), 0);
        // The count goes on below zero after the start, and across midnight it is not cut off: a
        // whole day ahead is 1440.
        QCOMPARE(MinutesToStart(r, At(20, 0)), -30);
        QCOMPARE(MinutesToStart(r, At(19, 30, 0, 14)), 1440);
        QVERIFY(!MinutesToStart(r, QDateTime()));
        QCOMPARE(StartsInText(5), QStringLiteral("5 分钟后开始"));
        // From the start's own minute on there is nothing to announce, so zero gives no text, just
        // like a negative count.
        QCOMPARE(StartsInText(0), QString());
        QCOMPARE(StartsInText(-3), QString());
    }

    // A lead fires each entry that many minutes early, once: neither its own minute nor a lead
    // changed afterwards brings it back. The record is untouched.
    void leadTime() {
        const QString a = QStringLiteral("08/01/15,19:30 新闻,cctv-3,3");
        const QString b = QStringLiteral("08/01/15,19:40 体育,cctv-5,5");
        const QStringList entries = {a, b};
        QDateTime now = At(19, 19, 30);
        const auto clock = [&now] { return now; };
        ReminderSchedule s;
        s.SetLead(10);
        QCOMPARE(s.Lead(), 10);
        // With a lead of 10 the entry of 19:30 falls due at 19:20, so a begin and check at
        // 19:19:30 come just before it.
        s.Begin(now);
        QVERIFY(s.Check(entries, clock).isEmpty());
        now = At(19, 20, 29);
        QList<DueReminder> due = s.Check(entries, clock);
        QCOMPARE(due.size(), 1);
        QCOMPARE(due.at(0).record, a);
        QCOMPARE(due.at(0).position, 0);
        QCOMPARE(due.at(0).minutesToStart, 10);
        now = At(19, 21, 28);
        QVERIFY(s.Check(entries, clock).isEmpty());
        // Without the lead the first entry would fall due in its own minute, 19:30. That it has
        // fired must therefore be remembered apart from the lead it fired with.
        s.SetLead(0);
        now = At(19, 30, 10);
        QVERIFY(s.Check(entries, clock).isEmpty());  // fired already with the longer lead
        // With the old lead this entry would have been due at 19:30, but the lead went to 0 before
        // that minute was checked, so it comes at 19:40 with 0 minutes left.
        now = At(19, 40, 5);
        due = s.Check(entries, clock);
        QCOMPARE(due.size(), 1);
        QCOMPARE(due.at(0).position, 1);
        QCOMPARE(due.at(0).minutesToStart, 0);
        QCOMPARE(entries, (QStringList{a, b}));

        // Caught up late after a suspend: the text tells the minutes actually left.
        ReminderSchedule late;
        late.SetLead(10);
        late.Begin(At(19, 10));
        // The due minute 19:20 was passed without a check. The entry still fires, with 30 - 24 = 6
        // minutes left, while the one of 19:40 isn't due before 19:30.
        now = At(19, 24, 0);
        due = late.Check(entries, clock);
        QCOMPARE(due.size(), 1);
        QCOMPARE(due.at(0).minutesToStart, 6);
        // A negative lead is stored as 0, so it can't make reminders come after the start.
        late.SetLead(-4);
        QCOMPARE(late.Lead(), 0);
    }

    // A snooze comes once, at the first check in or after its minute, after the due entries;
    // snoozes keep the order in which they fall due.
    void snooze() {
        const QString a = QStringLiteral("08/01/15,19:30 新闻,cctv-3,3");
        const QString b = QStringLiteral("08/01/15,19:31 天气,cctv-1,1");
        QDateTime now = At(19, 30, 20);
        const auto clock = [&now] { return now; };
        ReminderSchedule s;
        // The minute of the begin itself is still open, so the check 20 seconds later fires the
        // entry of 19:30.
        s.Begin(At(19, 30));
        QCOMPARE(s.Check({a, b}, clock).size(), 1);
        s.Snooze(a, now, 5);  // 19:35:20
        now = At(19, 31, 0);
        s.Snooze(b, now, 2);  // 19:33:00, asked later but due first
        s.Snooze(a, now, 0);  // the default, 19:36:00
        // Snoozes of the same record stand side by side: one for 19:35 and one for 19:36 are both
        // pending for the first entry.
        QCOMPARE(s.PendingSnoozes(), 3);
        // Here the second entry fires by its own time, 19:31. Its snooze, asked for beforehand, is
        // not used up by that.
        now = At(19, 31, 19);
        QList<DueReminder> due = s.Check({a, b}, clock);
        QCOMPARE(due.size(), 1);
        QCOMPARE(due.at(0).record, b);
        now = At(19, 33, 0);
        due = s.Check({a, b}, clock);
        QCOMPARE(due.size(), 1);
        QCOMPARE(due.at(0).record, b);
        // A snoozed reminder has no place in the list, hence -1. Its minutes still count from the
        // record's start: 19:31 is 2 minutes before 19:33.
        QCOMPARE(due.at(0).position, -1);
        QCOMPARE(due.at(0).minutesToStart, -2);
        now = At(19, 35, 1);  // the minute of 19:35:20: a check every 59 s must not miss it
        due = s.Check({a, b}, clock);
        QCOMPARE(due.size(), 1);
        QCOMPARE(due.at(0).record, a);
        // The other snooze of the same record is due at 19:36 and must not be drawn in by the one
        // just given.
        QVERIFY(s.Check({a, b}, clock).isEmpty());
        now = At(19, 40);  // overdue, after a suspend: still once
        QCOMPARE(s.Check({a, b}, clock).size(), 1);
        QVERIFY(s.Check({a, b}, clock).isEmpty());
        QCOMPARE(s.PendingSnoozes(), 0);
    }

    // The reminders due while the guide was not running: from the minute the last run's checks
    // stopped up to the start's minute (the first check's), at most 24 hours back.
    void missed_data() {
        QTest::addColumn<QString>("lastExit");  // "" for none
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("lead");
        QTest::addColumn<QString>("missed");
        // Entries: 0 14 23:00, 1 15 08:00, 2 15 18:59, 3 15 19:00, 4 15 19:30, 5 16 08:00, 6 no time
        QTest::newRow("stopped for hours") << "15 07:00"
                                           << "15 19:00:30" << 0 << "1 2";
        // The entry of 08:00 equals the exit's minute and is listed, while the one of 19:00 is
        // left to the first check of the new run.
        QTest::newRow("the exit's minute is in, the start's is not") << "15 08:00"
                                                                     << "15 19:00" << 0 << "1 2";
        QTest::newRow("after the exit's minute") << "15 08:01"
                                                 << "15 19:00" << 0 << "2";
        // 24 hours before 23:10 is 23:10 on the 14th, so entry 0 of 23:00 is too old, although it
        // came after the exit. In the next row the bound is 23:00 itself, and that minute still
        // counts.
        QTest::newRow("24 hours at most") << "10 12:00"
                                          << "15 23:10" << 0 << "1 2 3 4";
        QTest::newRow("just within 24 hours") << "10 12:00"
                                              << "15 23:00" << 0 << "0 1 2 3 4";
        // 30 minutes of lead put entry 3 at 18:30 and so inside. Entry 4 moves to 19:00, the
        // start's own minute, and stays out.
        QTest::newRow("lead moves them earlier") << "15 07:00"
                                                 << "15 19:00" << 30 << "1 2 3";
        QTest::newRow("no exit known") << ""
                                       << "15 19:00" << 0 << "";
        // With the exit later than the start there is no span to look through, so nothing is
        // listed, not even the entries between the two times.
        QTest::newRow("clock set back since") << "16 09:00"
                                              << "15 19:00" << 0 << "";
        QTest::newRow("started at once") << "15 19:00"
                                         << "15 19:00:50" << 0 << "";
        QTest::newRow("over midnight") << "15 19:15"
                                       << "16 08:30" << 0 << "4 5";
    }
    void missed() {
        QFETCH(QString, lastExit);
        QFETCH(QString, start);
        QFETCH(int, lead);
        QFETCH(QString, missed);
        const QStringList entries = {"08/01/14,23:00 a,c,1",
                                     "08/01/15,08:00 b,c,1",
                                     "08/01/15,18:59 c,c,1",
                                     "08/01/15,19:00 d,c,1",
                                     "08/01/15,19:30 e,c,1",
                                     "08/01/16,08:00 f,c,1",
                                     "08/01/15,x"};
        // An unknown exit is passed as an invalid QDateTime, and then nothing is reported as
        // missed.
        const QDateTime exit = lastExit.isEmpty() ? QDateTime() : Parse(lastExit);
        QCOMPARE(Positions(MissedReminders(entries, exit, Parse(start), lead)), missed);
    }

    // A run's end and the next start meet exactly: what the last check covered is not in the
    // digest, what it had not yet covered is, and lastexit reads back as written.
    void digestAfterARun() {
        const QStringList entries = {"08/01/15,19:30 新闻,cctv-3,3", "08/01/15,19:31 天气,cctv-1,1",
                                     "08/01/15,21:00 电影,cctv-6,6"};
        QDateTime now = At(19, 29, 40);
        const auto clock = [&now] { return now; };
        ReminderSchedule run;
        run.Begin(now);
        now = At(19, 30, 39);
        QCOMPARE(run.Check(entries, clock).size(), 1);
        now = At(19, 31, 20);  // ends before the next check reaches 19:31
        // The last check covered 19:30, so the run is done up to 19:31:00 and not up to the
        // clock's 19:31:20. Saving the clock would lose the entry of 19:31.
        const QString saved = LastExitText(run.HandledUntil(now));
        const std::optional<QDateTime> back = ParseLastExit(saved);
        QVERIFY(back);
        QCOMPARE(*back, At(19, 31));
        // The offset is written with it, so a change of the zone's rules cannot move the moment.
        QVERIFY2(QDateTime::fromString(saved, Qt::ISODate).timeSpec() != Qt::LocalTime, qPrintable(saved));
        // Entry 0 fired during the run and must not come again. Entry 1 lies in the very minute
        // that was saved, which counts as not yet handled.
        QCOMPARE(Positions(MissedReminders(entries, *back, At(22, 15), 0)), QStringLiteral("1 2"));
        QVERIFY(!ParseLastExit(QStringLiteral("yesterday")));
        QVERIFY(!ParseLastExit(QString()));
        ReminderSchedule unchecked;  // ended before any check or start: now itself
        QCOMPARE(unchecked.HandledUntil(now), now);

        QCOMPARE(MissedTitle(2), QStringLiteral("你错过了 2 个提醒"));
        // The channel follows in brackets only when the record has one, so the third record ends
        // with its title.
        QCOMPARE(MissedBody({entries.at(1), entries.at(2), QStringLiteral("08/01/15,22:00 x")}),
                 QStringLiteral("08/01/15 19:31 天气 (cctv-1)\n08/01/15 21:00 电影 (cctv-6)\n08/01/15 22:00 x"));
        // The pop-up's form: as many as it holds, then how many more.
        QCOMPARE(MissedPopupText(entries),
                 QStringLiteral("你错过了 3 个提醒\r\n\r\n01/15 19:30 新闻\r\n01/15 19:31 天气\r\n"
                                "01/15 21:00 电影"));
        // Three records fit in full. With six, the line counting the rest takes the third place:
        // two are shown and 6 - 2 = 4 are counted.
        QCOMPARE(MissedPopupText(entries + entries),
                 QStringLiteral("你错过了 6 个提醒\r\n\r\n01/15 19:30 新闻\r\n01/15 19:31 天气\r\n…… 还有 4 个"));
    }

    void past() {
        const QStringList entries = {"08/01/15,19:29 a,c,1", "08/01/15,19:30 b,c,1", "08/01/14,23:59 c,c,1",
                                     "08/01/16,00:00 d,c,1", "08/01/15,x",           ""};
        // An entry is past only once its minute is over, so 19:30 is not yet past at 19:30:59.
        QCOMPARE(Positions(PastReminders(entries, At(19, 30, 59))), QStringLiteral("0 2"));
        // At midnight the entry of 00:00 on the 16th is in its own minute and stays out, and so do
        // the two records without a start.
        QCOMPARE(Positions(PastReminders(entries, At(0, 0, 0, 16))), QStringLiteral("0 1 2"));
    }
};

// The moc output is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestReminderSchedule)
#include "test_reminder_schedule.moc"
