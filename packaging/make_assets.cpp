// Build-time helper: renders the program icon for the icon theme and writes the starter
// config.ini in code page 936, the encoding every config.ini has.
//
//   make_assets icon SIZE OUT.png
//   make_assets gbk IN.utf8 OUT      (UTF-8 text in, code page 936 with CR LF out)

#include "common/cp936.h"
#include "window/program_icon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}
}  // namespace

int main(int argc, char** argv) {
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (what == QLatin1String("icon") && argc == 4) {
        const int size = QByteArray(argv[2]).toInt();
        const QString out = QFile::decodeName(argv[3]);
        QDir().mkpath(QFileInfo(out).path());
        return size > 0 && ProgramIconImage(size).save(out, "PNG") ? 0 : 1;
    }
    if (what == QLatin1String("gbk") && argc == 4) {
        QFile in(QFile::decodeName(argv[2]));
        if (!in.open(QIODevice::ReadOnly))
            return 1;
        QString text = QString::fromUtf8(in.readAll());
        text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\n', QLatin1String("\r\n"));
        const QByteArray bytes = cp936::Encode(text);
        // A character code page 936 cannot hold would come out as '?': refuse rather than ship it.
        if (cp936::Decode(bytes) != text)
            return 1;
        return WriteFile(QFile::decodeName(argv[3]), bytes) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: make_assets icon SIZE OUT.png | make_assets gbk IN OUT\n");
    return 2;
}
