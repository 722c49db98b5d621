// The Debian package as Debian's own checkers see it: lintian with no error or warning, the
// AppStream metainfo valid in pedantic mode, the manual pages found by man, and exactly the files
// the README lists.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The build tree is the parent of the folder named by TARVOSS_BIN, and CPackConfig.cmake is read
// from there. cleanPath resolves the ".." as text, without looking at the disk: /b/bin becomes /b.
QString BuildDir() {
    return QDir::cleanPath(qEnvironmentVariable("TARVOSS_BIN") + QStringLiteral("/.."));
}

struct Run {
    int code = -1;
    QString out;
};

// Error output is merged into out, so a failed check can print what the tool complained about. A
// code of -1 means the program did not exit normally within timeoutMs. An empty env leaves the
// inherited environment in place, while a filled one replaces it whole, so callers must start from
// a copy of the system's.
Run Command(const QString& program, const QStringList& args, const QProcessEnvironment& env = {},
            int timeoutMs = 280000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        // kill() only asks for the end; the second wait lets the process go before p is destroyed.
        p.kill();
        p.waitForFinished();
        return {-1, QStringLiteral("timed out")};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// Stops at the first tool that is absent and names it in *missing, which stays untouched when true
// is returned.
bool Have(const QStringList& tools, QString* missing) {
    for (const QString& tool : tools)
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            *missing = tool + QStringLiteral(" is not installed");
            return false;
        }
    return true;
}
}  // namespace

// One package is built and unpacked in initTestCase, and the tests only read deb and tree, so they
// do not depend on each other's order. A skip or failure in initTestCase keeps the others from
// running, so none of them sees empty paths.
class TestPackage : public QObject {
    Q_OBJECT
    QTemporaryDir out;
    QString deb;
    // Lies inside out, so it is deleted together with the package.
    QString tree;  // the package unpacked

private slots:
    void initTestCase() {
        QString missing;
        if (!Have({"dpkg-deb", "dpkg-shlibdeps"}, &missing))
            QSKIP(qPrintable(missing));
        QVERIFY(out.isValid());
        const Run pack = Command(QStringLiteral(CPACK_COMMAND),
                                 {"--config", BuildDir() + "/CPackConfig.cmake", "-G", "DEB", "-B", out.path()});
        QVERIFY2(pack.code == 0, qPrintable(pack.out));
        const QStringList debs = QDir(out.path()).entryList({"*.deb"});
        QCOMPARE(debs.size(), 1);
        deb = out.path() + '/' + debs.first();
        tree = out.path() + QStringLiteral("/tree");
        // --extract only unpacks the files: nothing is installed and no maintainer script runs.
        const Run unpack = Command("dpkg-deb", {"--extract", deb, tree});
        QVERIFY2(unpack.code == 0, qPrintable(unpack.out));
    }

    // Every file of the package, and no other; the README's list of installed files is this one.
    void holdsExactlyTheListedFiles() {
        const Run contents = Command("dpkg-deb", {"--contents", deb});
        QVERIFY2(contents.code == 0, qPrintable(contents.out));
        QStringList files;
        // The listing is in tar's long form, where directories start with 'd'. The rest are cut
        // after the first " ./", so "-rwxr-xr-x root/root ... ./usr/bin/tarvoss" gives
        // "usr/bin/tarvoss".
        for (const QString& line : contents.out.split('\n', Qt::SkipEmptyParts))
            if (!line.startsWith('d'))
                files << line.section(QStringLiteral(" ./"), 1);
        files.sort();
        QStringList expected = {"usr/bin/tarvoss",
                                "usr/bin/weekpack",
                                "usr/libexec/tarvoss/tarvoss_webview.so",
                                "usr/libexec/tarvoss/weekfetch.dll",
                                "usr/share/applications/net.vindla.tarvoss.desktop",
                                "usr/share/doc/tarvoss/changelog.gz",
                                "usr/share/doc/tarvoss/copyright",
                                "usr/share/man/man1/tarvoss.1.gz",
                                "usr/share/man/man1/weekpack.1.gz",
                                "usr/share/metainfo/net.vindla.tarvoss.metainfo.xml",
                                "usr/share/tarvoss-starter/config.ini"};
        // Eight icons join the eleven paths above, 19 files in all. Both lists are sorted before
        // comparing, so the archive's own order does not matter.
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
            expected << QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/net.vindla.tarvoss.png").arg(size);
        expected.sort();
        QCOMPARE(files, expected);
    }

    void lintianFindsNoErrorOrWarning() {
        QString missing;
        if (!Have({"lintian"}, &missing))
            QSKIP(qPrintable(missing));
        // Overrides would show as "N:" lines with --show-overrides; the package carries none.
        const Run lint = Command("lintian", {"--fail-on", "error,warning", "--no-tag-display-limit", deb});
        QVERIFY2(lint.code == 0, qPrintable(lint.out));
        // Looks at the tags themselves as well as the exit code. MultilineOption lets ^ match at
        // each line of the output, not just at its start.
        QVERIFY2(!QRegularExpression("^[EW]: ", QRegularExpression::MultilineOption).match(lint.out).hasMatch(),
                 qPrintable(lint.out));
    }

    void metainfoIsValidPedantically() {
        QString missing;
        if (!Have({"appstreamcli"}, &missing))
            QSKIP(qPrintable(missing));
        // Works on the unpacked copy, so it is the packaged metainfo that is judged, not the one
        // in the source tree.
        const Run meta = Command("appstreamcli", {"validate", "--pedantic", "--no-color",
                                                  tree + "/usr/share/metainfo/net.vindla.tarvoss.metainfo.xml"});
        QVERIFY2(meta.code == 0, qPrintable(meta.out));
    }

    void manFindsBothPages() {
        QString missing;
        if (!Have({"man"}, &missing))
            QSKIP(qPrintable(missing));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points man at the unpacked tree alone, so pages of an installed tarvoss cannot satisfy
        // the test.
        env.insert("MANPATH", tree + "/usr/share/man");
        for (const QString& page : QStringList{"tarvoss", "weekpack"}) {
            // -w prints the path of the page instead of showing it, which proves which file was
            // found.
            const Run where = Command("man", {"-w", page}, env);
            QCOMPARE(where.code, 0);
            QCOMPARE(where.out.trimmed(), tree + "/usr/share/man/man1/" + page + ".1.gz");
            // The page formats without a complaint from the formatter.
            const Run text = Command("man", {"--warnings", "-E", "UTF-8", "-P", "cat", page}, env);
            // Formatter warnings go to the error output and need not change the exit code, so the
            // merged text is searched too. The pager is cat, which ends without waiting for a key.
            QVERIFY2(text.code == 0 && !text.out.contains("warning"), qPrintable(text.out));
            QVERIFY(text.out.contains("EXIT STATUS"));
        }
    }
};

// No test here opens a window, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestPackage)
#include "test_package.moc"
