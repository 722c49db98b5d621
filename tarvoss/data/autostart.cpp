#include "data/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString AutostartFolder() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The base directory spec: a relative value is to be ignored.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

QString AutostartEntryPath(const QString& folder) {
    return folder + QStringLiteral("/net.vindla.tarvoss.desktop");
}

bool IsAutostartEnabled(const QString& entryPath) {
    QFile f(entryPath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bool inEntry = false;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return false;
    }
    return true;
}

QString DesktopExecArgument(const QString& program) {
    // Inside double quotes, ", `, $ and \ take a backslash; % is doubled as a field code would be
    // read; then the value as a whole escapes its backslashes once more as every string value does.
    QString quoted;
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(u'%', QStringLiteral("%%"));
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return u'"' + quoted + u'"';
}

bool SetAutostart(bool enabled, const QString& program, const QString& entryPath) {
    if (!enabled)
        return !QFileInfo::exists(entryPath) || QFile::remove(entryPath);
    // A line break would end the key and start another: no such program is started.
    if (program.isEmpty() || QDir::isRelativePath(program) || program.contains(u'\n') || program.contains(u'\r'))
        return false;
    if (!QDir().mkpath(QFileInfo(entryPath).absolutePath()))
        return false;
    const QString text = QStringLiteral(
                             "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Tarvoss TV Guide\n"
                             "Name[zh_CN]=Tarvoss 电视节目表\n"
                             "Comment=Starts the TV guide with the desktop, so that reminders ring\n"
                             "Comment[zh_CN]=随桌面启动电视节目表，以便按时提醒\n"
                             "Exec=%1\n"
                             "Icon=net.vindla.tarvoss\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n")
                             .arg(DesktopExecArgument(program));
    QSaveFile f(entryPath);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = text.toUtf8();
    return f.write(bytes) == bytes.size() && f.commit();
}
