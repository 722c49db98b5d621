#include "common/program_directory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <pwd.h>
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

namespace {
// Where an installation keeps the starter, beside (never inside) the data folder: with the
// prefix ~/.local, share/tarvoss is the user's data folder itself, which a reset deletes.
QStringList StarterPlaces(const QString& prefix) {
    return {prefix + QStringLiteral("/share/tarvoss-starter/") + kConfig,
            prefix + QStringLiteral("/share/tarvoss/starter/") + kConfig};  // where earlier installs put it
}

bool IsFile(const QString& path) {
    return QFileInfo(path).isFile();
}

// Whether the program in `dir` (below `prefix`) is part of an installation rather than a folder
// that merely has an installed place's name: its partner program is installed where an
// installation puts it, or the starter is there.
bool IsInstalled(const QString& dir, const QString& prefix) {
    for (const QString& starter : StarterPlaces(prefix))
        if (IsFile(starter))
            return true;
    if (QDir(dir).dirName() == QLatin1String("bin"))
        return !IsFile(dir + u'/' + kUpdater) && (IsFile(prefix + QStringLiteral("/libexec/tarvoss/") + kUpdater) ||
                                                  IsFile(prefix + QStringLiteral("/lib/tarvoss/") + kUpdater));
    return IsFile(prefix + QStringLiteral("/bin/tarvoss"));
}

// The folder a path lies in, or its nearest existing ancestor, belongs to this user. Root owns
// the system's folders too: for root only a place inside its home counts.
bool IsUsersOwnPlace(const QString& path, const QString& home) {
    QString p = QDir::cleanPath(path);
    struct stat st {};
    while (::stat(QFile::encodeName(p).constData(), &st) != 0) {
        const QString up = QFileInfo(p).path();
        if (up == p)
            return false;
        p = up;
    }
    if (st.st_uid != ::geteuid())
        return false;
    return ::geteuid() != 0 || (!home.isEmpty() && (path + u'/').startsWith(home + u'/'));
}

void Note(QString* problem, const QString& text) {
    if (problem)
        *problem += (problem->isEmpty() ? QString() : QStringLiteral("\n")) + text;
}
}  // namespace

QString StarterConfig(const QString& executableDir) {
    const QString prefix = InstallPrefix(executableDir);
    if (prefix.isEmpty())
        return QString();
    for (const QString& starter : StarterPlaces(prefix))
        if (IsFile(starter))
            return starter;
    return QString();
}

QString HomeFolder() {
    QString home = QDir::cleanPath(qEnvironmentVariable("HOME"));
    if (home.isEmpty() || QDir::isRelativePath(home) || home == u"/") {
        // Without HOME (a service, `env -i`) the system's own record of the user says it.
        if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir)
            home = QFile::decodeName(pw->pw_dir);
    }
    home = QDir::cleanPath(home);
    return home.isEmpty() || QDir::isRelativePath(home) || home == u"/" ? QString() : home;
}

QString UserProgramDirectory(QString* problem) {
    const QString home = HomeFolder();
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // The XDG rule: a relative value is to be ignored. A system folder is no data folder of the
    // user's either, even where the user may write it.
    if (!xdg.isEmpty() && !QDir::isRelativePath(xdg)) {
        if (IsUsersOwnPlace(xdg, home))
            return QDir::cleanPath(xdg + QStringLiteral("/tarvoss"));
        Note(problem, home.isEmpty() ? QStringLiteral("XDG_DATA_HOME=%1 is not a folder of this user's").arg(xdg)
                                     : QStringLiteral("XDG_DATA_HOME=%1 is not a folder of this user's; the data "
                                                      "folder is %2/.local/share/tarvoss instead")
                                           .arg(xdg, home));
    }
    if (home.isEmpty()) {
        Note(problem, QStringLiteral("no home folder (HOME is not set and the system names none): there is no data "
                                     "folder for the settings and listings"));
        return QString();
    }
    return home + QStringLiteral("/.local/share/tarvoss");
}

QString ProgramDirectory(const QString& executableDir, QString* problem) {
    if (QFileInfo::exists(executableDir + u'/' + kConfig))
        return executableDir;
    const QString prefix = InstallPrefix(executableDir);
    if (prefix.isEmpty() || !IsInstalled(executableDir, prefix))
        return executableDir;
    return UserProgramDirectory(problem);
}

QString PrepareProgramDirectory(const QString& executableDir, QString* problem) {
    const QString dir = ProgramDirectory(executableDir, problem);
    if (dir.isEmpty() || dir == executableDir)
        return dir;  // a portable folder is used as it is
    if (!QDir().mkpath(dir)) {
        Note(problem, QStringLiteral("cannot make the data folder %1").arg(dir));
        return dir;
    }
    const QString config = dir + u'/' + kConfig;
    if (QFileInfo::exists(config))
        return dir;
    const QString starterPath = StarterConfig(executableDir);
    QFile starter(starterPath);
    if (starterPath.isEmpty() || !starter.open(QIODevice::ReadOnly)) {
        Note(problem, QStringLiteral("the starter channel list (%1) is missing: the guide starts without channels")
                          .arg(StarterPlaces(InstallPrefix(executableDir)).first()));
        return dir;
    }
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
