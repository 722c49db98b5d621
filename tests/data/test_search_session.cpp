// The window's search session: the channel plan follows config.ini and the week folder, and
// results someone still holds are never written over by the next search.

#include "data/search_session.h"
#include "support/programdir.h"

#include <QTest>

namespace {
const QString kWeek = QStringLiteral("2008-1-14");
const QString kPad = QString(39, u' ');

QStringList Records(const std::shared_ptr<const RecordList>& r) {
    return r->ToList();
}
}  // namespace

class TestSearchSession : public QObject {
    Q_OBJECT
private slots:
    void allAndFavourites() {
        ProgramDir dir;
        dir.WriteConfig({"[1]", "num=4", "0=0,cctv-1", "1=1", "2=0,cctv-2", "3=0,nofile"});
        dir.WriteListing(kWeek, "1.txt", {"08/01/14", "19:00 新闻一"});
        dir.WriteListing(kWeek, "2.txt", {"08/01/15", "19:00 新闻二"});
        SearchSession session;
        QCOMPARE(Records(session.SearchAll(dir.config(), dir.week(kWeek), "新闻")),
                 QStringList({"08/01/14,19:00 新闻一,cctv-1,0", "08/01/15,19:00 新闻二,cctv-2,2"}));
        // List order; the record names the channel by its index; an index that is no number is skipped.
        const QStringList favourites = {"cctv-2" + kPad + ",0", "cctv-1" + kPad + ",x", "cctv-1" + kPad + ",2"};
        QCOMPARE(Records(session.SearchFavourites(dir.config(), dir.week(kWeek), favourites, "新闻")),
                 QStringList({"08/01/15,19:00 新闻二,cctv-1,0", "08/01/14,19:00 新闻一,cctv-2,2"}));
        QCOMPARE(SearchTvList(dir.config(), dir.week(kWeek), "cctv-2", 5, "新闻"),
                 QStringLiteral("\r\n08/01/15,19:00 新闻二,,5"));
    }

    // A channel added to config.ini, or a file added to the week, is searched the next time.
    void planFollowsItsReadings() {
        ProgramDir dir;
        dir.WriteConfig({"[1]", "num=1", "0=0,cctv-1"});
        dir.WriteListing(kWeek, "1.txt", {"08/01/14", "19:00 新闻一"});
        SearchSession session;
        QCOMPARE(session.SearchAll(dir.config(), dir.week(kWeek), "新闻")->size(), 1);
        dir.WriteConfig({"[1]", "num=2", "0=0,cctv-1", "1=0,cctv-5"});
        QCOMPARE(session.SearchAll(dir.config(), dir.week(kWeek), "新闻")->size(), 1);  // no file for it yet
        dir.WriteListing(kWeek, "5.txt", {"08/01/16", "20:00 新闻五"});
        QCOMPARE(Records(session.SearchAll(dir.config(), dir.week(kWeek), "新闻")),
                 QStringList({"08/01/14,19:00 新闻一,cctv-1,0", "08/01/16,20:00 新闻五,cctv-5,1"}));
    }

    // Results still shown stay as they are; once let go, their memory takes the next results.
    void heldResultsStay() {
        ProgramDir dir;
        dir.WriteConfig({"[1]", "num=1", "0=0,cctv-1"});
        dir.WriteListing(kWeek, "1.txt", {"08/01/14", "19:00 新闻一", "20:00 体育"});
        SearchSession session;
        std::shared_ptr<const RecordList> first = session.SearchAll(dir.config(), dir.week(kWeek), "新闻");
        std::shared_ptr<const RecordList> second = session.SearchAll(dir.config(), dir.week(kWeek), "体育");
        QCOMPARE(Records(first), QStringList{"08/01/14,19:00 新闻一,cctv-1,0"});
        QCOMPARE(Records(second), QStringList{"08/01/14,20:00 体育,cctv-1,0"});
        const RecordList* memory = second.get();
        second.reset();
        const auto third = session.SearchFavourites(dir.config(), dir.week(kWeek), {"cctv-1" + kPad + ",0"}, "");
        QCOMPARE(third.get(), memory);
        QCOMPARE(Records(third), QStringList({"08/01/14,19:00 新闻一,cctv-1,0", "08/01/14,20:00 体育,cctv-1,0"}));
        QCOMPARE(Records(first), QStringList{"08/01/14,19:00 新闻一,cctv-1,0"});
    }
};

QTEST_GUILESS_MAIN(TestSearchSession)
#include "test_search_session.moc"
