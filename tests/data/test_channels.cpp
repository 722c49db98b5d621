/*
 * Checks how group names and channel entries become a flat list of tree nodes, and how favourite
 * records are taken apart. Each tree case flattens its nodes to strings, so one list comparison
 * covers parent, key, text, tag and order together.
 */
#include "data/channels.h"

#include <QTest>

class TestChannels : public QObject {
    Q_OBJECT
private slots:
    // Which nodes a tree gets from odd channel entries, as "parent>key text tag".
    void treeNodes_data() {
        QTest::addColumn<QStringList>("channels");
        QTest::addColumn<QStringList>("nodes");  // the channel nodes only; groups "g0", "g1" come first
        QTest::newRow("plain") << QStringList{"0,a", "1,b"} << QStringList{"_0>_0_0 a 0", "_1>_1_1 b 1"};
        // An entry's tag is its index in the input, not a count of the placed ones. "1,f" is the
        // sixth entry, so it gets key _1_5 and tag 5 although the five before it are dropped. "00"
        // and " 1" show that the parent is matched as text, not as a number.
        QTest::newRow("unplaceable entries keep the others' tags")
            << QStringList{"", "x", "2,c", "00,d", " 1,e", "1,f"} << QStringList{"_1>_1_5 f 5"};
        QTest::newRow("empty name") << QStringList{"0,"} << QStringList{"_0>_0_0  0"};
        // A field 0 that is another channel's key hangs the entry under that channel's node.
        QTest::newRow("under a channel node")
            << QStringList{"1,a", "1_0,b"} << QStringList{"_1>_1_0 a 0", "_1_0>_1_0_1 b 1"};
        // Parents must come first: when "1_1,b" is handled, the node _1_1 does not exist yet, so
        // the entry is dropped.
        QTest::newRow("parent after the child") << QStringList{"1_1,b", "1,a"} << QStringList{"_1>_1_1 a 1"};
    }
    void treeNodes() {
        QFETCH(QStringList, channels);
        QFETCH(QStringList, nodes);
        const QList<ChannelNode> all = ChannelTreeNodes({"g0", "g1"}, channels);
        QVERIFY(all.size() >= 2);
        QCOMPARE(all[0].key, "_0");
        QCOMPARE(all[0].tag, -1);
        QCOMPARE(all[1].key, "_1");
        // The second group has tag 0, as the first channel does, so a tag alone does not tell a
        // group from a channel.
        QCOMPARE(all[1].tag, 0);
        QStringList got;
        for (qsizetype i = 2; i < all.size(); ++i)
            got << all[i].parentKey + ">" + all[i].key + " " + all[i].text + " " + QString::number(all[i].tag);
        QCOMPARE(got, nodes);
    }

    void parseFavourite() {
        QVERIFY(!ParseFavourite(""));
        QVERIFY(!ParseFavourite("no comma"));
        const auto f = ParseFavourite("cctv-5" + QString(39, u' ') + ",7");
        QVERIFY(f);
        QCOMPARE(f->name, "cctv-5" + QString(39, u' '));
        QCOMPARE(f->index, 7);
        QCOMPARE(ParseFavourite("a,-1,more")->index, -1);
        // A bad number does not reject the record: the result still exists, and just its index is
        // empty.
        QCOMPARE(ParseFavourite("a,x")->index, std::nullopt);
        QCOMPARE(ParseFavourite("a,40000")->index, std::nullopt);  // beyond 16 bits
        // The tab is not a space, so trimming stops there and the tab stays.
        QCOMPARE(TrimSpaces("  a b \t "), QStringLiteral("a b \t"));
    }
};

QTEST_MAIN(TestChannels)
#include "test_channels.moc"
