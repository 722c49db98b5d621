// config.ini as a text editor may leave it (UTF-8, with or without a byte-order mark) or as the
// programs write it (code page 936), through a whole run: the guide in this process asks for an
// update, the built updater reads its keys and writes its own into the same file, the guide saves
// at exit, and the next start reads it all back. The program directory's name is not ASCII, so
// the week folder passes between the two programs through the file's encoding.

#include "window/frmMain.h"
#include "window/addresses.h"
#include "window/channel_pane.h"
#include "window/update_watch.h"
#include "support/httpserver.h"
#include "window/lifetime.h"
#include "window/listbox.h"
#include "common/settings.h"
#include "support/testkit.h"
#include "common/update_protocol.h"

#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>

using namespace update_protocol;

namespace {

const QString kWeek = QStringLiteral("2008-1-14");  // the Monday of FakeDesktop's 2008-01-15
const QString kArchivePath = QStringLiteral("/download/zizerozi.zip");
const QString kPad = QString(39, u' ');

enum class Enc { Utf8, Utf8Bom, Gbk };

QByteArray Encoded(Enc enc, const QString& text) {
    if (enc == Enc::Gbk)
        return cp936::Encode(text);
    return (enc == Enc::Utf8Bom ? QByteArrayLiteral("\xEF\xBB\xBF") : QByteArray()) + text.toUtf8();
}

QString Lines(const QStringList& lines) {
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// The week's archive, made with the zip tool from a folder named after the week.
QByteArray WeekArchive(const QString& scratch) {
    const QString week = scratch + u'/' + kWeek;
    if (!WriteGbk(week + QStringLiteral("/1.txt"), Lines({"08/01/15 星期二", "19:30 一台新闻"})))
        return {};
    QProcess zip;
    zip.setWorkingDirectory(scratch);
    zip.start(QStringLiteral("zip"), {QStringLiteral("-qr"), QStringLiteral("week.zip"), kWeek});
    if (!zip.waitForFinished(30000) || zip.exitCode() != 0)
        return {};
    return ReadBytes(scratch + QStringLiteral("/week.zip"));
}

}  // namespace

Q_DECLARE_METATYPE(Enc)

class TestConfigEncoding : public QObject {
    Q_OBJECT
private slots:
    void wholeRunKeepsTheEncoding_data() {
        QTest::addColumn<Enc>("given");
        QTest::addColumn<QString>("folder");  // the program directory's name
        QTest::addColumn<Enc>("enc");         // the file's encoding after the run
        QTest::newRow("UTF-8") << Enc::Utf8 << QStringLiteral("电视 节目") << Enc::Utf8;
        QTest::newRow("UTF-8 with a byte-order mark") << Enc::Utf8Bom << QStringLiteral("电视 节目") << Enc::Utf8Bom;
        QTest::newRow("code page 936") << Enc::Gbk << QStringLiteral("电视 节目") << Enc::Gbk;
        // A folder name that code page 936 cannot hold would reach the updater as "?".
        QTest::newRow("code page 936, folder name beyond it") << Enc::Gbk << QStringLiteral("텔레비전") << Enc::Utf8;
    }
    void wholeRunKeepsTheEncoding() {
        QFETCH(Enc, given);
        QFETCH(QString, folder);
        QFETCH(Enc, enc);
        QTemporaryDir root;
        const QString program = root.filePath(folder);
        QVERIFY(QDir().mkpath(program));
        const QString config = program + QStringLiteral("/config.ini");
        const QString bin = qEnvironmentVariable("TARVOSS_BIN");
        QVERIFY(QFile::copy(bin + QStringLiteral("/weekfetch.dll"), program + QStringLiteral("/weekfetch.dll")));
        QVERIFY(QFile::setPermissions(program + QStringLiteral("/weekfetch.dll"),
                                      QFile::permissions(bin + QStringLiteral("/weekfetch.dll"))));

        const QString channels =
            Lines({"; 频道表：手工编写", "[0]", "num=1", "0=央视与卫视", "[1]", "num=2", "0=0,湖南卫视", "1=0,一台"});
        const QString hunan = QStringLiteral("湖南卫视") + kPad + QStringLiteral(",0");
        const QString yitai = QStringLiteral("一台") + kPad + QStringLiteral(",1");
        const QString reminder = QStringLiteral("08/01/15,19:30 一台新闻,一台,1");
        {
            QFile f(config);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(Encoded(given, channels + Lines({"[sc]", "num=1", "0=" + hunan, "[system]", "sc=1"})));
        }
        HttpServer server;
        const QByteArray archive = WeekArchive(root.filePath(QStringLiteral("scratch")));
        QVERIFY(!archive.isEmpty());
        server.Serve(kArchivePath, HttpReply::Ok(archive));
        SetArchiveAddressForTests(server.Url(kArchivePath).toString());

        FakeDesktop desk;  // the updater is started for real
        NoteMainWindowUnloaded(false);
        {
            frmMain w(program);
            w.Form_Load();
            QCOMPARE(TVList(w)->Node(QStringLiteral("_0"))->text(0), QStringLiteral("央视与卫视"));
            QCOMPARE(TVList(w)->Node(QStringLiteral("_0_0"))->text(0), QStringLiteral("湖南卫视"));
            QCOMPARE(lstSC(w)->Items(), QStringList{hunan});
            QCOMPARE(w.Channels().CurrentChannelName(), QStringLiteral("湖南卫视"));
            // The updater found the week folder's name in the file and unpacked there.
            QTRY_VERIFY_WITH_TIMEOUT(!timDownLoad(w)->isActive(), 60000);
            QCOMPARE(w.PanelText(1), QStringLiteral("更新成功!"));
            QVERIFY(QFileInfo::exists(program + QStringLiteral("/kvet/2008-1-14/1.txt")));
            if (const qint64 pid = w.Updates().UpdaterProcess())
                QTRY_VERIFY_WITH_TIMEOUT(!desk.IsRunning(pid), 20000);
            lstSC(w)->AddItem(yitai);
            lstTX(w)->AddItem(reminder);
            w.Form_Unload();
        }

        // All of it in one encoding: the lines nobody wrote as they were (converted when the file
        // had to move to UTF-8), the rest as written.
        const QByteArray bytes = ReadBytes(config);
        QVERIFY2(bytes.startsWith(Encoded(enc, channels)), bytes.left(200).toHex().constData());
        const qsizetype bom = enc == Enc::Utf8Bom ? 3 : 0;
        const QString text = enc == Enc::Gbk ? cp936::Decode(bytes) : QString::fromUtf8(bytes.mid(bom));
        QVERIFY(!text.contains(QChar::ReplacementCharacter));
        QCOMPARE(Encoded(enc, text), bytes);
        for (const QString& line : {"0=" + hunan, "1=" + yitai, "0=" + reminder, QStringLiteral("downloading=0"),
                                    QStringLiteral("unzippath=") + program + QStringLiteral("/kvet/2008-1-14")})
            QVERIFY2(text.contains(QStringLiteral("\r\n") + line + QStringLiteral("\r\n")), qPrintable(line));

        // The next start reads back what the last one saved.
        {
            frmMain w(program);
            w.Form_Load();
            QCOMPARE(lstSC(w)->Items(), (QStringList{hunan, yitai}));
            QCOMPARE(lstTX(w)->Items(), QStringList{reminder});
            QCOMPARE(TVList(w)->Node(QStringLiteral("_0_1"))->text(0), QStringLiteral("一台"));
            w.Form_Unload();
        }
        SetArchiveAddressForTests(QString());
    }
};

QTEST_MAIN(TestConfigEncoding)
#include "test_config_encoding.moc"
