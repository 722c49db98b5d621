#pragma once

// Shared by the tests: a temporary program directory with GBK files in it.

#include "common/cp936.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

inline bool WriteGbk(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(cp936::Encode(text)) >= 0;
}

inline QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString ReadGbk(const QString& path) {
    return cp936::Decode(ReadBytes(path));
}

// A temporary program directory: config.ini, kvet/<week>/ listing files.
class ProgramDir {
public:
    QString path() const { return m_dir.path(); }
    QString config() const { return m_dir.path() + QStringLiteral("/config.ini"); }
    QString week(const QString& weekStart) const { return m_dir.path() + QStringLiteral("/kvet/") + weekStart; }
    // `lines` joined with CR LF, as the listing files and config.ini are written.
    bool WriteConfig(const QStringList& lines) const {
        return WriteGbk(config(), lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    }
    bool WriteListing(const QString& weekStart, const QString& name, const QStringList& lines) const {
        return WriteGbk(week(weekStart) + u'/' + name, lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    }

    // Copies a built program (tarvoss, weekfetch.dll) from the build's program directory in here:
    // the programs use the folder they lie in as their program directory.
    bool InstallBuilt(const QString& name) const {
        const QString from = qEnvironmentVariable("TARVOSS_BIN") + u'/' + name;
        const QString to = m_dir.path() + u'/' + name;
        return QFileInfo::exists(from) && QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from));
    }

private:
    QTemporaryDir m_dir;
};
