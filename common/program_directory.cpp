#include "common/program_directory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kConfig = QStringLiteral("config.ini");
const QString kUpdater = QStringLiteral("weekfetch.dll");

// The installation prefix of a program in `dir`, or empty when `dir` is no installed place:
// <prefix>/bin for the guide, <prefix>/libexec/tarvoss or <prefix>/lib/tarvoss for the updater.
QString InstallPrefix(const QString& dir) {
    const QDir d(QDir::cleanPath(QFileInfo(dir).absoluteFilePath()));
    const QString name = d.dirName();
    if (name == QLatin1String("bin"))
        return QDir::cleanPath(d.absolutePath() + QStringLiteral("/.."));
    if (name == QLatin1String("tarvoss")) {
        const QString parent = QFileInfo(d.absolutePath()).dir().dirName();
        if (parent == QLatin1String("libexec") || parent == QLatin1String("lib"))
            return QDir::cleanPath(d.absolutePath() + QStringLiteral("/../.."));
    }
    return QString();
}
}  // namespace

QString StarterConfig(const QString& executableDir) {
    const QString prefix = InstallPrefix(executableDir);
    if (prefix.isEmpty())
        return QString();
    // In a folder of its own: with the prefix ~/.local, share/tarvoss is the user's data folder
    // itself, and a reinstall must never overwrite the user's config.ini there.
    const QString starter = prefix + QStringLiteral("/share/tarvoss/starter/") + kConfig;
    return QFileInfo(starter).isFile() ? starter : QString();
}

QString UserProgramDirectory() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // The XDG rule: a relative value is to be ignored.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/tarvoss"));
}

QString ProgramDirectory(const QString& executableDir) {
    if (QFileInfo::exists(executableDir + u'/' + kConfig) || StarterConfig(executableDir).isEmpty())
        return executableDir;
    return UserProgramDirectory();
}

QString PrepareProgramDirectory(const QString& executableDir) {
    const QString dir = ProgramDirectory(executableDir);
    if (dir == executableDir)
        return dir;  // a portable folder is used as it is
    QDir().mkpath(dir);
    const QString config = dir + u'/' + kConfig;
    if (QFileInfo::exists(config))
        return dir;
    QFile starter(StarterConfig(executableDir));
    if (!starter.open(QIODevice::ReadOnly))
        return dir;
    const QByteArray bytes = starter.readAll();
    // Written whole under a name of its own, then linked into place, which fails where a
    // config.ini already is: a concurrent first start or the user's own file wins.
    QTemporaryFile seed(config + QStringLiteral(".seed-XXXXXX"));
    // The permissions any newly written config.ini gets, not the temporary file's private ones.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (seed.open() && ::fchmod(seed.handle(), 0666 & ~mask) == 0 && seed.write(bytes) == bytes.size() &&
        seed.flush() && ::fsync(seed.handle()) == 0 &&
        ::link(QFile::encodeName(seed.fileName()).constData(), QFile::encodeName(config).constData()) != 0) {
        // EEXIST: a config.ini that came first stays; any other failure leaves none, and the
        // guide starts on an empty one as it would without a starter.
    }
    return dir;
}

QString UpdaterExecutable(const QString& executableDir) {
    const QString beside = executableDir + u'/' + kUpdater;
    if (QFileInfo(beside).isFile())
        return beside;
    if (QDir(executableDir).dirName() == QLatin1String("bin")) {
        const QString prefix = QDir::cleanPath(executableDir + QStringLiteral("/.."));
        for (const QString& sub : {QStringLiteral("/libexec/tarvoss/"), QStringLiteral("/lib/tarvoss/")}) {
            const QString installed = prefix + sub + kUpdater;
            if (QFileInfo(installed).isFile())
                return installed;
        }
    }
    return beside;
}
