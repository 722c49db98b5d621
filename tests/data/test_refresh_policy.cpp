// When the guide asks for listings by itself, with the clock passed in: across Monday 00:00, daily
// at a time, every N hours, never.

#include "data/refresh_policy.h"
#include "common/week.h"
#include "support/programdir.h"

#include <QtTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(RefreshSettings)

namespace {

// Sunday 20 January 2008; the next week begins on Monday the 21st.
QDateTime At(int day, int hour, int minute = 0) {
    return QDateTime(QDate(2008, 1, day), QTime(hour, minute));
}

RefreshSettings Mode(RefreshMode mode, QTime at = QTime(6, 0), int hours = 6) {
    RefreshSettings s;
    s.mode = mode;
    s.dailyAt = at;
    s.everyHours = hours;
    return s;
}

}  // namespace

class TestRefreshPolicy : public QObject {
    Q_OBJECT

private slots:
    // A guide left running over Sunday night: its week moves on at Monday 00:00 whatever the mode,
    // and the new week is asked for unless the user said never (or it is there already).
    void noticesTheNewWeek_data() {
        QTest::addColumn<RefreshSettings>("settings");
        QTest::addColumn<bool>("newWeekThere");
        QTest::addColumn<bool>("asks");
        QTest::newRow("new week (default)") << RefreshSettings() << false << true;
        QTest::newRow("new week already there") << RefreshSettings() << true << false;
        QTest::newRow("never") << Mode(RefreshMode::Never) << false << false;
        QTest::newRow("daily") << Mode(RefreshMode::Daily, QTime(6, 0)) << false << true;
        QTest::newRow("every 12 hours") << Mode(RefreshMode::EveryHours, {}, 12) << false << true;
    }
    void noticesTheNewWeek() {
        QFETCH(RefreshSettings, settings);
        QFETCH(bool, newWeekThere);
        QFETCH(bool, asks);
        ProgramDir dir;
        if (newWeekThere)
            QVERIFY(QDir().mkpath(dir.week(u"2008-1-21"_s)));
        RefreshPolicy policy(dir.path(), At(20, 22), settings);
        QCOMPARE(policy.WeekStart(), u"2008-1-14"_s);

        RefreshPolicy::Step step = policy.Check(At(20, 23, 59));
        QVERIFY(!step.weekChanged);
        QVERIFY(!step.update);

        step = policy.Check(At(21, 0, 0));
        QVERIFY(step.weekChanged);
        QCOMPARE(policy.WeekStart(), u"2008-1-21"_s);
        QCOMPARE(step.update, asks);
        // Once: the next check within the week neither moves the week nor asks again.
        step = policy.Check(At(21, 0, 1));
        QVERIFY(!step.weekChanged);
        QVERIFY(!step.update);
    }

    // Each mode across two days, checked every 59 seconds as the reminder check runs: how many
    // requests come, and when the first one does.
    void asksOnItsSchedule_data() {
        QTest::addColumn<RefreshSettings>("settings");
        QTest::addColumn<QDateTime>("lastRequest");  // stored from an earlier run; invalid for none
        QTest::addColumn<int>("requests");
        QTest::addColumn<QDateTime>("first");
        // From Tuesday 15th 10:00 to Thursday 17th 11:00 (a request counts from the check that made
        // it, so an interval drifts by up to a check); the week folder is there.
        QTest::newRow("new week: nothing within the week") << RefreshSettings() << QDateTime() << 0 << QDateTime();
        QTest::newRow("never") << Mode(RefreshMode::Never) << QDateTime() << 0 << QDateTime();
        QTest::newRow("daily at 06:00") << Mode(RefreshMode::Daily) << QDateTime() << 2 << At(16, 6, 0);
        // Missed this morning while the guide was not running: asked for at the first check.
        QTest::newRow("daily, missed") << Mode(RefreshMode::Daily) << At(14, 6, 0) << 3 << At(15, 10, 0);
        QTest::newRow("daily, done this morning") << Mode(RefreshMode::Daily) << At(15, 6, 1) << 2 << At(16, 6, 0);
        QTest::newRow("every 6 hours") << Mode(RefreshMode::EveryHours, {}, 6) << QDateTime() << 8 << At(15, 16, 0);
        QTest::newRow("every 24 hours") << Mode(RefreshMode::EveryHours, {}, 24) << QDateTime() << 2 << At(16, 10, 0);
    }
    void asksOnItsSchedule() {
        QFETCH(RefreshSettings, settings);
        QFETCH(QDateTime, lastRequest);
        QFETCH(int, requests);
        QFETCH(QDateTime, first);
        ProgramDir dir;
        QVERIFY(QDir().mkpath(dir.week(u"2008-1-14"_s)));
        const QDateTime start = At(15, 10);
        RefreshPolicy policy(dir.path(), start, settings, lastRequest);
        int count = 0;
        QDateTime firstSeen;
        for (QDateTime now = start; now <= At(17, 11); now = now.addSecs(59)) {
            if (policy.Check(now).update) {
                ++count;
                if (!firstSeen.isValid())
                    firstSeen = now;
            }
        }
        QCOMPARE(count, requests);
        // Within one check of the time it fell due.
        if (first.isValid())
            QVERIFY2(firstSeen >= first && firstSeen < first.addSecs(59), qPrintable(firstSeen.toString()));
    }

    // The user's own request restarts the count; a clock set back does not hold requests off.
    void countsFromTheLastRequest() {
        ProgramDir dir;
        QVERIFY(QDir().mkpath(dir.week(u"2008-1-14"_s)));
        RefreshPolicy policy(dir.path(), At(15, 10), Mode(RefreshMode::EveryHours, {}, 2));
        QCOMPARE(policy.NextDue(At(15, 10)), At(15, 12));
        policy.NoteRequest(At(15, 11));
        QVERIFY(!policy.Check(At(15, 12, 30)).update);
        QVERIFY(policy.Check(At(15, 13, 0)).update);
        QCOMPARE(policy.NextDue(At(15, 13)), At(15, 15));
        // Set back a day: counted from then, not from a request "in the future".
        QVERIFY(!policy.Check(At(14, 13, 0)).update);
        QVERIFY(policy.Check(At(14, 15, 0)).update);
    }

    void startAsksForAMissingWeekUnlessNever() {
        ProgramDir dir;
        QVERIFY(RefreshPolicy(dir.path(), At(15, 10)).UpdateAtStart(false));
        QVERIFY(!RefreshPolicy(dir.path(), At(15, 10)).UpdateAtStart(true));
        QVERIFY(RefreshPolicy(dir.path(), At(15, 10), Mode(RefreshMode::Daily)).UpdateAtStart(false));
        QVERIFY(!RefreshPolicy(dir.path(), At(15, 10), Mode(RefreshMode::Never)).UpdateAtStart(false));
    }

    // The keys round-trip through config.ini; nonsense reads as the defaults.
    void readsAndWritesItsKeys_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<RefreshSettings>("expected");
        QTest::newRow("missing") << QStringList{} << RefreshSettings();
        QTest::newRow("daily 18:30") << QStringList{u"refresh=2"_s, u"refreshtime=18:30"_s}
                                     << Mode(RefreshMode::Daily, QTime(18, 30));
        QTest::newRow("every 3 hours") << QStringList{u"refresh=3"_s, u"refreshhours=3"_s}
                                       << Mode(RefreshMode::EveryHours, QTime(6, 0), 3);
        QTest::newRow("nonsense") << QStringList{u"refresh=9"_s, u"refreshtime=25:00"_s, u"refreshhours=0"_s}
                                  << RefreshSettings();
        QTest::newRow("too many hours") << QStringList{u"refresh=0"_s, u"refreshhours=1000"_s}
                                        << Mode(RefreshMode::Never);
    }
    void readsAndWritesItsKeys() {
        QFETCH(QStringList, lines);
        QFETCH(RefreshSettings, expected);
        ProgramDir dir;
        QVERIFY(dir.WriteConfig(QStringList{u"[system]"_s, u"sc=0"_s} + lines));
        QCOMPARE(ReadRefreshSettings(dir.config()), expected);
        const RefreshSettings other = Mode(RefreshMode::EveryHours, QTime(7, 5), 12);
        QList<SettingWrite> writes = RefreshSettingWrites(other);
        writes << LastUpdateRequestWrite(At(15, 10, 30));
        QVERIFY(WriteSettings(dir.config(), writes));
        QCOMPARE(ReadRefreshSettings(dir.config()), other);
        QCOMPARE(ReadLastUpdateRequest(dir.config()), At(15, 10, 30));
        QCOMPARE(ReadSetting(u"system"_s, u"sc"_s, QString(), dir.config()), u"0"_s);
    }
};

QTEST_GUILESS_MAIN(TestRefreshPolicy)
#include "test_refresh_policy.moc"
