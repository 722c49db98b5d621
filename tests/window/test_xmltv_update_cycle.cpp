// An update from an XMLTV address, for real: [system] source names a gzip guide on 127.0.0.1, the
// guide in this process asks, the built updater downloads, converts and swaps the week in, and the
// schedule shows it.

#include "window/frmMain.h"
#include "window/addresses.h"
#include "window/schedule_pane.h"
#include "window/update_watch.h"
#include "support/gzip.h"
#include "support/httpserver.h"
#include "window/lifetime.h"
#include "window/listbox.h"
#include "support/programdir.h"
#include "common/settings.h"
#include "support/testkit.h"
#include "common/update_protocol.h"

#include <QTest>
#include <QTimer>

using namespace update_protocol;

namespace {

const QString kWeek = QStringLiteral("2008-1-14");  // the Monday of FakeDesktop's 2008-01-15

}  // namespace

class TestXmltvUpdateCycle : public QObject {
    Q_OBJECT

    FakeDesktop* fake = nullptr;
    ProgramDir* dir = nullptr;
    frmMain* form = nullptr;
    HttpServer* server = nullptr;

    void AwaitOutcome() {
        QTRY_VERIFY_WITH_TIMEOUT(!timDownLoad(form)->isActive(), 60000);
        if (const qint64 pid = form->Updates().UpdaterProcess())
            QTRY_VERIFY_WITH_TIMEOUT(!fake->IsRunning(pid), 20000);
    }

private slots:
    void initTestCase() { qputenv("TZ", "Asia/Shanghai"); }  // the updater dates programmes on this clock
    void init() {
        fake = new FakeDesktop;
        dir = new ProgramDir;
        server = new HttpServer;
        NoteMainWindowUnloaded(false);
        // The built-in address answers nothing: only the source setting can fill the week.
        SetArchiveAddressForTests(server->Url("/download/zizerozi.zip").toString());
        QVERIFY(dir->InstallBuilt(QStringLiteral("weekfetch.dll")));
    }
    void cleanup() {
        delete form;
        form = nullptr;
        SetArchiveAddressForTests(QString());
        delete server;
        delete dir;
        delete fake;
    }

    void sourceGuideFillsTheWeek() {
        server->Serve("/epg/guide.xml.gz",
                      HttpReply::Ok(Gzip(ReadBytes(QStringLiteral(TESTS_SOURCE_DIR "/listings/fixtures/week.xml")))));
        const QString source = server->Url("/epg/guide.xml.gz").toString();
        // The tree's one channel is the guide's Arts/Culture, which the guide is started on.
        QVERIFY(dir->WriteConfig({QStringLiteral("[0]"), QStringLiteral("num=1"), QStringLiteral("0=XMLTV"),
                                  QStringLiteral("[1]"), QStringLiteral("num=1"), QStringLiteral("0=0,Arts_Culture"),
                                  QStringLiteral("[system]"), QStringLiteral("sc=0"),
                                  QStringLiteral("source= ") + source}));

        form = new frmMain(dir->path());
        form->Form_Load();
        QCOMPARE(form->PanelText(1), QStringLiteral("正在更新!"));
        AwaitOutcome();

        QCOMPARE(form->PanelText(1), QStringLiteral("更新成功!"));
        QCOMPARE(ReadSetting(kSection, kDownloadFile, QString(), dir->config()), source);
        QCOMPARE(server->Hits("/epg/guide.xml.gz"), 1);
        QCOMPARE(server->Hits("/download/zizerozi.zip"), 0);
        QCOMPARE(QDir(dir->week(kWeek)).entryList(QDir::Files),
                 (QStringList{QStringLiteral("Arts_Culture.txt"), QStringLiteral("新闻一台.txt")}));
        QVERIFY(!QFile::exists(dir->path() + QStringLiteral("/tmp.zip")));
        // Thursday of Arts/Culture, the start channel.
        form->Schedule().SelectTab(5);
        QCOMPARE(lstTV(form)->Items().mid(0, 3),
                 (QStringList{QStringLiteral("08/01/17 星期四"), QStringLiteral("08:00 Café & Snow ?"),
                              QStringLiteral("09:00 Tom & Jerry <Classic>")}));
    }

    // A guide with nothing for this week must not pass for an update: the week stays missing.
    void guideWithoutThisWeekFails() {
        server->Serve("/epg/old.xml",
                      HttpReply::Ok("<?xml version=\"1.0\"?>\n<tv><channel id=\"a\"><display-name>A</display-name>"
                                    "</channel><programme start=\"20070101080000 +0800\" channel=\"a\">"
                                    "<title>old</title></programme></tv>\n"));
        QVERIFY(dir->WriteConfig(
            {QStringLiteral("[system]"), QStringLiteral("source=") + server->Url("/epg/old.xml").toString()}));
        form = new frmMain(dir->path());
        form->Form_Load();
        AwaitOutcome();
        QCOMPARE(form->PanelText(1), QStringLiteral("更新失败!"));
        QVERIFY(!QFileInfo::exists(dir->week(kWeek)));
        QCOMPARE(QDir(dir->path() + QStringLiteral("/kvet"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // Only web addresses are fetched: a file address fails instead of reading the disk.
    void sourceThatIsNotAWebAddressFails() {
        QVERIFY(dir->WriteConfig({QStringLiteral("[system]"), QStringLiteral("source=file:///etc/passwd")}));
        form = new frmMain(dir->path());
        form->Form_Load();
        AwaitOutcome();
        QCOMPARE(form->PanelText(1), QStringLiteral("更新失败!"));
        QVERIFY(!QFileInfo::exists(dir->week(kWeek)));
    }
};

QTEST_MAIN(TestXmltvUpdateCycle)
#include "test_xmltv_update_cycle.moc"
