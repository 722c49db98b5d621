// The installed programs: what `cmake --install` and the Debian package put in place, and the
// installed guide and updater run for real by an unprivileged user with a fresh home folder.

#include "../weekfetch/fixtures.h"
#include "common/cp936.h"
#include "support/httpserver.h"
#include "support/programdir.h"
#include "common/settings.h"
#include "common/week.h"
#include "support/xvfb.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace {
const QString kAppId = QStringLiteral("net.vindla.tarvoss");

QString BuildDir() {
    return QDir::cleanPath(qEnvironmentVariable("TARVOSS_BIN") + QStringLiteral("/.."));
}

struct Run {
    int code = -1;
    QString out;
};

Run Command(const QString& program, const QStringList& args, int timeoutMs = 120000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {-1, QStringLiteral("timed out")};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// Width and height from a PNG file's header, {0, 0} when it is no PNG.
QSize PngSize(const QString& path) {
    const QByteArray b = ReadBytes(path);
    if (b.size() < 24 || !b.startsWith("\x89PNG\r\n\x1a\n") || b.mid(12, 4) != "IHDR")
        return {};
    const auto be32 = [&b](int at) {
        return int((uchar(b[at]) << 24) | (uchar(b[at + 1]) << 16) | (uchar(b[at + 2]) << 8) | uchar(b[at + 3]));
    };
    return {be32(16), be32(20)};
}

// The user the programs run as: nobody when the tests run as root (as CI does), else ourselves.
struct User {
    bool switchUser = ::geteuid() == 0;
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    User() {
        if (switchUser) {
            const passwd* pw = ::getpwnam("nobody");
            if (pw) {
                uid = pw->pw_uid;
                gid = pw->pw_gid;
            } else {
                switchUser = false;
            }
        }
    }
    // A command line that runs `program` as this user.
    QStringList Wrap(const QString& program) const {
        if (!switchUser)
            return {program};
        return {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                QStringLiteral("--clear-groups"), program};
    }
    bool Own(const QString& path) const {
        return !switchUser || ::chown(QFile::encodeName(path).constData(), uid, gid) == 0;
    }
};
}  // namespace

class TestInstall : public QObject {
    Q_OBJECT
    QTemporaryDir root;
    QString prefix;

private slots:
    void initTestCase() {
        QVERIFY(root.isValid());
        // The unprivileged user must reach the installed files.
        QFile::setPermissions(root.path(), QFile::permissions(root.path()) | QFile::ReadOther | QFile::ExeOther |
                                               QFile::ReadGroup | QFile::ExeGroup);
        prefix = root.path() + QStringLiteral("/usr");
        const Run install = Command(QStringLiteral(CMAKE_COMMAND), {"--install", BuildDir(), "--prefix", prefix});
        QVERIFY2(install.code == 0, qPrintable(install.out));
    }

    void installsEveryFileInItsPlace() {
        for (const QString& file : QStringList{"bin/tarvoss", "bin/weekpack", "libexec/tarvoss/weekfetch.dll"})
            QVERIFY2(QFileInfo(prefix + '/' + file).isExecutable(), qPrintable(file));
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const QString png = prefix + QStringLiteral("/share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kAppId);
            QCOMPARE(PngSize(png), QSize(size, size));
        }
        const QString desktop = QString::fromUtf8(ReadBytes(prefix + "/share/applications/" + kAppId + ".desktop"));
        for (const QString& line : QStringList{"Exec=tarvoss", "Icon=" + kAppId, "Name[zh_CN]=Tarvoss 电视节目表",
                                               "Categories=AudioVideo;Video;TV;"})
            QVERIFY2(desktop.contains('\n' + line + '\n'), qPrintable(line));
        QVERIFY(QFileInfo(prefix + "/share/metainfo/" + kAppId + ".metainfo.xml").isFile());

        // The starter file is a config.ini like any other: code page 936, CR LF, sample channels.
        const QString starter = prefix + "/share/tarvoss-starter/config.ini";
        QVERIFY(ReadBytes(starter).contains("\r\n"));
        QVERIFY(!ReadBytes(starter).contains("\n\n"));
        QCOMPARE(ReadSetting("0", "num", "", starter), QStringLiteral("3"));
        QCOMPARE(ReadSetting("0", "0", "", starter), QStringLiteral("央视频道"));
        QCOMPARE(ReadSetting("1", "num", "", starter), QStringLiteral("10"));
        QCOMPARE(ReadSetting("1", "5", "", starter), QStringLiteral("1,湖南卫视"));
    }

    void validatorsAcceptTheMenuEntryAndMetainfo() {
        for (const QString& tool : QStringList{"desktop-file-validate", "appstreamcli"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(tool + " is not installed"));
        const Run entry = Command("desktop-file-validate", {prefix + "/share/applications/" + kAppId + ".desktop"});
        QVERIFY2(entry.code == 0 && entry.out.trimmed().isEmpty(), qPrintable(entry.out));
        // --no-net: the check of the homepage address would need the network.
        const Run meta = Command("appstreamcli", {"validate", "--no-net", "--no-color",
                                                  prefix + "/share/metainfo/" + kAppId + ".metainfo.xml"});
        QVERIFY2(meta.code == 0, qPrintable(meta.out));
        QVERIFY2(!meta.out.contains("W:") && !meta.out.contains("E:"), qPrintable(meta.out));
    }

    void debianPackageHoldsTheFilesAndDependencies() {
        for (const QString& tool : QStringList{"dpkg-deb", "dpkg-shlibdeps"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(tool + " is not installed"));
        QTemporaryDir out;
        const Run pack = Command(QStringLiteral(CPACK_COMMAND),
                                 {"--config", BuildDir() + "/CPackConfig.cmake", "-G", "DEB", "-B", out.path()});
        QVERIFY2(pack.code == 0, qPrintable(pack.out));
        const QStringList debs = QDir(out.path()).entryList({"*.deb"});
        QCOMPARE(debs.size(), 1);
        const QString deb = out.path() + '/' + debs.first();

        const Run info = Command("dpkg-deb", {"--field", deb, "Package", "Depends"});
        QVERIFY2(info.code == 0, qPrintable(info.out));
        QVERIFY(info.out.startsWith("Package: tarvoss\n"));
        // Named by hand (loaded at run time) and found by shlibdeps (linked).
        for (const QString& dep : QStringList{"fonts-noto-cjk", "qt6-translations-l10n", "libqt6widgets6",
                                              "libqt6network6", "libqt6webenginewidgets6", "libzip4"})
            QVERIFY2(QRegularExpression("[ ,]" + dep + "[ ,(\n]").match(info.out).hasMatch(),
                     qPrintable(dep + " in " + info.out));

        const Run contents = Command("dpkg-deb", {"--contents", deb});
        QVERIFY2(contents.code == 0, qPrintable(contents.out));
        for (const QString& file : QStringList{
                 "./usr/bin/tarvoss", "./usr/bin/weekpack", "./usr/libexec/tarvoss/weekfetch.dll",
                 "./usr/share/applications/" + kAppId + ".desktop", "./usr/share/metainfo/" + kAppId + ".metainfo.xml",
                 "./usr/share/icons/hicolor/48x48/apps/" + kAppId + ".png",
                 "./usr/share/icons/hicolor/256x256/apps/" + kAppId + ".png", "./usr/share/tarvoss-starter/config.ini"})
            QVERIFY2(contents.out.contains(' ' + file + '\n'), qPrintable(file));
        QVERIFY2(QRegularExpression(" root/root .* \\./usr/bin/tarvoss\n").match(contents.out).hasMatch(),
                 "owned by root");
    }

    // A user's first start of the installed guide: the data folder is made and seeded, the
    // installed updater is found and works on the same folder, and nothing is written beside the
    // installed programs.
    void installedProgramsUseTheUsersDataFolder() {
        Xvfb x;
        if (!x.ok())
            QSKIP("Xvfb is not installed");
        const User user;
        if (user.switchUser && QStandardPaths::findExecutable("setpriv").isEmpty())
            QSKIP("setpriv is not installed");
        QTemporaryDir homeDir;
        const QString home = homeDir.path() + "/home";
        QVERIFY(QDir().mkpath(home));
        QVERIFY(user.Own(home));
        QFile::setPermissions(homeDir.path(), QFile::permissions(homeDir.path()) | QFile::ExeOther);
        const QString data = home + "/.local/share/tarvoss";
        const QString config = data + "/config.ini";

        QProcessEnvironment env = x.Environment();
        env.insert("HOME", home);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
            env.remove(name);
        const auto start = [&](QProcess& p, const QString& program) {
            const QStringList cmd = user.Wrap(program);
            p.setProcessEnvironment(env);
            p.setWorkingDirectory(home);
            p.start(cmd.first(), cmd.mid(1));
            return p.waitForStarted();
        };

        // The strip's page answers, so the guide loads its browser view's installed module.
        HttpServer ads;
        ads.Serve("/ads.htm", HttpReply::Ok("<html><body>ads</body></html>", "text/html"));
        env.insert("TARVOSS_ADS_URL", ads.Url("/ads.htm").toString());
        QProcess guide;
        QVERIFY(start(guide, prefix + "/bin/tarvoss"));
        QVERIFY(WaitUntil(
            [&] {
                return !x.Run("xdotool", {"search", "--name", "^Vindla$"}).trimmed().isEmpty();
            },
            60000));
        const QString maps = QStringLiteral("/proc/%1/maps").arg(guide.processId());
        QVERIFY2(WaitUntil([&] { return ReadBytes(maps).contains("/libexec/tarvoss/tarvoss_webview.so"); }, 60000),
                 "the installed module was never loaded");
        // The starter's channels, and no week yet: the guide asked its updater, which answered
        // in the same config.ini (the built-in archive address cannot be reached from here).
        QCOMPARE(ReadSetting("1", "num", "", config), QStringLiteral("10"));
        QVERIFY(WaitUntil([&] { return ReadSetting("system", "downloading", "", config) == "0"; }, 60000));
        const QString id = ReadSetting("system", "updateid", "", config);
        QVERIFY(!id.isEmpty());
        QCOMPARE(ReadSetting("system", "updateresult", "", config), id + ",fail");
        ::kill(static_cast<pid_t>(guide.processId()), SIGTERM);
        QVERIFY(guide.waitForFinished(20000));
        QCOMPARE(ReadSetting("system", "sc", "", config), QStringLiteral("0"));  // saved at the end
        QCOMPARE(QDir(prefix + "/bin").entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 (QStringList{"tarvoss", "weekpack"}));
        QCOMPARE(QDir(prefix + "/libexec/tarvoss").entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 (QStringList{"tarvoss_webview.so", "weekfetch.dll"}));

        // A served week lands in the data folder: the installed updater, started as the guide
        // starts it (no arguments), finds the same folder by the same rule.
        const QString week = WeekStartFor(QDate::currentDate());
        const QString weekFolder = data + "/kvet/" + week;
        QTemporaryDir zipDir;
        const QByteArray listing = cp936::Encode(QStringLiteral("星期一\r\n08:00 新闻\r\n"));
        QVERIFY(WriteZip(zipDir.path() + "/week.zip", {Entry(week.toLatin1() + "/1.txt", listing)}));
        HttpServer server;
        server.Serve("/download/zizerozi.zip", HttpReply::Ok(ReadBytes(zipDir.path() + "/week.zip")));
        QVERIFY(WriteSettings(config, {{"system", "downloadfile", server.Url("/download/zizerozi.zip").toString()},
                                       {"system", "unzippath", weekFolder},
                                       {"system", "updateid", "served"},
                                       {"system", "downloading", "1"}}));
        QVERIFY(user.Own(config));  // rewritten by us: the user's own again
        QProcess updater;
        QVERIFY(start(updater, prefix + "/libexec/tarvoss/weekfetch.dll"));
        QVERIFY(updater.waitForFinished(60000));
        QCOMPARE(ReadSetting("system", "updateresult", "", config), QStringLiteral("served,ok"));
        QCOMPARE(ReadBytes(weekFolder + "/1.txt"), listing);
        QVERIFY(!QFileInfo::exists(data + "/tmp.zip"));
        if (user.switchUser)
            QCOMPARE(QFileInfo(weekFolder + "/1.txt").ownerId(), user.uid);
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "test_install_xvfb.moc"
