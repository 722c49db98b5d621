// The reason of a failed update as the guide words it: only for the request it belongs to.

#include "data/update_hint.h"
#include "common/update_reason.h"
#include "support/programdir.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// Checks the failure reason in both directions: a FetchFailure turned into its short code and
// parsed back, and the Chinese wording that a config.ini holding such a code leads to. The second
// test is driven by data rows, each written as the [system] section in a fresh program folder,
// then read by the hint for an empty schedule and by the tooltip.
Q_DECLARE_METATYPE(FetchFailure)

class TestUpdateHint : public QObject {
    Q_OBJECT

private slots:
    // Each reason survives its round trip through config.ini's short form.
    void reasonCodesRoundTrip() {
        // Walks the enum by number, so a reason is covered only if its value lies between
        // BadAddress and Cancelled.
        for (int r = int(FetchReason::BadAddress); r <= int(FetchReason::Cancelled); ++r) {
            FetchFailure f = FetchFailure::Of(FetchReason(r));
            f.status = f.reason == FetchReason::HttpStatus ? 503 : 0;
            if (f.reason == FetchReason::XmlError) {
                f.line = 12;
                f.column = 7;
            }
            // The newline in the detail feeds the check below that the code stays on one line; the
            // detail itself is not compared after parsing.
            if (f.reason == FetchReason::NetworkError)
                f.detail = u"Too many redirects\nagain"_s;
            const FetchFailure back = ParseReasonCode(ReasonCode(f));
            QCOMPARE(back.reason, f.reason);
            QCOMPARE(back.status, f.status);
            QCOMPARE(back.line, f.line);
            QCOMPARE(back.column, f.column);
            QVERIFY(!ReasonCode(f).contains(u'\n'));
            QVERIFY(!ReasonText(f).isEmpty());
        }
        QCOMPARE(ReasonText(ParseReasonCode(u"xml 12:7"_s)), u"XMLTV 节目单格式错误（第 12 行第 7 列）"_s);
        // A code the parser does not know falls back to NetworkError instead of being refused.
        QCOMPARE(ParseReasonCode(u"something new"_s).reason, FetchReason::NetworkError);
    }

    void hintAndTooltip_data() {
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<bool>("weekThere");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("tooltip");
        const QString where = u"在“设置”中填写节目表地址（Ctrl+,）"_s;
        QTest::newRow("no week, refused")
            << QStringList{u"updateid=a"_s, u"updateresult=a,fail"_s, u"updatereason=a,refused"_s} << false
            << u"本周的节目表还没有下载。\n上次更新失败：服务器拒绝连接：该地址上没有运行网页服务\n"_s + where
            << u"更新失败：服务器拒绝连接：该地址上没有运行网页服务"_s;
        // A reason left by an earlier request says nothing about this one.
        QTest::newRow("reason of another request")
            << QStringList{u"updateid=b"_s, u"updateresult=b,fail"_s, u"updatereason=a,refused"_s} << false
            << u"本周的节目表还没有下载。\n"_s + where << u"更新失败：更新程序没有说明原因"_s;
        // With the week present the hint's first line speaks of this channel and day instead of a
        // missing week, and the tooltip keeps its general wording although the result is ok.
        QTest::newRow("succeeded") << QStringList{u"updateid=a"_s, u"updateresult=a,ok"_s, u"updatereason="_s} << true
                                   << u"这一天没有这个频道的节目。\n"_s + where << u"更新失败：更新程序没有说明原因"_s;
        QTest::newRow("never updated") << QStringList{} << false << u"本周的节目表还没有下载。\n"_s + where
                                       << u"更新失败：更新程序没有说明原因"_s;
    }
    void hintAndTooltip() {
        QFETCH(QStringList, system);
        QFETCH(bool, weekThere);
        QFETCH(QString, hint);
        QFETCH(QString, tooltip);
        ProgramDir dir;
        QVERIFY(dir.WriteConfig(QStringList{u"[system]"_s} + system));
        QCOMPARE(EmptyScheduleHint(dir.config(), weekThere), hint);
        QCOMPARE(UpdateFailureTooltip(dir.config()), tooltip);
    }
};

QTEST_GUILESS_MAIN(TestUpdateHint)
#include "test_update_hint.moc"
