// tarvoss --help and --version from a terminal without a display: printed, exit 0, nothing made.

#include "support/programdir.h"

#include <QProcess>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void printsAndEnds_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");
        QTest::newRow("--version") << u"--version"_s << u"tarvoss 1.0\n"_s;
        QTest::newRow("-V") << u"-V"_s << u"tarvoss 1.0\n"_s;
        QTest::newRow("--help") << u"--help"_s << u"用法：tarvoss [--help | --version]"_s;
        QTest::newRow("-h") << u"-h"_s << u"--version  显示版本并退出"_s;
    }
    void printsAndEnds() {
        QFETCH(QString, option);
        QFETCH(QString, expected);
        // An installed guide (no config.ini beside it) with a fresh home, over ssh: no display.
        ProgramDir bin;
        QVERIFY2(bin.InstallBuilt(u"tarvoss"_s), "no guide to copy (TARVOSS_BIN)");
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
            env.remove(name);
        env.insert(u"HOME"_s, home.path());
        env.insert(u"XDG_DATA_HOME"_s, home.path() + u"/data"_s);
        env.insert(u"XDG_RUNTIME_DIR"_s, home.path());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(bin.path() + u"/tarvoss"_s, {option});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(out.contains(expected), qPrintable(out));
        QCOMPARE(p.readAllStandardError(), QByteArray());
        // Nothing was made: no data folder, no lock or socket, nothing beside the program.
        QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QCOMPARE(QDir(bin.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{u"tarvoss"_s});
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
