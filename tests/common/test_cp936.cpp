#include "common/cp936.h"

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
        QTest::newRow("lead byte before ASCII keeps the ASCII")
            << QByteArray("\xd0\x0d\x0a") << QStringLiteral("\uFFFD\r\n");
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

    // Where a character starts, against the decoder itself: a cut there decodes as the whole does.
    // Bytes drawn from what makes the steps hard: leads with gaps in their table row (0xA1..0xAF,
    // 0xD7, 0xF8..0xFE), 0x80, 0xFF, second bytes below 0x80 and long runs of bytes above it.
    void characterStarts() {
        const QByteArray pool(
            "\xa1\xa3\xa6\xa7\xaf\xd7\xfe\xf8\x80\xff\xd0\xc2\xce\xc5\xb0\xa1\x81\x40\x7e\x7f"
            "\x20\x30\x2f\x41");
        quint32 seed = 7;
        for (int round = 0; round < 4000; ++round) {
            QByteArray bytes;
            const int size = 1 + round % 48;
            for (int i = 0; i < size; ++i) {
                seed = seed * 1103515245u + 12345u;
                // Mostly high bytes, as a line of Chinese is.
                const int pick = int(seed >> 16) % (round % 3 ? 20 : int(pool.size()));
                bytes.append(pool.at(pick));
            }
            const QString whole = cp936::Decode(bytes);
            for (qsizetype at = 0; at <= bytes.size(); ++at) {
                const bool starts = cp936::Decode(bytes.left(at)) + cp936::Decode(bytes.mid(at)) == whole;
                if (cp936::StartsCharacterAt(bytes.constData(), bytes.size(), at) != starts)
                    QFAIL(qPrintable(QStringLiteral("at %1 of %2").arg(at).arg(QString::fromLatin1(bytes.toHex(' ')))));
            }
        }
    }

    void unencodableBecomesQuestionMark() { QCOMPARE(cp936::Encode(QStringLiteral("a😀b")), QByteArray("a?b")); }
};

QTEST_GUILESS_MAIN(TestCp936)
#include "test_cp936.moc"
