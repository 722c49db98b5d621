#pragma once

// Fixtures for the updater tests: real ZIP archives made with libzip's writing side, and a
// snapshot of a folder tree to show that nothing changed.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QFile>
#include <QList>
#include <QString>

#include <zip.h>

#include <sys/stat.h>

struct ZipEntry {
    enum Kind { File, Symlink, Folder };
    QByteArray name;  // stored as given: raw (unflagged) unless utf8
    QByteArray data;  // a file's bytes, or a link's target
    Kind kind = File;
    bool utf8 = false;    // sets the UTF-8 name flag
    QByteArray password;  // traditional encryption when set
};

inline ZipEntry Entry(const QByteArray& name, const QByteArray& data) {
    return {name, data, ZipEntry::File, false, {}};
}
inline ZipEntry Utf8Entry(const QString& name, const QByteArray& data) {
    return {name.toUtf8(), data, ZipEntry::File, true, {}};
}
inline ZipEntry Folder(const QByteArray& name) {
    return {name, {}, ZipEntry::Folder, false, {}};
}
inline ZipEntry Link(const QByteArray& name, const QByteArray& target) {
    return {name, target, ZipEntry::Symlink, false, {}};
}

inline bool WriteZip(const QString& path, const QList<ZipEntry>& entries) {
    QFile::remove(path);
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za)
        return false;
    bool ok = true;
    for (const ZipEntry& e : entries) {
        const zip_flags_t enc = e.utf8 ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_CP437;
        zip_int64_t index = -1;
        if (e.kind == ZipEntry::Folder) {
            index = zip_dir_add(za, e.name.constData(), enc);
        } else {
            zip_source_t* src = zip_source_buffer(za, e.data.constData(), zip_uint64_t(e.data.size()), 0);
            index = src ? zip_file_add(za, e.name.constData(), src, enc) : -1;
            if (index < 0 && src)
                zip_source_free(src);
        }
        if (index < 0) {
            ok = false;
            break;
        }
        if (e.kind == ZipEntry::Symlink)
            ok = zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                  zip_uint32_t(S_IFLNK | 0777) << 16) == 0;
        if (!e.password.isEmpty())
            ok =
                ok && zip_file_set_encryption(za, zip_uint64_t(index), ZIP_EM_TRAD_PKWARE, e.password.constData()) == 0;
        if (!ok)
            break;
    }
    if (!ok) {
        zip_discard(za);
        return false;
    }
    return zip_close(za) == 0;  // the entries' buffers are read here, while `entries` lives
}

inline QByteArray ZipBytes(const QString& scratch, const QList<ZipEntry>& entries) {
    if (!WriteZip(scratch, entries))
        return QByteArray();
    QFile f(scratch);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Flips bytes at the start of the data of the archive's `n`th entry (0 = first), as a bad copy would.
inline bool DamageEntry(QByteArray& zip, int n) {
    qsizetype at = -1;
    for (int i = 0; i <= n; ++i)
        if ((at = zip.indexOf("PK\x03\x04", at + 1)) < 0)
            return false;
    const auto u16 = [&](qsizetype p) { return qsizetype(uchar(zip[p]) | uchar(zip[p + 1]) << 8); };
    const qsizetype data = at + 30 + u16(at + 26) + u16(at + 28);
    if (data + 8 > zip.size())
        return false;
    for (qsizetype i = data; i < data + 8; ++i)
        zip[i] = char(zip[i] ^ 0x5a);
    return true;
}

// Every entry under `root` (hidden ones too, links not followed): relative path -> what it is.
inline QMap<QString, QByteArray> Snapshot(const QString& root) {
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString key = QDir(root).relativeFilePath(path);
        if (info.isSymLink()) {
            out[key] = "link:" + QFile::encodeName(info.symLinkTarget());
        } else if (info.isDir()) {
            out[key] = "dir";
        } else {
            QFile f(path);
            out[key] = "file:" + (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?"));
        }
    }
    return out;
}

// The files directly in `folder`: name -> bytes.
inline QMap<QString, QByteArray> FilesIn(const QString& folder) {
    QMap<QString, QByteArray> out;
    for (const QFileInfo& info :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        QFile f(info.filePath());
        const bool plain = info.isFile() && !info.isSymLink() && f.open(QIODevice::ReadOnly);
        out[info.fileName()] = plain ? f.readAll() : QByteArray("<not a file>");
    }
    return out;
}
