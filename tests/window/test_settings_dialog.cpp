// The settings window driven as a person would, with the keyboard alone: a guide address pasted,
// tested, two of its channels picked and added, refresh, autostart and reminders set.

#include "window/settings_dialog.h"
#include "common/settings.h"
#include "support/httpserver.h"
#include "support/programdir.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QInputMethodEvent>
#include <QSpinBox>
#include <QTimeEdit>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

const QDate kMonday(2008, 1, 14);

const QByteArray kGuide =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
    "<channel id=\"c1\"><display-name>中央一台</display-name></channel>\n"
    "<channel id=\"c2\"><display-name>凤凰卫视</display-name></channel>\n"
    "<channel id=\"c3\"><display-name>东方卫视</display-name></channel>\n"
    "<channel id=\"c4\"><display-name>CGTN</display-name></channel>\n"
    "<programme start=\"20080114120000 +0000\" channel=\"c1\"><title>新闻</title></programme>\n"
    "<programme start=\"20080115120000 +0000\" channel=\"c2\"><title>天气</title></programme>\n"
    "<programme start=\"20080115130000 +0000\" channel=\"c4\"><title>World</title></programme>\n"
    "</tv>\n";

QWidget* Focused() {
    return QApplication::focusWidget();
}

void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(Focused(), key, mods);
}

// Latin letters and digits as key presses; Chinese as an input method commits it.
void Type(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(Focused(), char(c.unicode()));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(Focused(), &commit);
        }
    }
}

}  // namespace

class TestSettingsDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramDir> dir;
    std::unique_ptr<QTemporaryDir> config;
    std::unique_ptr<SettingsDialog> dlg;

    void Open() {
        dlg = std::make_unique<SettingsDialog>(dir->config(), u"/opt/tarvoss/bin/tarvoss"_s);
        dlg->ProbeOptions.monday = kMonday;
        dlg->ProbeOptions.limits.transferTimeoutMs = 20000;
        dlg->AutostartEntry = config->path() + u"/autostart/net.vindla.tarvoss.desktop"_s;
        dlg->show();
        QApplication::setActiveWindow(dlg.get());
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
    }
    template <typename W>
    W* Find(const char* name) const {
        return dlg->findChild<W*>(QLatin1String(name));
    }
    QString System(const QString& key) const { return ReadSetting(u"system"_s, key, u"<none>"_s, dir->config()); }

private slots:
    void init() {
        dir = std::make_unique<ProgramDir>();
        config = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->WriteConfig({u"[0]"_s, u"num=2"_s, u"0=央视"_s, u"1=卫视"_s, u"[1]"_s, u"num=1"_s,
                                  u"0=0,中央一台"_s, u"[system]"_s, u"sc=0"_s}));
    }
    void cleanup() {
        dlg.reset();
        config.reset();
        dir.reset();
    }

    void wholeWayByKeyboard() {
        HttpServer server;
        server.Serve(u"/epg/guide.xml"_s, HttpReply::Ok(kGuide, "application/xml"));
        Open();
        QCOMPARE(dlg->windowTitle(), u"设置"_s);
        QSignalSpy channelsChanged(dlg.get(), &SettingsDialog::channelsChanged);

        // The address box has the focus; Return tests it (and does not close the window).
        QCOMPARE(Focused(), Find<QLineEdit>("txtSource"));
        Type(server.Url(u"/epg/guide.xml"_s).toString());
        Key(Qt::Key_Return);
        QVERIFY(dlg->isVisible());
        auto* result = Find<QLabel>("lblTestResult");
        QTRY_VERIFY_WITH_TIMEOUT(result->text().startsWith(u"测试成功"_s), 10000);
        QVERIFY2(result->text().contains(u"XMLTV"_s) && result->text().contains(u"4 个频道"_s) &&
                     result->text().contains(u"3 个节目"_s) && result->text().contains(u"周一、周二"_s),
                 qPrintable(result->text()));

        // The guide's channels; the one the tree has is shown but cannot be picked.
        auto* list = Find<QListWidget>("lstGuideChannels");
        QCOMPARE(list->count(), 4);
        QVERIFY(list->item(0)->text().contains(u"已在频道列表中"_s));
        QVERIFY(!(list->item(0)->flags() & Qt::ItemIsEnabled));

        // Filter to 凤凰卫视 and tick it; clear the filter and tick the last one, CGTN.
        Key(Qt::Key_F, Qt::AltModifier);
        QCOMPARE(Focused(), Find<QLineEdit>("txtFilter"));
        Type(u"凤凰"_s);
        QCOMPARE(list->item(2)->isHidden(), true);
        Key(Qt::Key_L, Qt::AltModifier);
        QCOMPARE(Focused(), list);
        Key(Qt::Key_Home);
        Key(Qt::Key_Space);
        QCOMPARE(list->item(1)->checkState(), Qt::Checked);
        Key(Qt::Key_F, Qt::AltModifier);
        Key(Qt::Key_A, Qt::ControlModifier);
        Key(Qt::Key_Backspace);
        QCOMPARE(list->item(2)->isHidden(), false);
        Key(Qt::Key_L, Qt::AltModifier);
        Key(Qt::Key_End);
        Key(Qt::Key_Space);
        QCOMPARE(list->item(3)->checkState(), Qt::Checked);
        QCOMPARE(list->item(2)->checkState(), Qt::Unchecked);

        // Group: a new one, typed.
        Key(Qt::Key_G, Qt::AltModifier);
        Key(Qt::Key_A, Qt::ControlModifier);
        Type(u"网络"_s);

        // Refresh daily at 18:30.
        Key(Qt::Key_R, Qt::AltModifier);
        QCOMPARE(Focused(), Find<QComboBox>("cboRefresh"));
        Key(Qt::Key_Down);  // from the default (new week) to daily
        QVERIFY(Find<QTimeEdit>("tmeRefresh")->isEnabled());
        QVERIFY(!Find<QSpinBox>("spnRefreshHours")->isEnabled());
        Key(Qt::Key_M, Qt::AltModifier);
        Type(u"1830"_s);
        QCOMPARE(Find<QTimeEdit>("tmeRefresh")->time(), QTime(18, 30));

        // Start with the desktop; remind 10 minutes early by pop-up only.
        Key(Qt::Key_A, Qt::AltModifier);
        QTRY_VERIFY(Find<QCheckBox>("chkAutostart")->isChecked());  // a mnemonic clicks as if pressed
        Key(Qt::Key_K, Qt::AltModifier);
        Key(Qt::Key_Down);
        Key(Qt::Key_B, Qt::AltModifier);
        Key(Qt::Key_A, Qt::ControlModifier);
        Type(u"10"_s);
        Key(Qt::Key_Return);  // OK, the default button

        QTRY_VERIFY(!dlg->isVisible());
        QCOMPARE(dlg->result(), int(QDialog::Accepted));
        QCOMPARE(channelsChanged.size(), 1);
        QCOMPARE(System(u"source"_s), server.Url(u"/epg/guide.xml"_s).toString());
        QCOMPARE(System(u"refresh"_s), u"2"_s);
        QCOMPARE(System(u"refreshtime"_s), u"18:30"_s);
        QCOMPARE(System(u"remindlead"_s), u"10"_s);
        QCOMPARE(System(u"remindkind"_s), u"1"_s);
        QCOMPARE(System(u"sc"_s), u"0"_s);
        QCOMPARE(ReadSetting(u"0"_s, u"2"_s, QString(), dir->config()), u"网络"_s);
        QCOMPARE(ReadSetting(u"1"_s, u"num"_s, QString(), dir->config()), u"3"_s);
        QCOMPARE(ReadSetting(u"1"_s, u"1"_s, QString(), dir->config()), u"2,凤凰卫视"_s);
        QCOMPARE(ReadSetting(u"1"_s, u"2"_s, QString(), dir->config()), u"2,CGTN"_s);
        QFile entry(dlg->AutostartEntry);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(entry.readAll().contains("Exec=\"/opt/tarvoss/bin/tarvoss\"\n"));

        // Opened again, it reads config.ini afresh: what another program wrote meanwhile shows.
        QVERIFY(WriteSettings(dir->config(), {{u"system"_s, u"source"_s, u"http://example.net/w.zip"_s},
                                              {u"system"_s, u"updateid"_s, u"9"_s},
                                              {u"system"_s, u"updateresult"_s, u"9,fail"_s},
                                              {u"system"_s, u"updatereason"_s, u"9,http 404"_s}}));
        dlg->show();
        QApplication::setActiveWindow(dlg.get());
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        QCOMPARE(Find<QLineEdit>("txtSource")->text(), u"http://example.net/w.zip"_s);
        QVERIFY(Find<QLabel>("lblLastUpdate")->text().contains(u"HTTP 404"_s));
        QCOMPARE(Find<QComboBox>("cboRefresh")->currentIndex(), 2);
        QVERIFY(Find<QCheckBox>("chkAutostart")->isChecked());
        // Unticked and OK: the autostart entry goes.
        Key(Qt::Key_A, Qt::AltModifier);
        QTRY_VERIFY(!Find<QCheckBox>("chkAutostart")->isChecked());
        Find<QPushButton>("cmdOK")->setFocus();
        Key(Qt::Key_Space);
        QTRY_VERIFY(!dlg->isVisible());
        QVERIFY(!QFileInfo::exists(dlg->AutostartEntry));
        QCOMPARE(channelsChanged.size(), 1);
    }

    // The reason of a failed test is said in the window; a test that hangs is stopped with the
    // keyboard; the window never waits for the fetch.
    void failedAndStoppedTests() {
        HttpServer server;
        server.Serve(u"/stall"_s, HttpReply::Stalled(kGuide, 10));
        Open();
        auto* result = Find<QLabel>("lblTestResult");
        Type(server.Url(u"/missing.xml"_s).toString());
        Key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(result->text().startsWith(u"测试失败"_s), 10000);
        QVERIFY2(result->text().contains(u"HTTP 404"_s), qPrintable(result->text()));

        Find<QLineEdit>("txtSource")->setFocus();
        Key(Qt::Key_A, Qt::ControlModifier);
        Type(server.Url(u"/stall"_s).toString());
        Key(Qt::Key_Return);
        QVERIFY(result->text().startsWith(u"正在测试"_s));
        QCOMPARE(Focused(), Find<QPushButton>("cmdCancelTest"));
        QTest::qWait(200);  // the window goes on while the fetch waits
        QVERIFY(result->text().startsWith(u"正在测试"_s));
        Key(Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(result->text(), u"测试已停止。"_s, 3000);
        QVERIFY(Find<QPushButton>("cmdTest")->isEnabled());

        // An address the updater would not fetch is not taken.
        Find<QLineEdit>("txtSource")->setFocus();
        Key(Qt::Key_A, Qt::ControlModifier);
        Type(u"ftp://example.net/w.zip"_s);
        Find<QPushButton>("cmdOK")->setFocus();
        Key(Qt::Key_Space);
        QVERIFY(dlg->isVisible());
        QVERIFY(Find<QLabel>("lblError")->isVisible());
        QCOMPARE(System(u"source"_s), u"<none>"_s);
        // Escape leaves it unchanged.
        Key(Qt::Key_Escape);
        QVERIFY(!dlg->isVisible());
        QCOMPARE(System(u"source"_s), u"<none>"_s);
    }

    // OK with nothing changed leaves config.ini as it was, byte for byte.
    void okWithoutChangesWritesNothing() {
        const QByteArray before = ReadBytes(dir->config());
        Open();
        Key(Qt::Key_Return);
        QTRY_VERIFY(!dlg->isVisible());
        QCOMPARE(ReadBytes(dir->config()), before);
        QVERIFY(!QFileInfo::exists(dlg->AutostartEntry));
    }

    // Every control a person can reach has a Chinese name for assistive technology, and Tab
    // reaches every one of them.
    void everyControlIsNamedAndReachable() {
        Open();
        QSet<QWidget*> controls;
        for (QWidget* w : dlg->findChildren<QWidget*>()) {
            if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(dlg.get()))
                continue;
            if (qobject_cast<QComboBox*>(w->parentWidget()) || qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
                continue;  // the edit inside a combo or spin box speaks for it
            QVERIFY2(w->accessibleName().contains(QRegularExpression(u"\\p{Han}"_s)),
                     qPrintable(w->objectName() + u" has no Chinese accessible name"_s));
            if (w->isEnabled())
                controls.insert(w);
        }
        QVERIFY(controls.size() >= 11);
        QSet<QWidget*> reached;
        Find<QLineEdit>("txtSource")->setFocus();
        for (int i = 0; i < 40; ++i) {
            reached.insert(Focused());
            Key(Qt::Key_Tab);
        }
        for (QWidget* w : controls)
            QVERIFY2(reached.contains(w), qPrintable(w->objectName() + u" is not reached by Tab"_s));
    }
};

QTEST_MAIN(TestSettingsDialog)
#include "test_settings_dialog.moc"
