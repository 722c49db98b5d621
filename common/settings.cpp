#include "common/settings.h"

#include "common/cp936.h"
#include "common/durable.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

// How the file's text is stored. A file that is valid UTF-8 and holds more than ASCII (a text
// editor's choice) stays UTF-8; everything else is code page 936, as the programs write it.
enum class Encoding { Ascii, Gbk, Utf8 };

const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");
const QByteArray kCrLf = QByteArrayLiteral("\r\n");

// A real config.ini holds a few hundred kilobytes at most; anything far larger is no settings
// file, and reading it whole would cost the programs their memory.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
// How long a writer waits for the other program's rewrite; a rewrite takes milliseconds, so a
// holder this slow is stopped or hung, and the write is given up rather than made without it.
int g_lockWaitMs = 20000;

void Complain(const QString& text) {
    const QByteArray bytes = (text + u'\n').toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

enum class ReadOutcome { Read, Missing, Refused };

// The whole file, when it is a regular file of a sane size. Opened without blocking, so a FIFO or
// a device of that name never hangs the program.
ReadOutcome ReadWhole(const QString& path, QByteArray& bytes) {
    bytes.clear();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Refused;
    struct stat st {};
    ReadOutcome outcome = ReadOutcome::Refused;
    if (::fstat(fd, &st) != 0) {
        Complain(QStringLiteral("%1: cannot be read: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    } else if (!S_ISREG(st.st_mode)) {
        Complain(QStringLiteral("%1: not a regular file; the settings are not read from it").arg(path));
    } else if (st.st_size > kMaxFileBytes) {
        Complain(QStringLiteral("%1: %2 bytes is too large for a settings file (at most %3); it is not read")
                     .arg(path)
                     .arg(qint64(st.st_size))
                     .arg(kMaxFileBytes));
    } else {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        bytes.resize(qsizetype(st.st_size) + 1);
        qsizetype done = 0;
        outcome = ReadOutcome::Read;
        for (;;) {
            if (done == bytes.size()) {
                if (done > kMaxFileBytes) {
                    outcome = ReadOutcome::Refused;  // grew past the bound while we read
                    break;
                }
                bytes.resize(std::min<qsizetype>(done * 2, kMaxFileBytes + 1));
            }
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                outcome = ReadOutcome::Refused;
            if (n <= 0)
                break;
            done += n;
        }
        bytes.truncate(outcome == ReadOutcome::Read ? done : 0);
    }
    ::close(fd);
    return outcome;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. A short GBK text can
// pass a lax test by chance; the strict one rejects most of those.
Encoding Detect(const char* data, qsizetype size) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* const end = p + size;
    bool wide = false;
    const auto cont = [&end](const unsigned char* q, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return q < end && *q >= lo && *q <= hi;
    };
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        wide = true;
        if (c >= 0xC2 && c <= 0xDF && cont(p + 1)) {
            p += 2;
        } else if (c >= 0xE0 && c <= 0xEF && cont(p + 1, c == 0xE0 ? 0xA0 : 0x80, c == 0xED ? 0x9F : 0xBF) &&
                   cont(p + 2)) {
            p += 3;
        } else if (c >= 0xF0 && c <= 0xF4 && cont(p + 1, c == 0xF0 ? 0x90 : 0x80, c == 0xF4 ? 0x8F : 0xBF) &&
                   cont(p + 2) && cont(p + 3)) {
            p += 4;
        } else {
            return Encoding::Gbk;
        }
    }
    return wide ? Encoding::Utf8 : Encoding::Ascii;
}

QString DecodeAs(Encoding encoding, const QByteArray& bytes) {
    return encoding == Encoding::Utf8 ? QString::fromUtf8(bytes) : cp936::Decode(bytes);
}

QByteArray EncodeAs(Encoding encoding, const QString& text) {
    return encoding == Encoding::Utf8 ? text.toUtf8() : cp936::Encode(text);
}

struct Line {
    enum Kind { Other, Section, Key };
    Kind kind = Other;
    bool fresh = false;  // written by this rewrite: made from name and value, `raw` is unused
    QByteArray raw;      // the line's bytes without its terminator
    QByteArray ending;   // "\r\n", "\n", "\r" or empty for a last line without one
    QString name;        // section or key name as written (trimmed)
    QString value;       // for keys: trimmed, one pair of enclosing quotes removed

    QString Text() const { return kind == Section ? u'[' + name + u']' : name + u'=' + value; }
};

struct SectionIndex {
    int header = -1;           // line of the [section]; -1 for a section this rewrite adds
    int lastKey = -1;          // last key line of the section, -1 when it has none
    int newHeader = -1;        // for an added section: its header in Profile::added
    QHash<QString, int> keys;  // lower-case key -> first line that holds it, or ~index into `added`
    QList<int> added;          // keys this rewrite adds, in order, as indices into Profile::added
};

// The parsed file. Writes change lines in place or queue new ones, so a rewrite of N keys costs
// O(N + file size); Serialize puts the queued lines where they belong.
struct Profile {
    QByteArray bom;
    QByteArray newline = kCrLf;  // what the file's lines end with, for the lines a rewrite adds
    Encoding encoding = Encoding::Ascii;
    QList<Line> lines;
    QList<Line> added;                      // lines this rewrite adds
    QHash<QString, SectionIndex> sections;  // lower-case name -> first section of that name
    QStringList newSections;                // lower-case names of added sections, in order
    bool changed = false;                   // some write changed or added a line

    void Parse(const QByteArray& bytes);
    const QString* Find(const QString& section, const QString& key) const;
    void Set(const QString& section, const QString& key, const QString& value);
    bool FreshTextFitsGbk() const;
    bool OldTextDecodes() const;
    QByteArray Serialize(Encoding target) const;
};

void ClassifyLine(Line& line, const QString& text) {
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
    sections.clear();
    newline = kCrLf;
    bool newlineSeen = false;
    qsizetype start = 0;
    if (bytes.startsWith(kBom)) {
        bom = kBom;
        start = kBom.size();
        encoding = Encoding::Utf8;
    } else {
        encoding = Detect(bytes.constData(), bytes.size());
    }
    const char* p = bytes.constData();
    const qsizetype n = bytes.size();
    SectionIndex* current = nullptr;  // null before the first section, or inside a repeated one
    const auto add = [&](Line&& line) {
        ClassifyLine(line, DecodeAs(encoding, line.raw));
        const int i = int(lines.size());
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
        lines.append(std::move(line));
    };
    for (qsizetype i = start; i < n; ++i) {
        const char c = p[i];
        if (c != '\r' && c != '\n')
            continue;
        Line line;
        line.raw = bytes.mid(start, i - start);
        if (c == '\r' && i + 1 < n && p[i + 1] == '\n') {
            line.ending = kCrLf;
            ++i;
        } else {
            line.ending = QByteArray(1, c);
        }
        if (!newlineSeen) {
            newline = line.ending;
            newlineSeen = true;
        }
        add(std::move(line));
        start = i + 1;
    }
    if (start < n) {
        Line line;
        line.raw = bytes.mid(start);
        add(std::move(line));
    }
}

const QString* Profile::Find(const QString& section, const QString& key) const {
    const auto s = sections.constFind(AsciiLower(TrimBlanks(section)));
    if (s == sections.constEnd())
        return nullptr;
    const auto k = s->keys.constFind(AsciiLower(TrimBlanks(key)));
    if (k == s->keys.constEnd() || *k < 0)
        return nullptr;
    return &lines[*k].value;
}

void Profile::Set(const QString& sectionName, const QString& keyName, const QString& rawValue) {
    // A line break inside a value would split it into lines of its own on the next read.
    QString value = rawValue;
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    const QStringView section = TrimBlanks(sectionName);
    const QStringView key = TrimBlanks(keyName);
    const QString sectionLower = AsciiLower(section);
    auto s = sections.find(sectionLower);
    if (s == sections.end()) {
        s = sections.insert(sectionLower, SectionIndex{});
        Line header;
        header.kind = Line::Section;
        header.fresh = true;
        header.name = section.toString();
        header.ending = newline;
        s->newHeader = int(added.size());
        added.append(std::move(header));
        newSections.append(sectionLower);
    }
    const QString keyLower = AsciiLower(key);
    const auto k = s->keys.constFind(keyLower);
    if (k != s->keys.constEnd()) {
        Line& line = *k >= 0 ? lines[*k] : added[~*k];
        if (line.value == value)
            return;  // unchanged: the line keeps its bytes, whatever they are
        line.fresh = true;
        line.value = value;
        changed = true;
        if (line.ending.isEmpty())
            line.ending = newline;
        return;
    }
    Line line;
    line.kind = Line::Key;
    line.fresh = true;
    line.name = key.toString();
    line.value = value;
    line.ending = newline;
    changed = true;
    s->keys.insert(keyLower, ~int(added.size()));
    s->added.append(int(added.size()));
    added.append(std::move(line));
}

// Whether code page 936 holds every line this rewrite makes. U+FFFD counts as held: it stands for
// bytes already lost elsewhere and becomes '?' as it always has.
bool Profile::FreshTextFitsGbk() const {
    for (const QList<Line>* list : {&lines, &added})
        for (const Line& line : *list)
            if (line.fresh && !cp936::CanEncode(QString(line.Text()).remove(QChar::ReplacementCharacter)))
                return false;
    return true;
}

// Whether every line the file already has decodes without loss, so that it can move to UTF-8.
bool Profile::OldTextDecodes() const {
    for (const Line& line : lines)
        if (!line.fresh && DecodeAs(encoding, line.raw).contains(QChar::ReplacementCharacter))
            return false;
    return true;
}

// The file's bytes with this rewrite's lines in `target`. Untouched lines keep their bytes, unless
// the file is moving from code page 936 to UTF-8: then the lines that decode cleanly are converted.
QByteArray Profile::Serialize(Encoding target) const {
    const bool convert = target == Encoding::Utf8 && encoding != Encoding::Utf8;
    QHash<int, const SectionIndex*> anchors;  // line -> the section whose added keys follow it
    for (const SectionIndex& s : sections)
        if (s.header >= 0 && !s.added.isEmpty())
            anchors.insert(s.lastKey >= 0 ? s.lastKey : s.header, &s);
    QByteArray out;
    qsizetype size = bom.size();
    for (const Line& line : lines)
        size += line.raw.size() + line.ending.size();
    out.reserve(size + added.size() * 48);
    out += bom;
    const auto put = [&](const Line& line) {
        if (line.fresh) {
            out += EncodeAs(target, line.Text());
        } else if (convert) {
            const QString text = cp936::Decode(line.raw);
            out += text.contains(QChar::ReplacementCharacter) ? line.raw : text.toUtf8();
        } else {
            out += line.raw;
        }
    };
    bool open = false;  // the last line has no terminator
    for (int i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        put(line);
        const SectionIndex* s = anchors.value(i);
        out += line.ending.isEmpty() && s ? newline : line.ending;
        open = line.ending.isEmpty() && !s;
        if (s)
            for (const int a : s->added) {
                put(added[a]);
                out += added[a].ending;
            }
    }
    if (open && !newSections.isEmpty())
        out += newline;
    for (const QString& name : newSections) {
        const SectionIndex& s = *sections.constFind(name);
        for (const int a : QList<int>{s.newHeader} + s.added) {
            put(added[a]);
            out += added[a].ending;
        }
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
    QByteArray bytes;
    if (id.exists && ReadWhole(path, bytes) == ReadOutcome::Read)
        profile->Parse(bytes);
    // Only remember what we know matches the file: a file that changed while we read it is
    // simply parsed again next time.
    entry.identity = IdentityOf(path) == id ? id : Identity{};
    entry.profile = profile;
    return profile;
}

// The platform's profile function cuts trailing blanks off the default it is given.
QString DefaultText(const QString& def) {
    qsizetype e = def.size();
    while (e > 0 && (def[e - 1] == u' ' || def[e - 1] == u'\t'))
        --e;
    return e == def.size() ? def : def.left(e);
}

}  // namespace

QString ReadSetting(const QString& section, const QString& key, const QString& def, const QString& path) {
    const auto profile = Load(path);
    const QString* value = profile->Find(section, key);
    return value ? *value : DefaultText(def);
}

std::shared_ptr<const void> SettingsReading(const QString& path) {
    return Load(path);
}

QStringList ReadSettingValues(const QString& section, const QStringList& keys, const QString& def,
                              const QString& path) {
    const auto profile = Load(path);
    const QString fallback = DefaultText(def);
    QStringList values;
    values.reserve(keys.size());
    for (const QString& key : keys) {
        const QString* value = profile->Find(section, key);
        values.append(value ? *value : fallback);
    }
    return values;
}

namespace {

// What killed writers left: temporary files of config.ini. Only called with the lock held, when no
// live writer has one.
void RemoveStaleTemporaries(const QString& path) {
    const QFileInfo info(path);
    const QString prefix = info.fileName() + QStringLiteral(".new-");
    QDir dir = info.absoluteDir();
    for (const QFileInfo& f : dir.entryInfoList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System))
        if (!f.isSymLink())
            QFile::remove(f.absoluteFilePath());
}

}  // namespace

void SetSettingsLockWaitForTests(int ms) {
    g_lockWaitMs = ms;
}

bool WriteSettings(const QString& path, const QList<SettingWrite>& writes) {
    if (writes.isEmpty())
        return true;
    // Serialises the read-modify-write with the other program. Never written without it: a
    // write made beside another's would lose one of them.
    durable::FileLock lock;
    if (!lock.Acquire(path + QStringLiteral(".lock"), g_lockWaitMs)) {
        const int err = lock.ErrorNumber();
        Complain(QStringLiteral("%1: not written, the settings lock could not be taken: %2")
                     .arg(path, err == EWOULDBLOCK ? QStringLiteral("another program holds it still")
                                                   : QString::fromLocal8Bit(std::strerror(err))));
        return false;
    }
    RemoveStaleTemporaries(path);

    Profile profile;
    QByteArray old;
    const ReadOutcome read = ReadWhole(path, old);
    if (read == ReadOutcome::Refused)
        return false;  // never replace a file we could not read
    profile.Parse(old);
    for (const SettingWrite& w : writes)
        profile.Set(w.section, w.key, w.value);
    if (!profile.changed)
        return true;  // every key already holds its value: the file stays as it is

    // The file stays in the encoding it was read in; a file of ASCII alone takes code page 936.
    // Where code page 936 cannot hold the new text, the whole file moves to UTF-8 when that loses
    // nothing of it (else the text gets '?', as it always has). Code page 936 bytes that would
    // read back as UTF-8 are written as UTF-8 instead: what is written is always what is read.
    Encoding target = profile.encoding == Encoding::Ascii ? Encoding::Gbk : profile.encoding;
    if (target == Encoding::Gbk && !profile.FreshTextFitsGbk() && profile.OldTextDecodes())
        target = Encoding::Utf8;
    QByteArray bytes = profile.Serialize(target);
    if (target == Encoding::Gbk && Detect(bytes.constData(), bytes.size()) == Encoding::Utf8)
        bytes = profile.Serialize(Encoding::Utf8);

    // The file keeps its rights; a new one gets what any new file of the user gets.
    unsigned mode = 0;
    struct stat st {};
    if (read == ReadOutcome::Read && ::stat(QFile::encodeName(path).constData(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    QString error;
    const bool ok = durable::ReplaceFile(path, bytes, mode, &error);
    if (!ok)
        Complain(error);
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

std::optional<int> WholeNumberSign(const QString& text) {
    const QStringView t = TrimBlanks(text);
    qsizetype i = !t.isEmpty() && (t[0] == u'-' || t[0] == u'+') ? 1 : 0;
    if (i == t.size())
        return std::nullopt;
    bool zero = true;
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9')
            return std::nullopt;
        zero = zero && t[i] == u'0';
    }
    return zero ? 0 : t[0] == u'-' ? -1 : 1;
}

int ToCount(const QString& text) {
    const auto n = ToWholeNumber(text);
    return n && *n > 0 ? *n : 0;
}
