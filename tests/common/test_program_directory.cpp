/*
 * Builds small file trees in a temporary folder and checks which folder the program-directory
 * functions pick for an executable placed in them. The answers depend on the environment and the
 * disk, so init() points HOME into the tree and wipes it before every test and every data row. In
 * the data-driven tests a _data() function fills a table of layouts, given mostly as paths below
 * the root, and its namesake creates them and compares the answer. ProgramDirectory() is held to
 * deciding only, while PrepareProgramDirectory() may also create the user's folder and seed its
 * config.ini.
 */
#include "common/program_directory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Makes the parent folders first, since opening a file for writing does not create them. A failed
// QVERIFY returns from this helper only: the test is marked failed but runs on. The bytes are
// flushed when f is destroyed.
void Touch(const QString& path, const QByteArray& bytes = "[0]\r\nnum=0\r\n") {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The marker text keeps a missing file from passing for an empty one in a comparison.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
}  // namespace

// One object serves the whole run, so root, the environment and the umask outlive a single test
// function; only what init() resets starts afresh.
class TestProgramDir : public QObject {
    Q_OBJECT
    QTemporaryDir root;
    QString home() const { return root.path() + "/home"; }
    // The expected data folder only while XDG_DATA_HOME is unset, which is the state init()
    // leaves.
    QString xdg() const { return home() + "/.local/share/tarvoss"; }

private slots:
    // Removes the root folder itself as well; mkpath() brings it back as a parent of home(). Both
    // variables are reset because userFolderFollowsXdgDataHome() changes them, and its last values
    // would otherwise steer the tests after it.
    void init() {
        QDir(root.path()).removeRecursively();
        QDir().mkpath(home());
        qputenv("HOME", QFile::encodeName(home()));
        qunsetenv("XDG_DATA_HOME");
    }

    // Which folder is the program directory, for each layout of files around the executable.
    void chooses_data() {
        QTest::addColumn<QString>("exe");         // the executable's folder, under the root
        QTest::addColumn<QStringList>("files");   // files made under the root
        QTest::addColumn<bool>("expectUserDir");  // true: the XDG folder, false: the executable's
        const QString starter = "usr/share/tarvoss-starter/config.ini";
        QTest::newRow("portable with config.ini") << "portable" << QStringList{"portable/config.ini"} << false;
        QTest::newRow("portable, no config.ini yet") << "portable" << QStringList{} << false;
        // The name bin alone does not make an installation: there must also be a starter or an
        // updater under the same prefix.
        QTest::newRow("a bin folder of a build") << "build/bin" << QStringList{} << false;
        QTest::newRow("installed guide") << "usr/bin" << QStringList{starter} << true;
        // A config.ini beside the executable outranks the signs of an installation.
        QTest::newRow("installed guide with config.ini beside stays portable")
            << "usr/bin" << QStringList{starter, "usr/bin/config.ini"} << false;
        QTest::newRow("installed updater in libexec") << "usr/libexec/tarvoss" << QStringList{starter} << true;
        QTest::newRow("installed updater in lib") << "usr/lib/tarvoss" << QStringList{starter} << true;
        // The folder's own name is not enough either: its parent here is opt, not lib or libexec,
        // so the starter under usr/share is not taken as belonging to it.
        QTest::newRow("a tarvoss folder elsewhere") << "usr/opt/tarvoss" << QStringList{starter} << false;
        // Touch() creates config.ini as a folder holding x, so a bare existence check would be
        // fooled; only a regular file counts as a starter.
        QTest::newRow("starter is a folder") << "usr/bin" << QStringList{starter + "/x"} << false;
        QTest::newRow("starter of an earlier install")
            << "usr/bin" << QStringList{"usr/share/tarvoss/starter/config.ini"} << true;
        QTest::newRow("installed guide without its starter")
            << "usr/bin" << QStringList{"usr/libexec/tarvoss/weekfetch.dll"} << true;
        // The same installation seen from the other side: the updater recognises it by the guide
        // in usr/bin, so both programs settle on one data folder.
        QTest::newRow("installed updater without the starter")
            << "usr/libexec/tarvoss" << QStringList{"usr/bin/tarvoss"} << true;
        // Here the updater lies beside the executable as in a build, and that outweighs the one in
        // libexec.
        QTest::newRow("a build's bin folder beside an installed updater")
            << "usr/bin" << QStringList{"usr/bin/weekfetch.dll", "usr/libexec/tarvoss/weekfetch.dll"} << false;
    }
    void chooses() {
        QFETCH(QString, exe);
        QFETCH(QStringList, files);
        QFETCH(bool, expectUserDir);
        for (const QString& f : files)
            Touch(root.path() + '/' + f);
        const QString exeDir = root.path() + '/' + exe;
        // Several rows put no file in the executable's folder, so it has to be made here.
        QDir().mkpath(exeDir);
        QCOMPARE(ProgramDirectory(exeDir), expectUserDir ? xdg() : exeDir);
        QVERIFY(!QFileInfo::exists(xdg()));  // deciding creates nothing
    }

    // The user's own data folder, or none with the reason: never a system folder, never one
    // below the root folder for want of a home.
    void userFolderFollowsXdgDataHome_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("home");      // the HOME variable; "-" leaves it unset
        QTest::addColumn<QString>("expected");  // "~" stands for the test's home
        QTest::addColumn<QString>("problem");   // a part of the message, empty for none
        // A null QString leaves XDG_DATA_HOME unset, which an empty text would not do.
        QTest::newRow("unset") << QString() << "~"
                               << "~/.local/share/tarvoss"
                               << "";
        // The trailing slash must not turn into a double one in the result.
        QTest::newRow("absolute, the user's own") << "~/xdg/"
                                                  << "~"
                                                  << "~/xdg/tarvoss"
                                                  << "";
        // Ignored without a message, unlike the system folder in the next row.
        QTest::newRow("relative is ignored") << "data"
                                             << "~"
                                             << "~/.local/share/tarvoss"
                                             << "";
        QTest::newRow("a system folder is passed over") << "/usr/share"
                                                        << "~"
                                                        << "~/.local/share/tarvoss"
                                                        << "XDG_DATA_HOME=/usr/share is not a folder";
        // The expected text is filled in at run time from the passwd entry of whoever runs the
        // test.
        QTest::newRow("HOME unset: the system's record of the user") << QString() << "-"
                                                                     << "<passwd>"
                                                                     << "";
        QTest::newRow("HOME is the root folder") << QString() << "/"
                                                 << "<passwd>"
                                                 << "";
    }
    void userFolderFollowsXdgDataHome() {
        QFETCH(QString, value);
        QFETCH(QString, home);
        QFETCH(QString, expected);
        QFETCH(QString, problem);
        // The replacements work on the fetched copies. this->home() is spelled out because the
        // local variable home hides the method.
        if (!value.isNull())
            qputenv("XDG_DATA_HOME", value.replace("~", this->home()).toUtf8());
        if (home == u"-")
            qunsetenv("HOME");
        else
            qputenv("HOME", QFile::encodeName(home.replace("~", this->home())));
        // An account may have no passwd entry, or one whose home is the root folder. Then recorded
        // stays null and the expected folder becomes empty: no user folder can be found.
        const passwd* pw = ::getpwuid(::geteuid());
        const QString recorded = pw && pw->pw_dir && QByteArray(pw->pw_dir) != "/"
                                     ? QFile::decodeName(pw->pw_dir) + "/.local/share/tarvoss"
                                     : QString();
        QString said;
        QCOMPARE(UserProgramDirectory(&said), expected.replace("<passwd>", recorded).replace("~", this->home()));
        // replace() above changed expected in place, so this sees the final text. With no problem
        // listed, a message is accepted only when no folder was expected; otherwise said must be
        // empty.
        QVERIFY2(problem.isEmpty() ? said.isEmpty() || expected.isEmpty() : said.contains(problem), qPrintable(said));
        QVERIFY(!UserProgramDirectory().startsWith("/.local"));
    }

    // An installed guide after its data folder was deleted (a common reset), with or without the
    // starter: the user's data folder is made again, never the installation's bin folder.
    void resetDataFolderIsMadeAgain_data() {
        QTest::addColumn<bool>("starter");
        QTest::newRow("starter installed") << true;
        QTest::newRow("starter missing") << false;
    }
    void resetDataFolderIsMadeAgain() {
        QFETCH(bool, starter);
        // With ~/.local as the prefix, its share/tarvoss is also the user's data folder, so a
        // reset deletes part of the installed tree while bin and libexec stay.
        const QString prefix = home() + "/.local";
        Touch(prefix + "/libexec/tarvoss/weekfetch.dll", "");
        if (starter)
            Touch(prefix + "/share/tarvoss-starter/config.ini", "[0]\r\nnum=0\r\n");
        Touch(prefix + "/bin/tarvoss", "");
        QDir(xdg()).removeRecursively();
        QString problem;
        QCOMPARE(PrepareProgramDirectory(prefix + "/bin", &problem), xdg());
        // The folder is made in both rows, but a config.ini appears only when there is a starter
        // to copy; without one the message has to mention it.
        QCOMPARE(QFileInfo::exists(xdg() + "/config.ini"), starter);
        QCOMPARE(problem.contains("starter"), !starter);
        QVERIFY(!QFileInfo::exists(prefix + "/bin/config.ini"));
        QCOMPARE(ProgramDirectory(prefix + "/libexec/tarvoss"), xdg());  // the updater agrees
    }

    void seedsOnceAndNeverReplaces() {
        ::umask(022);
        // The raw bytes are not UTF-8, so a copy that decoded and encoded the text could alter
        // them; the comparison below is byte for byte.
        const QByteArray starter = "[0]\r\nnum=1\r\n0=\xd1\xeb\xca\xd3\r\n";  // 央视 in code page 936
        Touch(root.path() + "/usr/share/tarvoss-starter/config.ini", starter);
        const QString exeDir = root.path() + "/usr/bin";
        QDir().mkpath(exeDir);

        QCOMPARE(PrepareProgramDirectory(exeDir), xdg());
        QCOMPARE(Read(xdg() + "/config.ini"), starter);
        QCOMPARE(QDir(xdg()).entryList(QDir::Files), QStringList{"config.ini"});  // no seed left behind
        // Readable as any config.ini the user's umask makes, not private like a temporary file.
        QVERIFY(QFileInfo(xdg() + "/config.ini").permissions() & QFile::ReadOther);

        // The starter still holds other bytes, so a second seeding would show up as a changed
        // file.
        Touch(xdg() + "/config.ini", "mine");
        QCOMPARE(PrepareProgramDirectory(exeDir), xdg());
        QCOMPARE(Read(xdg() + "/config.ini"), QByteArray("mine"));
    }

    // Installed into ~/.local, the prefix's share/tarvoss is the data folder itself: the starter
    // lives beside it, and a reinstall never touches the user's config.ini.
    void installedInTheUsersOwnPrefix() {
        const QByteArray starter = "[0]\r\nnum=0\r\n";
        Touch(home() + "/.local/share/tarvoss-starter/config.ini", starter);
        const QString exeDir = home() + "/.local/bin";
        QDir().mkpath(exeDir);
        QCOMPARE(PrepareProgramDirectory(exeDir), xdg());
        QCOMPARE(Read(xdg() + "/config.ini"), starter);
        Touch(xdg() + "/config.ini", "mine");
        // Changing the starter makes an overwrite visible: config.ini would then read
        // "reinstalled" instead of "mine".
        Touch(home() + "/.local/share/tarvoss-starter/config.ini", "reinstalled");  // a later install
        QCOMPARE(PrepareProgramDirectory(exeDir), xdg());
        QCOMPARE(Read(xdg() + "/config.ini"), QByteArray("mine"));
    }

    void portableFolderIsLeftAlone() {
        const QString exeDir = root.path() + "/portable";
        QDir().mkpath(exeDir);
        // Without a starter or an updater, preparing must hand back the same folder and write
        // neither there nor in the user's data folder.
        QCOMPARE(PrepareProgramDirectory(exeDir), exeDir);
        QVERIFY(QDir(exeDir).isEmpty());
        QVERIFY(!QFileInfo::exists(xdg()));
    }

    void findsTheUpdater_data() {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected");
        // The copy beside the executable wins although ../lib/tarvoss holds one too.
        QTest::newRow("beside") << "p" << QStringList{"p/weekfetch.dll", "lib/tarvoss/weekfetch.dll"}
                                << "p/weekfetch.dll";
        QTest::newRow("libexec") << "usr/bin" << QStringList{"usr/libexec/tarvoss/weekfetch.dll"}
                                 << "usr/libexec/tarvoss/weekfetch.dll";
        QTest::newRow("lib") << "usr/bin" << QStringList{"usr/lib/tarvoss/weekfetch.dll"}
                             << "usr/lib/tarvoss/weekfetch.dll";
        // With no updater anywhere the path beside the executable is still returned, never an
        // empty one, so the caller gets a file name to report.
        QTest::newRow("none: beside, to fail there") << "usr/bin" << QStringList{} << "usr/bin/weekfetch.dll";
        // ../libexec is searched only from a folder named bin. From p the file there is passed
        // over, and the result names a file that does not exist.
        QTest::newRow("only installed places of a bin folder")
            << "p" << QStringList{"libexec/tarvoss/weekfetch.dll"} << "p/weekfetch.dll";
    }
    void findsTheUpdater() {
        QFETCH(QString, exe);
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        for (const QString& f : files)
            Touch(root.path() + '/' + f);
        QDir().mkpath(root.path() + '/' + exe);
        QCOMPARE(UpdaterExecutable(root.path() + '/' + exe), root.path() + '/' + expected);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include has to follow the class,
// because Q_OBJECT is used in a source file.
QTEST_GUILESS_MAIN(TestProgramDir)
#include "test_program_directory.moc"
