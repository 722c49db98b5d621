#include "cp936.h"

#include <QTest>

class TestCp936 : public QObject {
    Q_OBJECT
private slots:
    void decode_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QByteArray("19:30 abc") << "19:30 abc";
        QTest::newRow("chinese") << QByteArray("\xd0\xc7\xc6\xda\xd2\xbb") << QStringLiteral("星期一");
        QTest::newRow("trail byte in ASCII range") << QByteArray("\x81\x40") << QStringLiteral("\u4E02");
        QTest::newRow("lone lead byte at the end") << QByteArray("a\xd0") << QStringLiteral("a\uFFFD");
        QTest::newRow("lead byte before ASCII keeps the ASCII") << QByteArray("\xd0\x0d\x0a") << QStringLiteral("\uFFFD\r\n");
        QTest::newRow("0xFF") << QByteArray("\xff") << QStringLiteral("\uFFFD");
        QTest::newRow("NUL survives") << QByteArray("a\0b", 3) << QString::fromUtf16(u"a\0b", 3);
    }
    void decode() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(cp936::Decode(bytes), text);
    }

    void roundTrip() {
        const QString text = QStringLiteral("电视节目预告 08/01/15,19:30 新闻 ①€");
        QCOMPARE(cp936::Decode(cp936::Encode(text)), text);
    }

    void unencodableBecomesQuestionMark() {
        QCOMPARE(cp936::Encode(QStringLiteral("a😀b")), QByteArray("a?b"));
    }
};

QTEST_GUILESS_MAIN(TestCp936)
#include "test_cp936.moc"
