/*
 * Drives the programme search of the main window through its real widgets, against listing files
 * written to a temporary program directory. A Guide writes the config and the week's listings,
 * then loads and shows the window; its Search types a text, clicks the button and returns the rows
 * of the result list. A result is a record "date,line,channel name,channel index", and the tests
 * compare whole records, so order, trimming and dates are all checked. SearchTvList is also called
 * directly for one channel. Each test builds its own Guide, so no results carry over from one to
 * the next.
 */
#include "window/frmMain.h"
#include "window/search_pane.h"
#include "window/frmTS.h"
#include "window/listbox.h"
#include "support/testkit.h"
#include "common/week.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// Listings go into this week's folder. With a week other than the clock's, the window would look
// in another folder and find none of them.
const QString kWeek = WeekStartFor(QDate(2008, 1, 15));  // the fake clock's week
// Trailing blanks for the name field of a favourite: "cctv-5" becomes 45 characters, which the
// search must still match to its listing file.
const QString kPad = QString(39, u' ');

// A guide over its own program directory; the desktop outlives the window.
struct Guide {
    // Members are destroyed in reverse order: the window first, then its directory, then the
    // desktop.
    FakeDesktop desk;
    ProgramDir dir;
    std::unique_ptr<frmMain> w;

    Guide(const QStringList& config, const QHash<QString, QStringList>& listings) {
        desk.realPrograms = false;
        dir.WriteConfig(config);
        // Made even when there are no listings, so an empty folder and a missing one stay separate
        // cases; noWeekFolder deletes it afterwards.
        QDir().mkpath(dir.week(kWeek));
        for (auto it = listings.cbegin(); it != listings.cend(); ++it)
            dir.WriteListing(kWeek, it.key(), it.value());
        // The config and listings are on disk by now, because Form_Load works from what the
        // directory holds.
        w = std::make_unique<frmMain>(dir.path());
        w->Form_Load();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    // The rows are read as soon as click() returns, so this relies on the search filling the list
    // within the click.
    QStringList Search(const QString& text) const {
        txtSL(w)->setText(text);
        cmdSL(w)->click();
        return lstSL(w)->Items();
    }
    // opt chooses what is searched, all channels or the favourites; opt1 is a separate pair that
    // chooses which list is visible.
    void Favourites() const { opt(w, 1)->click(); }
};

}  // namespace

class TestSearch : public QObject {
    Q_OBJECT
private slots:
    // One channel, index 3 named cctv-1, its file "1.txt": the records of a search.
    void records_data() {
        QTest::addColumn<QStringList>("listing");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("records");
        const QStringList week = {"星期一",     "08/01/14 星期一", "07:00 早间新闻", "19:00 晚间新闻",
                                  "20:00 电影", "星期二",          "08/01/15",       "19:00 新闻 联播"};
        QTest::newRow("dated by the last date line")
            << week << "新闻"
            << QStringList{"08/01/14,07:00 早间新闻,cctv-1,3", "08/01/14,19:00 晚间新闻,cctv-1,3",
                           "08/01/15,19:00 新闻 联播,cctv-1,3"};
        QTest::newRow("one match") << week << "晚间" << QStringList{"08/01/14,19:00 晚间新闻,cctv-1,3"};
        QTest::newRow("no match") << week << "体育" << QStringList{};
        QTest::newRow("case counts") << QStringList{"08/01/14", "10:00 NBA"} << "nba" << QStringList{};
        // An empty text matches every line, which exposes the filtering: "星期一" comes before any
        // date and gets an empty date field, "   " is dropped, and "\t" stays because only spaces
        // are trimmed.
        QTest::newRow("empty text: every line but blanks and date lines")
            << QStringList{"星期一", "   ", "", "08/01/14", "  19:00 晚间新闻  ", "\t", "其他"} << ""
            << QStringList{",星期一,cctv-1,3", "08/01/14,19:00 晚间新闻,cctv-1,3", "08/01/14,\t,cctv-1,3",
                           "08/01/14,其他,cctv-1,3"};
        // Lines are trimmed before matching but the text is not. "  新闻  " becomes "新闻", so neither
        // " 新闻" nor "新闻 " finds it, while "20:00 新闻 联播" has a space on both sides and matches
        // both.
        const QStringList spaced = {"08/01/14", "19:00 晚间新闻", "19:30 新闻", "20:00 新闻 联播", "  新闻  "};
        QTest::newRow("leading space kept")
            << spaced << " 新闻" << QStringList{"08/01/14,19:30 新闻,cctv-1,3", "08/01/14,20:00 新闻 联播,cctv-1,3"};
        QTest::newRow("trailing space kept") << spaced << "新闻 " << QStringList{"08/01/14,20:00 新闻 联播,cctv-1,3"};
        QTest::newRow("match before any date line")
            << QStringList{"06:00 晨间新闻", "08/01/14", "19:00 晚间新闻"} << "新闻"
            << QStringList{",06:00 晨间新闻,cctv-1,3", "08/01/14,19:00 晚间新闻,cctv-1,3"};
        QTest::newRow("date lines are never results") << QStringList{"  08/01/14 新闻日", "19:00 新闻", "ab/"} << "新闻"
                                                      << QStringList{"08/01/14,19:00 新闻,cctv-1,3"};
        // Digits are not needed for a date line: "ab/" counts as one, and all three of its
        // characters become the date.
        QTest::newRow("short date line") << QStringList{"ab/", "x新闻"} << "新闻" << QStringList{"ab/,x新闻,cctv-1,3"};
        // 挛's two bytes are the second half of 新 and the first of 闻: no 挛 there, one after.
        QTest::newRow("the text's bytes across two characters")
            << QStringList{"08/01/14", "19:00 新闻", "20:00 新闻挛"} << "挛"
            << QStringList{"08/01/14,20:00 新闻挛,cctv-1,3"};
    }
    void records() {
        QFETCH(QStringList, listing);
        QFETCH(QString, text);
        QFETCH(QStringList, records);
        // Only index 3 has an entry, so indexes 0 to 2 add nothing and the 3 ending each record
        // must be the channel's index, not a running count.
        Guide g({"[1]", "num=4", "3=0,cctv-1"}, {{"1.txt", listing}});
        // SearchTvList puts a line break before each record, the first included, and returns an
        // empty string when nothing matches.
        const QString expected = records.isEmpty() ? QString() : "\r\n" + records.join("\r\n");
        QCOMPARE(g.w->Search().SearchTvList("cctv-1", 3, text), expected);
        QCOMPARE(g.w->Search().SearchTvList("  cctv-1  ", 3, text), expected);  // the name is trimmed
        QCOMPARE(g.Search(text), records);                                      // the button gives the same records
    }

    // A line of a hundred thousand characters: the row draws its start, the record stays whole.
    void longLine() {
        const QString line = "19:00 " + QString(100000, u'剧');
        Guide g({"[1]", "num=1", "0=0,cctv-1"}, {{"1.txt", {"08/01/14", line, "20:00 剧"}}});
        opt1(g.w, 1)->click();
        const QString record = "08/01/14," + line + ",cctv-1,0";
        QCOMPARE(g.Search("剧"), QStringList({record, "08/01/14,20:00 剧,cctv-1,0"}));
        const QAbstractItemModel* model = lstSL(g.w)->model();
        // The model cuts only the text it hands out for drawing; Items() above and Text() below
        // still give all 100,000 characters and the fields after them.
        QCOMPARE(model->data(model->index(0, 0)).toString(), record.left(ListBox::kMaxDrawnChars));
        QCOMPARE(model->data(model->index(1, 0)).toString(), "08/01/14,20:00 剧,cctv-1,0");
        lstSL(g.w)->SetListIndex(0);
        QCOMPARE(lstSL(g.w)->Text(), record);
    }

    void channelsAndFavourites() {
        // Channel 2 has no name field, channel 4 no file: both add nothing, the rest are searched.
        Guide g({"[1]", "num=6", "0=0,cctv-1", "1=0,cctv-2", "2=1", "3=0,cctv-5", "4=0,nofile", "5=0,cctv-6", "[sc]",
                 "num=4", "0=cctv-5" + kPad + ",3", "1=broken", "2=cctv-1" + kPad + ",5", "3=cctv-2" + kPad + ",x"},
                {{"1.txt", {"08/01/14", "19:00 新闻一"}},
                 {"2.txt", {"08/01/15", "19:00 新闻二"}},
                 {"5.txt", {"08/01/16", "19:00 新闻五", "20:00 新闻五晚"}},
                 {"6.txt", {"19:00 电影"}}});
        // A row left from earlier must be gone after the search, which replaces the list instead
        // of adding to it.
        lstSL(g.w)->AddItem("from before");
        QCOMPARE(g.Search("新闻"), QStringList({"08/01/14,19:00 新闻一,cctv-1,0", "08/01/15,19:00 新闻二,cctv-2,1",
                                                "08/01/16,19:00 新闻五,cctv-5,3", "08/01/16,20:00 新闻五晚,cctv-5,3"}));
        // Results land in the hidden list; the mode stays as it was.
        QVERIFY(!lstSL(g.w)->isVisible());
        QVERIFY(lstTX(g.w)->isVisible());
        QVERIFY(opt1(g.w, 0)->isChecked());

        // Favourites in list order; the name field is the favourite's, the record's name is
        // GetTvName of its index; an item without a number in field 1 is left out.
        g.Favourites();
        // Favourite 2 is "cctv-1" with index 5: its name picks 1.txt, hence 新闻一, but its index
        // names the record, hence "cctv-6,5".
        QCOMPARE(g.Search("新闻"), QStringList({"08/01/16,19:00 新闻五,cctv-5,3", "08/01/16,20:00 新闻五晚,cctv-5,3",
                                                "08/01/14,19:00 新闻一,cctv-6,5"}));
        QVERIFY(opt(g.w, 1)->isChecked());

        opt1(g.w, 1)->click();
        QVERIFY(lstSL(g.w)->isVisible());
        QVERIFY(!lstTX(g.w)->isVisible());
        QVERIFY(txtSL(g.w)->isVisible());
        opt1(g.w, 0)->click();
        QVERIFY(!lstSL(g.w)->isVisible());
        // Switching between the lists only hides and shows them; the three favourite results are
        // still there.
        QCOMPARE(lstSL(g.w)->ListCount(), 3);
    }

    void nothingToSearch_data() {
        QTest::addColumn<bool>("favourites");
        QTest::newRow("all mode, no channel entries") << false;
        QTest::newRow("favourites mode, no favourites") << true;
    }
    void nothingToSearch() {
        QFETCH(bool, favourites);
        // 1.txt exists but no entry leads to it. As the empty text would match its line, an empty
        // result proves that the file was not read.
        Guide g({}, {{"1.txt", {"19:00 新闻"}}});
        if (favourites)
            g.Favourites();
        lstSL(g.w)->AddItem("from before");
        QCOMPARE(g.Search(""), QStringList());
    }

    void noWeekFolder() {
        Guide g({"[1]", "num=1", "0=0,cctv-1"}, {});
        // Removed after the window has loaded, so the search itself meets the missing folder and
        // must return nothing.
        QDir(g.dir.week(kWeek)).removeRecursively();
        QCOMPARE(g.Search(""), QStringList());
        QCOMPARE(g.w->Search().SearchTvList("cctv-1", 0, ""), QString());
    }

    void addReminder() {
        Guide g({"[1]", "num=1", "0=0,cctv-1"}, {{"1.txt", {"08/01/14", "19:00 新闻一", "20:00 新闻二"}}});
        opt1(g.w, 1)->click();
        QCOMPARE(g.Search("新闻").size(), 2);
        ListBox* sl = lstSL(g.w);
        // Clicks the middle of a row. The place is worked out at each call, and the rows are laid
        // out because opt1 has made the list visible.
        const auto release = [sl](int row, Qt::MouseButton button) {
            QTest::mouseClick(sl->viewport(), button, {}, sl->visualRect(sl->model()->index(row, 0)).center());
        };
        // Nothing selected: no menu.
        release(0, Qt::RightButton);
        QVERIFY(g.desk.menusShown.isEmpty());

        release(1, Qt::LeftButton);  // selects the second result
        QVERIFY(g.desk.menusShown.isEmpty());
        // One answer for each menu in turn: 1 picks the first entry, 0 dismisses the menu.
        g.desk.menuChoices = {1, 0, 1};
        release(0, Qt::RightButton);  // over the first: acts on the selected one
        release(0, Qt::RightButton);  // dismissed
        release(0, Qt::RightButton);
        QCOMPARE(g.desk.menusShown, QList<QStringList>({{"加入提醒"}, {"加入提醒"}, {"加入提醒"}}));
        const QString picked = "08/01/14,20:00 新闻二,cctv-1,0";
        // Two of the three menus were accepted, so the record is there twice: duplicates are kept.
        // It is the second row's record, as a right click on the first does not move the
        // selection.
        QCOMPARE(lstTX(g.w)->Items(), QStringList({picked, picked}));
        QCOMPARE(sl->ListCount(), 2);
        QCOMPARE(sl->ListIndex(), 1);
    }

    void doubleClickShowsResult() {
        Guide g({"[1]", "num=1", "0=0,cctv-1"}, {{"1.txt", {"08/01/14", "19:00 新闻一"}}});
        opt1(g.w, 1)->click();
        g.Search("新闻");
        ListBox* sl = lstSL(g.w);
        QTest::mouseDClick(sl->viewport(), Qt::LeftButton, {}, sl->visualRect(sl->model()->index(0, 0)).center());
        QVERIFY(TSWindow());
        QCOMPARE(TSWindow()->Label2->text(), TSMessage("08/01/14,19:00 新闻一,cctv-1,0"));
        QCOMPARE(g.desk.beeps, 0);
        // Deleted while the guide still exists; g itself goes only at the end of the scope.
        delete TSWindow();
    }
};

QTEST_MAIN(TestSearch)
#include "test_search.moc"
