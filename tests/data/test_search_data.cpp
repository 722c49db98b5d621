#include "data/search.h"

#include <QTest>

class TestSearchData : public QObject {
    Q_OBJECT
private slots:
    // The channel name is read from the settings file: once per channel with matches, never
    // for a channel without, however many lines match.
    void nameAskedOncePerChannel_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("matches");
        QTest::addColumn<int>("asked");
        QTest::newRow("every line") << "" << 1000 << 1;
        QTest::newRow("no line") << "体育" << 0 << 0;
    }
    void nameAskedOncePerChannel() {
        QFETCH(QString, text);
        QFETCH(int, matches);
        QFETCH(int, asked);
        QStringList lines = {"08/01/14"};
        for (int i = 0; i < 1000; ++i)
            lines << QStringLiteral("19:00 新闻 %1").arg(i);
        int calls = 0;
        QStringList out = {"kept"};
        SearchLines(
            lines, text, -1, [&calls] { return QString::number(++calls); }, out);
        QCOMPARE(calls, asked);
        QCOMPARE(out.size(), 1 + matches);
        QCOMPARE(out.first(), "kept");
        if (matches)
            QCOMPARE(out.last(), "08/01/14,19:00 新闻 999,1,-1");
    }

    void resultText() {
        QCOMPARE(ResultText(QStringList{}), QString());
        QCOMPARE(ResultText({"a", "b"}), QStringLiteral("\r\na\r\nb"));
    }
};

QTEST_MAIN(TestSearchData)
#include "test_search_data.moc"
