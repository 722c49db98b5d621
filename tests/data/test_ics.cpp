/*
 * Checks the export of reminders to iCalendar at three levels: escaping and folding of single
 * lines, whole calendars built from records and listings, and the program's --export-ics option.
 * Unfold checks the physical line rules and gives back the content lines, while Parsed hands a
 * file to a Python parser and returns one line per event. initTestCase must run first, because it
 * fixes the time zone behind the expected UTC times and looks for an interpreter. Without one, the
 * two tests that need the parser are skipped.
 */
#include "data/ics.h"

#include "support/programdir.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <ctime>

// The reminders as an iCalendar file, read back by a real iCalendar parser.
class TestIcs : public QObject {
    Q_OBJECT

    QString m_python;  // an interpreter that has the icalendar package, or ""

    // The events as the parser reads them: "start|end|summary|location|trigger|uid", one a line.
    QStringList Parsed(const QString& file) {
        // Missing values print as "-", so the number of fields stays the same and the tests can
        // compare by position. The UID comes last, which lets the calendar test compare the first
        // five fields and collect the sixth apart.
        static const char* script = R"(
import sys, icalendar
cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())
for e in cal.walk('VEVENT'):
    end = e.get('dtend')
    alarms = [a for a in e.walk('VALARM')]
    print('|'.join([e.decoded('dtstart').isoformat(), end.dt.isoformat() if end else '-',
                    str(e.get('summary')), str(e.get('location', '-')),
                    str(alarms[0].decoded('trigger')) if alarms else '-', str(e.get('uid'))]))
)";
        QProcess p;
        // With -c, Python puts the first argument after the script into sys.argv[1], which is
        // where the script looks for the file.
        p.start(m_python, {QStringLiteral("-c"), QString::fromUtf8(script), file});
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            qWarning().noquote() << p.readAllStandardError();
            // One recognisable line instead of an empty list makes the caller's comparison fail
            // with a readable reason.
            return {QStringLiteral("parser failed")};
        }
        return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Every physical line ends in CR LF and holds at most 75 octets; unfolded, the content lines.
    static QStringList Unfold(const QByteArray& ics) {
        QByteArray joined;
        for (const QByteArray& line : ics.split('\n')) {
            // Splitting after the final line feed leaves an empty last piece, which is not a line.
            if (line.isEmpty())
                continue;
            // The piece still holds its CR but not the LF, so one is taken off before the limit of
            // 75 is applied. The leading space of a continuation counts towards the 75.
            if (!line.endsWith('\r') || line.size() - 1 > 75)
                return {QStringLiteral("bad line: ") + QString::fromUtf8(line)};
            const QByteArray body = line.chopped(1);
            // A leading space marks a continuation. Just that one space is removed, so spaces that
            // belong to the text survive.
            if (body.startsWith(' '))
                joined += body.mid(1);
            else
                joined += (joined.isEmpty() ? "" : "\n") + body;
        }
        // Decoding waits until the octets are joined, so a character cut in two by a fold would be
        // mended here. That is why escapeAndFold also looks at each physical line by itself.
        return QString::fromUtf8(joined).split(u'\n');
    }

private slots:
    void initTestCase() {
        // A zone without daylight saving, so the UTC times below hold all year.
        qputenv("TZ", "Asia/Shanghai");
        ::tzset();
        // The system interpreter is tried before the one found on PATH, since a package installed
        // by the system may be missing from another Python. If neither can import icalendar,
        // m_python stays empty.
        for (const QString& candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            QProcess p;
            p.start(candidate, {QStringLiteral("-c"), QStringLiteral("import icalendar")});
            if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) {
                m_python = candidate;
                break;
            }
        }
    }

    void escapeAndFold_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("short") << QStringLiteral("SUMMARY:新闻");
        // 12 + 180 = 192 octets: 75 on the first line, then 74 and 43 after the leading space of
        // each continuation.
        QTest::newRow("ascii, three lines") << QStringLiteral("DESCRIPTION:") + QString(180, u'x');
        // The name takes 8 octets and 22 characters take 66, which makes 74. The next character
        // would cross the limit, so the fold has to come before octet 75.
        QTest::newRow("three-octet characters") << QStringLiteral("SUMMARY:") + QString(60, QChar(0x5267));
        // 2 + 73 octets just fit. The next case has one more and must be folded.
        QTest::newRow("exactly 75") << QStringLiteral("X:") + QString(73, u'y');
        QTest::newRow("76") << QStringLiteral("X:") + QString(74, u'y');
        QTest::newRow("mixed") << QStringLiteral("LOCATION:a") + QString(30, QChar(0x89C6)) + QString(50, u'b');
    }
    void escapeAndFold() {
        QFETCH(QString, line);
        const QByteArray folded = IcsFold(line);
        QVERIFY(folded.endsWith("\r\n"));
        QStringList back = Unfold(folded);
        QCOMPARE(back, QStringList{line});
        for (const QByteArray& physical : folded.split('\n')) {
            QVERIFY(physical.size() <= 76);  // 75 octets and the CR
            // Half a character at a line's edge would decode to the replacement character.
            QVERIFY(!QString::fromUtf8(physical).contains(QChar::ReplacementCharacter));
        }
    }

    void escape() {
        QCOMPARE(IcsEscape(QStringLiteral("a,b;c\\d")), QStringLiteral("a\\,b\\;c\\\\d"));
        QCOMPARE(IcsEscape(QStringLiteral("one\r\ntwo\nthree\rfour")), QStringLiteral("one\\ntwo\\nthree\\nfour"));
        // A tab is allowed in the text and stays, while another control character becomes a space.
        QCOMPARE(IcsEscape(QStringLiteral("x\ty\x01z")), QStringLiteral("x\ty z"));
    }

    // One event per reminder that names a start, in UTC, ended by the next programme of the
    // channel where its listing tells it, with the lead as the alarm; read by the parser.
    void calendar() {
        if (m_python.isEmpty())
            QSKIP("python3 with the icalendar package (python3-icalendar) is not installed");
        ProgramDir dir;
        // The two lines at 19:30 matter: the end of the first must come from 20:00, because the
        // equal start would give an event of no length.
        QVERIFY(dir.WriteListing("2008-1-14", "3.txt",
                                 {"08/01/14 星期一", "07:00 早间", "08/01/15 星期二", "19:30 新闻", "19:30 新闻重播",
                                  "20:00 焦点访谈", "23:30 夜间", "00:30 午夜", "08/01/16 星期三", "06:00 早安",
                                  "08/01/20 星期日", "23:00 晚安", "24:00 全天节目结束"}));
        // The title holds a semicolon and a backslash and is well over 75 octets long, so it
        // passes through escaping and folding and must come back whole. The listing has no 21:00
        // line, so this event has no end.
        const QString longTitle = QStringLiteral("21:00 电影;导演\\剪辑版 ") + QString(40, QChar(0x5267));
        const QStringList records = {"08/01/15,19:30 新闻,cctv-3,3",  // ends at the next start
                                     "08/01/15,23:30 夜间,cctv-3,3",  // past midnight
                                     "08/01/15,00:30 午夜,cctv-3,3",  // after the section's midnight: no end
                                     "08/01/20,23:00 晚安,cctv-3,3",  // the day's end mark
                                     "08/01/14,07:00 早间,cctv-3,3",  // the next day's first
                                     "08/01/16,06:00 早安,cctv-9,9",  // no listing
                                     "08/01/15,19:30 新闻,cctv-3,3",  // the same again
                                     "08/01/15,新闻",                 // no start: left out
                                     "08/01/15," + longTitle + ",cctv-3,3"};
        // A fixed stamp makes the DTSTAMP lines predictable.
        const QDateTime stamp(QDate(2008, 1, 10), QTime(12, 0), Qt::UTC);
        int skipped = -1;
        const QByteArray ics = RemindersIcs(records, dir.path(), 10, stamp, &skipped);
        // Nine records go in, and the one without a start is counted as skipped, which leaves
        // eight events.
        QCOMPARE(skipped, 1);
        const QStringList lines = Unfold(ics);
        QVERIFY2(!lines.first().startsWith("bad line"), qPrintable(lines.first()));
        QCOMPARE(lines.first(), QStringLiteral("BEGIN:VCALENDAR"));
        QCOMPARE(lines.last(), QStringLiteral("END:VCALENDAR"));
        QCOMPARE(lines.count(QStringLiteral("DTSTAMP:20080110T120000Z")), 8);

        const QString file = dir.path() + "/reminders.ics";
        QString error;
        // This call takes no stamp, so the script above does not print DTSTAMP and the comparison
        // does not depend on the clock.
        QVERIFY(WriteIcsFile(file, records, dir.path(), 10, &error));
        const QStringList events = Parsed(file);
        QCOMPARE(events.size(), 8);
        const QString alarm = QStringLiteral("-1 day, 23:50:00");  // Python's minus ten minutes
        // Local time is eight hours ahead of UTC: 19:30 becomes 11:30, and 00:30 on the 15th
        // becomes 16:30 on the 14th. The events keep the order of the records.
        const QStringList expected = {"2008-01-15T11:30:00+00:00|2008-01-15T12:00:00+00:00|新闻|cctv-3|" + alarm,
                                      "2008-01-15T15:30:00+00:00|2008-01-15T16:30:00+00:00|夜间|cctv-3|" + alarm,
                                      "2008-01-14T16:30:00+00:00|-|午夜|cctv-3|" + alarm,
                                      "2008-01-20T15:00:00+00:00|2008-01-20T16:00:00+00:00|晚安|cctv-3|" + alarm,
                                      "2008-01-13T23:00:00+00:00|2008-01-15T11:30:00+00:00|早间|cctv-3|" + alarm,
                                      "2008-01-15T22:00:00+00:00|-|早安|cctv-9|" + alarm,
                                      "2008-01-15T11:30:00+00:00|2008-01-15T12:00:00+00:00|新闻|cctv-3|" + alarm,
                                      "2008-01-15T13:00:00+00:00|-|" + longTitle.mid(6) + "|cctv-3|" + alarm};
        QStringList uids;
        for (int i = 0; i < events.size(); ++i) {
            QCOMPARE(events.at(i).section(u'|', 0, 4), expected.at(i));
            uids << events.at(i).section(u'|', 5);
        }
        uids.removeDuplicates();
        QCOMPARE(uids.size(), 8);  // equal records too
        // Exported again later: the same UIDs, so a calendar updates its events.
        QCOMPARE(Unfold(RemindersIcs(records, dir.path(), 10, stamp.addDays(1))).filter("UID:"), lines.filter("UID:"));
        // A lead of zero still writes an alarm, which goes off at the start.
        QVERIFY(Unfold(RemindersIcs(records.mid(0, 1), dir.path(), 0, stamp)).contains("TRIGGER:PT0M"));
    }

    // `tarvoss --export-ics FILE` without a display: the saved reminders with the saved lead;
    // config.ini stays as it was; a file that cannot be written is an error, not a success.
    void commandLine() {
        if (m_python.isEmpty())
            QSKIP("python3 with the icalendar package (python3-icalendar) is not installed");
        ProgramDir dir;
        QVERIFY(dir.InstallBuilt("tarvoss"));
        QVERIFY(dir.WriteConfig({"[1]", "num=4", "3=0,cctv-3", "[tx]", "num=2", "0=08/01/15,19:30 新闻,cctv-3,3",
                                 "1=08/01/16,20:00 电影,cctv-6,6", "[system]", "remindlead=5"}));
        const QByteArray config = ReadBytes(dir.config());
        // Taken after initTestCase has set TZ, so the started program works in the same zone as
        // the expected times.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        const auto run = [&](const QStringList& args) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(dir.path() + "/tarvoss", args);
            const bool done = p.waitForFinished(60000);
            // A timeout or a crash gives -1, which cannot be mistaken for the exit codes 0 and 1
            // expected below.
            return std::make_tuple(done && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                                   QString::fromLocal8Bit(p.readAllStandardOutput()),
                                   QString::fromLocal8Bit(p.readAllStandardError()));
        };
        const QString out = dir.path() + "/out.ics";
        auto [code, stdoutText, stderrText] = run({"--export-ics", out});
        QVERIFY2(code == 0, qPrintable(stderrText));
        QStringList events = Parsed(out);
        QCOMPARE(events.size(), 2);
        // The folder has no listing, so the event has no end. The lead of 5 comes from remindlead
        // and shows as minus one day plus 23:55.
        QVERIFY(events.at(0).startsWith("2008-01-15T11:30:00+00:00|-|新闻|cctv-3|-1 day, 23:55:00"));
        QVERIFY(events.at(1).startsWith("2008-01-16T12:00:00+00:00|-|电影|cctv-6|"));
        QCOMPARE(ReadBytes(dir.config()), config);

        // A dash as the file name sends the calendar to standard output, with the CR LF line ends
        // kept.
        std::tie(code, stdoutText, stderrText) = run({"--export-ics", "-"});
        QCOMPARE(code, 0);
        QVERIFY(stdoutText.startsWith("BEGIN:VCALENDAR\r\n"));

        std::tie(code, stdoutText, stderrText) = run({"--export-ics", dir.path() + "/no/such/folder/x.ics"});
        QCOMPARE(code, 1);
        QVERIFY(stderrText.contains("x.ics"));
        // The option without a file name is an error too.
        std::tie(code, stdoutText, stderrText) = run({"--export-ics"});
        QCOMPARE(code, 1);
        QCOMPARE(ReadBytes(dir.config()), config);
    }
};

QTEST_GUILESS_MAIN(TestIcs)
#include "test_ics.moc"
