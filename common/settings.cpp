#include "settings.h"

#include "cp936.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>

#include <sys/stat.h>

#include <memory>

namespace {

QString AsciiLower(QStringView s) {
    QString out = s.toString();
    for (QChar& c : out)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return out;
}

// Trims blanks (space and tab), as the profile functions do around names and values.
QStringView TrimBlanks(QStringView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t'))
        ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t'))
        --e;
    return s.mid(b, e - b);
}

struct Line {
    enum Kind { Other, Section, Key };
    Kind kind = Other;
    QByteArray raw;      // the line's bytes without its terminator
    QByteArray ending;   // "\r\n", "\n", "\r" or empty for a last line without one
    QString name;        // section or key name as written (trimmed)
    QString value;       // for keys: trimmed, one pair of enclosing quotes removed
};

struct SectionIndex {
    int header = -1;     // line of the [section]
    int lastKey = -1;    // last key line of the section, -1 when it has none
    QHash<QString, int> keys;  // lower-case key -> first line that holds it
};

struct Profile {
    QList<Line> lines;
    QHash<QString, SectionIndex> sections;  // lower-case name -> first section of that name

    void Parse(const QByteArray& bytes);
    void Reindex();
    const QString* Find(const QString& section, const QString& key) const;
    void Set(const QString& section, const QString& key, const QString& value);
    QByteArray Serialize() const;
};

void ClassifyLine(Line& line) {
    const QString text = cp936::Decode(line.raw);
    const QStringView t = TrimBlanks(text);
    line.kind = Line::Other;
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        if (close > 0) {
            line.kind = Line::Section;
            line.name = TrimBlanks(t.mid(1, close - 1)).toString();
        }
        return;
    }
    if (t.startsWith(u';'))
        return;
    const qsizetype eq = t.indexOf(u'=');
    if (eq < 0)
        return;
    line.kind = Line::Key;
    line.name = TrimBlanks(t.left(eq)).toString();
    QStringView v = TrimBlanks(t.mid(eq + 1));
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    line.value = v.toString();
}

void Profile::Parse(const QByteArray& bytes) {
    lines.clear();
    const char* p = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        if (c != '\r' && c != '\n')
            continue;
        Line line;
        line.raw = bytes.mid(start, i - start);
        if (c == '\r' && i + 1 < n && p[i + 1] == '\n') {
            line.ending = QByteArrayLiteral("\r\n");
            ++i;
        } else {
            line.ending = QByteArray(1, c);
        }
        ClassifyLine(line);
        lines.append(std::move(line));
        start = i + 1;
    }
    if (start < n) {
        Line line;
        line.raw = bytes.mid(start);
        ClassifyLine(line);
        lines.append(std::move(line));
    }
    Reindex();
}

void Profile::Reindex() {
    sections.clear();
    SectionIndex* current = nullptr;  // null before the first section, or inside a repeated one
    for (int i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.kind == Line::Section) {
            const QString lower = AsciiLower(line.name);
            if (sections.contains(lower)) {
                current = nullptr;
            } else {
                current = &sections[lower];
                current->header = i;
            }
        } else if (line.kind == Line::Key && current) {
            const QString lower = AsciiLower(line.name);
            if (!current->keys.contains(lower))
                current->keys.insert(lower, i);
            current->lastKey = i;
        }
    }
}

const QString* Profile::Find(const QString& section, const QString& key) const {
    const auto s = sections.constFind(AsciiLower(TrimBlanks(section)));
    if (s == sections.constEnd())
        return nullptr;
    const auto k = s->keys.constFind(AsciiLower(TrimBlanks(key)));
    if (k == s->keys.constEnd())
        return nullptr;
    return &lines[*k].value;
}

Line MakeLine(const QString& text) {
    Line line;
    line.raw = cp936::Encode(text);
    line.ending = QByteArrayLiteral("\r\n");
    ClassifyLine(line);
    return line;
}

void Profile::Set(const QString& sectionName, const QString& keyName, const QString& rawValue) {
    // A line break inside a value would split it into lines of its own on the next read.
    QString value = rawValue;
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    const QString section = TrimBlanks(sectionName).toString();
    const QString key = TrimBlanks(keyName).toString();
    auto s = sections.find(AsciiLower(section));
    if (s != sections.end()) {
        const auto k = s->keys.constFind(AsciiLower(key));
        if (k != s->keys.constEnd()) {
            Line& line = lines[*k];
            const QByteArray ending = line.ending.isEmpty() ? QByteArrayLiteral("\r\n") : line.ending;
            line = MakeLine(line.name + u'=' + value);
            line.ending = ending;
            return;
        }
        const int after = s->lastKey >= 0 ? s->lastKey : s->header;
        if (lines[after].ending.isEmpty())
            lines[after].ending = QByteArrayLiteral("\r\n");
        lines.insert(after + 1, MakeLine(key + u'=' + value));
        Reindex();
        return;
    }
    if (!lines.isEmpty() && lines.back().ending.isEmpty())
        lines.back().ending = QByteArrayLiteral("\r\n");
    lines.append(MakeLine(u'[' + section + u']'));
    lines.append(MakeLine(key + u'=' + value));
    Reindex();
}

QByteArray Profile::Serialize() const {
    QByteArray out;
    qsizetype size = 0;
    for (const Line& line : lines)
        size += line.raw.size() + line.ending.size();
    out.reserve(size);
    for (const Line& line : lines) {
        out += line.raw;
        out += line.ending;
    }
    return out;
}

// What tells us the file changed since we parsed it.
struct Identity {
    bool exists = false;
    qint64 device = 0, inode = 0, size = 0, mtimeNs = 0;
    bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const QString& path) {
    Identity id;
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0)
        return id;
    id.exists = true;
    id.device = static_cast<qint64>(st.st_dev);
    id.inode = static_cast<qint64>(st.st_ino);
    id.size = static_cast<qint64>(st.st_size);
#if defined(__APPLE__)
    id.mtimeNs = qint64(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#elif defined(_WIN32)
    id.mtimeNs = qint64(st.st_mtime) * 1000000000;
#else
    id.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
    return id;
}

struct CacheEntry {
    Identity identity;
    std::shared_ptr<const Profile> profile;
};

QMutex cacheMutex;
QHash<QString, CacheEntry>& Cache() {
    static QHash<QString, CacheEntry> cache;
    return cache;
}

// The parsed file, re-read only when its identity changed since the last parse.
std::shared_ptr<const Profile> Load(const QString& path) {
    const Identity id = IdentityOf(path);
    QMutexLocker lock(&cacheMutex);
    CacheEntry& entry = Cache()[path];
    if (entry.profile && entry.identity == id)
        return entry.profile;
    auto profile = std::make_shared<Profile>();
    if (id.exists) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            profile->Parse(file.readAll());
    }
    // Only remember what we know matches the file: a file that changed while we read it is
    // simply parsed again next time.
    entry.identity = IdentityOf(path) == id ? id : Identity{};
    entry.profile = profile;
    return profile;
}

}  // namespace

QString ReadSetting(const QString& section, const QString& key, const QString& def, const QString& path) {
    const auto profile = Load(path);
    const QString* value = profile->Find(section, key);
    return value ? *value : def;
}

QStringList ReadSettingValues(const QString& section, const QStringList& keys, const QString& def,
                              const QString& path) {
    const auto profile = Load(path);
    QStringList values;
    values.reserve(keys.size());
    for (const QString& key : keys) {
        const QString* value = profile->Find(section, key);
        values.append(value ? *value : def);
    }
    return values;
}

bool WriteSettings(const QString& path, const QList<SettingWrite>& writes) {
    if (writes.isEmpty())
        return true;
    // Serialises the read-modify-write with the other program; a lock left by a crashed writer
    // is taken over once its owner is gone.
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    const bool locked = lock.tryLock(5000);
    Q_UNUSED(locked);  // without the lock (read-only folder, stuck peer) we still try: losing
                       // this write for certain would be worse than a rare race

    Profile profile;
    {
        QFile file(path);
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly))
                return false;  // never replace a file we could not read
            profile.Parse(file.readAll());
        }
    }
    for (const SettingWrite& w : writes)
        profile.Set(w.section, w.key, w.value);

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = profile.Serialize();
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return false;
    }
    const bool ok = out.commit();
    QMutexLocker cacheLock(&cacheMutex);
    Cache().remove(path);
    return ok;
}

void WriteSetting(const QString& section, const QString& key, const QString& value, const QString& path) {
    WriteSettings(path, {{section, key, value}});
}

std::optional<int> ToWholeNumber(const QString& text) {
    const QStringView t = TrimBlanks(text);
    if (t.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    const bool negative = t[0] == u'-';
    if (t[0] == u'-' || t[0] == u'+')
        ++i;
    if (i == t.size())
        return std::nullopt;
    qint64 v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9')
            return std::nullopt;
        v = v * 10 + (t[i].unicode() - u'0');
        if (v > 32768)
            return std::nullopt;
    }
    if (negative)
        v = -v;
    if (v < -32768 || v > 32767)
        return std::nullopt;
    return static_cast<int>(v);
}

int ToCount(const QString& text) {
    const auto n = ToWholeNumber(text);
    return n && *n > 0 ? *n : 0;
}
