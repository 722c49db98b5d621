// The built guide in a private X server, its lists used with real clicks as a person uses them:
// the channel whose index is 0 chosen right after start, clicks on empty space and with Ctrl or
// Shift held, a delete, then a second delete at once, then a click on the row that moved up.
// What the lists hold at the end is what the guide saves when it is asked to end.

#include "support/programdir.h"
#include "common/settings.h"
#include "common/week.h"
#include "support/xwindows.h"

#include <QTest>

#include <csignal>

namespace {
const QString kPad(39, u' ');

// A week of one channel: each day's first row is a programme line that holds the day's name,
// which opens the day's section, so the top row of every day view can get a reminder.
QStringList Week(const QString& tag) {
    QStringList lines;
    for (int d = 0; d < 7; ++d)
        lines << QStringLiteral("08:00 ") + tag + DayNames().at(d) + QStringLiteral("节目")
              << QStringLiteral("09:00 ") + tag + QStringLiteral("新闻");
    return lines;
}

// Controls of the main window, relative to its client area (pixels).
const QRect kTVList(8, 88, 153, 521);
const QRect kLstSC(8, 88, 153, 520);
const QRect kLstTV(176, 96, 433, 482);  // 正在播出 under it
const QRect kLstTX(624, 88, 233, 520);
const QPoint kOptFavourites(96 + 28, 64 + 12);
const QPoint kTabs(168 + 120, 64 + 10);
}  // namespace

class TestListsXvfb : public QObject {
    Q_OBJECT
private slots:
    void listsAsAPersonUsesThem() {
        for (const char* tool : {"Xvfb", "xdotool", "xprop", "import"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
        Xvfb x;
        if (!x.ok())
            QSKIP("Xvfb did not start");

        const QDate today = QDate::currentDate();
        const QString week = WeekStartFor(today);
        ProgramDir dir;
        QVERIFY(dir.InstallBuilt(QStringLiteral("tarvoss")));
        // 0.txt is the folder's first file, which the empty name of the start finds; cctv-1 is 1.txt.
        QVERIFY(dir.WriteListing(week, QStringLiteral("0.txt"), Week(QStringLiteral("零台"))));
        QVERIFY(dir.WriteListing(week, QStringLiteral("1.txt"), Week(QStringLiteral("一台"))));
        const QString favA = QStringLiteral("cctv-1") + kPad + QStringLiteral(",0");
        const QString favB = QStringLiteral("cctv-2") + kPad + QStringLiteral(",1");
        const QString favC = QStringLiteral("央视新闻") + kPad + QStringLiteral(",1");
        QVERIFY(dir.WriteConfig({"[0]", "num=1", "0=央视", "[1]", "num=2", "0=0,cctv-1", "1=0,cctv-2", "[sc]", "num=3",
                                 "0=" + favA, "1=" + favB, "2=" + favC, "[tx]", "num=3", "0=08/01/15,19:30 甲,cctv-1,0",
                                 "1=08/01/16,19:30 乙,cctv-1,0", "2=08/01/17,19:30 丙,cctv-1,0", "[system]", "sc=0"}));

        QProcess guide;
        guide.setProcessEnvironment(x.Environment());
        guide.setWorkingDirectory(dir.path());
        guide.start(dir.path() + QStringLiteral("/tarvoss"), {});
        QVERIFY(guide.waitForStarted());
        std::optional<XWindow> main;
        XVERIFY(x, WaitUntil([&] { return (main = NamedWindow(x, QStringLiteral("Vindla"))).has_value(); }, 60000),
                "the main window");
        const QPoint origin = main->rect.topLeft();

        // What the screen shows, and the pointer and keys, in the window's own coordinates.
        QList<int> rows;
        const auto rowsIn = [&](const QRect& area) {
            // Not the bottom strip, where a list of wide records has its scroll bar.
            return TextRows(XScreen(x), area.translated(origin).adjusted(3, 3, -3, -24));
        };
        // The same rows in two looks in a row: a look taken while the list repaints can show a
        // row gone from its place and the others not yet moved up.
        const auto waitRows = [&](const QRect& area, int count) {
            QList<int> last;
            return WaitUntil(
                [&] {
                    const QList<int> before = last;
                    last = rowsIn(area);
                    rows = last;
                    return rows.size() == count && rows == before;
                },
                10000);
        };
        // Also says how many rows of text the last look found.
        const auto failure = [&](const QString& what) {
            return QStringLiteral("%1, rows seen %2").arg(what).arg(rows.size());
        };
        const auto at = [&](QPoint p) {
            p += origin;
            return QStringList{QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
        };
        const auto rowOf = [&](const QRect& list, int row) {
            return QPoint(list.left() + 30, rows.at(row) - origin.y());
        };
        const auto below = [](const QRect& list) { return QPoint(list.left() + 30, list.bottom() - 40); };
        const auto click = [&](QPoint p, const QString& modifier = QString(),
                               const QString& button = QStringLiteral("1")) {
            QStringList args = at(p);
            if (!modifier.isEmpty())
                args << QStringLiteral("keydown") << modifier;
            args << QStringLiteral("click") << button;
            if (!modifier.isEmpty())
                args << QStringLiteral("keyup") << modifier;
            Xdo(x, args);
            // Longer than a double-click takes: two clicks on one row are two clicks.
            QTest::qWait(600);
        };
        // A right click over a list opens its menu; its first command is chosen with the keys.
        const auto firstCommand = [&](QPoint p, const QString& menu) {
            click(p, QString(), QStringLiteral("3"));
            if (!WaitUntil([&] { return Shown(x, menu); }, 10000))
                return false;
            Xdo(x, {QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
            return WaitUntil([&] { return !Shown(x, menu); }, 10000);
        };
        const auto answerYes = [&] { return AnswerQuestion(x, QStringLiteral("Return")); };
        const auto noQuestion = [&] {
            if (!WaitUntil([&] { return QuestionShown(x); }, 2000))
                return true;
            AnswerQuestion(x, QStringLiteral("Escape"));
            return false;
        };

        XVERIFY(x, waitRows(kLstTX, 3), failure("three reminders"));
        XVERIFY(x, waitRows(kTVList, 1), failure("the group alone"));

        // The channel whose index is 0, chosen right after start: a double-click opens its group.
        Xdo(x, at(rowOf(kTVList, 0)) + QStringList{QStringLiteral("click"), QStringLiteral("--repeat"),
                                                   QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("80"),
                                                   QStringLiteral("1")});
        XVERIFY(x, waitRows(kTVList, 3), failure("the group opened"));
        click(rowOf(kTVList, 1));
        // A wheel notch over the day tabs changes no day (the reminder below is dated today).
        click(kTabs, QString(), CurrentTabFor(today) == 8 ? QStringLiteral("4") : QStringLiteral("5"));

        // The schedule list: a row chosen, then a click on empty space and a Ctrl+click on it
        // leave it chosen, so the right button still offers "加入提醒" for it.
        XVERIFY(x, waitRows(kLstTV, 2), failure("the day's two programmes"));
        click(rowOf(kLstTV, 0));
        click(rowOf(kLstTV, 0), QStringLiteral("ctrl"));
        click(below(kLstTV));
        XVERIFY(x, firstCommand(below(kLstTV), QStringLiteral("AddReminderMenu")), failure("加入提醒"));
        XVERIFY(x, waitRows(kLstTX, 4), failure("the reminder added"));

        // Reminders: a delete, then at once another: nothing is selected, nothing is asked.
        click(rowOf(kLstTX, 0));
        XVERIFY(x, firstCommand(rowOf(kLstTX, 0), QStringLiteral("RemindersMenu")), failure("删除提醒"));
        XVERIFY(x, answerYes(), failure("the first delete's question"));
        XVERIFY(x, waitRows(kLstTX, 3), failure("one reminder gone"));
        XVERIFY(x, firstCommand(rowOf(kLstTX, 0), QStringLiteral("RemindersMenu")), failure("删除提醒 again"));
        XVERIFY(x, noQuestion(), failure("a question with nothing selected"));
        // The row that moved up is chosen by the next click on it.
        click(rowOf(kLstTX, 0));
        XVERIFY(x, firstCommand(rowOf(kLstTX, 0), QStringLiteral("RemindersMenu")),
                failure("删除提醒 of the neighbour"));
        XVERIFY(x, answerYes(), failure("the neighbour's question"));
        XVERIFY(x, waitRows(kLstTX, 2), failure("the neighbour gone"));
        // Empty space, Ctrl and Shift leave the chosen reminder chosen.
        click(rowOf(kLstTX, 0));
        click(rowOf(kLstTX, 0), QStringLiteral("ctrl"));
        click(below(kLstTX));
        click(below(kLstTX), QStringLiteral("shift"));
        XVERIFY(x, firstCommand(below(kLstTX), QStringLiteral("RemindersMenu")), failure("删除提醒 after the clicks"));
        XVERIFY(x, answerYes(), failure("the question for the reminder still chosen"));
        XVERIFY(x, waitRows(kLstTX, 1), failure("that reminder gone"));

        // Favourites: chosen, then empty space and Shift; a delete; a second delete asks nothing.
        click(kOptFavourites);
        XVERIFY(x, waitRows(kLstSC, 3), failure("the favourites shown"));
        click(rowOf(kLstSC, 0));
        click(below(kLstSC));
        click(rowOf(kLstSC, 0), QStringLiteral("shift"));
        XVERIFY(x, firstCommand(below(kLstSC), QStringLiteral("FavouritesMenu")), failure("删除收藏"));
        XVERIFY(x, answerYes(), failure("the favourite's question"));
        XVERIFY(x, waitRows(kLstSC, 2), failure("one favourite gone"));
        XVERIFY(x, firstCommand(rowOf(kLstSC, 0), QStringLiteral("FavouritesMenu")), failure("删除收藏 again"));
        XVERIFY(x, noQuestion(), failure("a question with no favourite selected"));

        ::kill(static_cast<pid_t>(guide.processId()), SIGTERM);
        XVERIFY(x, guide.waitForFinished(20000), failure("the guide did not end"));
        const auto setting = [&](const char* section, const char* key) {
            return ReadSetting(QString::fromLatin1(section), QString::fromLatin1(key), QStringLiteral("<none>"),
                               dir.config());
        };
        // The reminder holds channel 1's line: the list showed the chosen channel, for today.
        QCOMPARE(setting("tx", "num"), QStringLiteral("1"));
        QCOMPARE(setting("tx", "0"), DateText(today) + QStringLiteral(",08:00 一台") +
                                         DayNames().at(CurrentTabFor(today) - 2) + QStringLiteral("节目,cctv-1,0"));
        QCOMPARE(setting("sc", "num"), QStringLiteral("2"));
        QCOMPARE(setting("sc", "0"), favB);
        QCOMPARE(setting("sc", "1"), favC);
        QCOMPARE(setting("system", "sc"), QStringLiteral("1"));
    }
};

QTEST_GUILESS_MAIN(TestListsXvfb)
#include "test_lists_xvfb.moc"
