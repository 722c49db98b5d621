/*
 * Checks the settings, listing, code page 936, archive, XMLTV and search code against arbitrary
 * bytes. Each target turns its input into a file or buffer, runs the code on it, and compares the
 * outcome with a second way of getting the same answer or with a rule that must hold for whatever
 * input. A broken rule aborts the process, which libFuzzer takes as a crash and keeps the input
 * for; a target that gets to its end returns 0. The targets that need files share one temporary
 * folder that outlives a single input, so each must replace or clear what the previous run left
 * there.
 */
#include "fuzz/targets.h"

#include "data/channels.h"
#include "common/cp936.h"
#include "data/listing.h"
#include "weekfetch/modUnZip.h"
#include "data/search.h"
#include "common/settings.h"
#include "common/week.h"
#include "listings/xmltv.h"

#include <QDir>
#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUtf8StringView>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Ends by abort rather than by an exception or a return value, so no caller can swallow a failed
// check and the fuzzer sees it at once.
[[noreturn]] void Fail(const char* what, const QString& detail = QString()) {
    std::fprintf(stderr, "fuzz check failed: %s %s\n", what, qPrintable(detail));
    std::abort();
}

// The do/while makes the macro a single statement, so it can stand unbraced between if and else as
// at the end of FuzzSettings. The detail arguments are evaluated only when the condition fails, so
// the hex dumps cost nothing on a passing run. The condition itself always runs, and some callers
// open or write a file inside it.
#define CHECK(cond, ...)                \
    do {                                \
        if (!(cond))                    \
            Fail(#cond, ##__VA_ARGS__); \
    } while (0)

// Both statics are set up on the first call, dir before the path taken from it. The folder is
// removed when the process exits normally, but stays behind after an abort, which runs no
// destructors.
const QString& WorkDir() {
    static QTemporaryDir dir;
    static const QString path = dir.path();
    return path;
}

// Writes the input as a new file with a modification time of its own, so the settings cache,
// which keys on (file, size, time), always sees a new file.
QString WriteInput(const QString& name, const uint8_t* data, size_t size) {
    // Seconds since the epoch, raised by one per call, so two inputs of equal size written under
    // one name within the same real second still differ in time.
    static qint64 stamp = 1000000000;
    const QString path = WorkDir() + u'/' + name;
    QFile::remove(path);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        Fail("cannot write the input file");
    f.write(reinterpret_cast<const char*>(data), qint64(size));
    // The buffered bytes must reach the file before utimensat below; a later flush would set the
    // modification time back to the current clock.
    f.close();
    // Braced initialisers run left to right, so access and modification time get the same new
    // value: 1000000001 both on the first call.
    const timespec times[2] = {{++stamp, 0}, {stamp, 0}};
    utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
    return path;
}

// Hex keeps an input with NUL or unprintable bytes whole in the failure message: the bytes 0 and
// 255 print as 00ff.
QString Bytes(const uint8_t* data, size_t size) {
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).toHex());
}

}  // namespace

// A file that can't be opened reads as empty, so a caller can't tell it from an empty one.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads every section and key pair below, writes the found values back, then writes four new
// values. After each write it checks what had to change and what had to stay.
int FuzzSettings(const uint8_t* data, size_t size) {
    const QString path = WriteInput(QStringLiteral("config.ini"), data, size);
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    // "System " and " NUM" differ from "system" and "num" only in case and outer blanks. They have
    // to name the same entries, so the map below is keyed by trimmed lower-case names.
    const QStringList sections = {QStringLiteral("0"),  QStringLiteral("1"),      QStringLiteral("sc"),
                                  QStringLiteral("tx"), QStringLiteral("system"), QStringLiteral("System ")};
    const QStringList keys = {QStringLiteral("num"), QStringLiteral("0"),           QStringLiteral("1"),
                              QStringLiteral("sc"),  QStringLiteral("downloading"), QStringLiteral(" NUM")};
    // Stands for "key not found". A key whose value in the file is exactly this counts as absent
    // too and is left out of the rewrite.
    const QString missing = QStringLiteral("\x01");
    QHash<QString, QString> before;
    QList<SettingWrite> same;  // every key found, with the value it has
    for (const QString& s : sections)
        for (const QString& k : keys) {
            // For an absent key the default itself must lose its trailing blanks and come back
            // equal to missing, or the comparison with the second read fails.
            const QString v = ReadSetting(s, k, QStringLiteral("\x01 \t "), path);  // trailing blanks go
            CHECK(ReadSetting(s, k, missing, path) == v, s + u'/' + k);             // the cache agrees
            before.insert(s.trimmed().toLower() + u'/' + k.trimmed().toLower(), v);
            if (v != missing)
                same.append({s, k, v});
            // The results are dropped: the calls are here only so that a crash on an odd value
            // shows up.
            ToCount(v);
            WholeNumberSign(v);
        }

    for (const QString& s : sections) {  // the bulk read agrees with the key by key one
        const QStringList values = ReadSettingValues(s, keys, missing, path);
        for (qsizetype i = 0; i < keys.size(); ++i)
            CHECK(values.at(i) == before.value(s.trimmed().toLower() + u'/' + keys.at(i).trimmed().toLower()), s);
    }

    // Writing keys the values they have changes no byte of the file.
    if (!same.isEmpty()) {
        // The list may name one entry twice in different spellings, such as system/num and "System
        // "/" NUM", and the file must still come out byte for byte the same.
        if (!WriteSettings(path, same))
            Fail("WriteSettings failed on a writable file");
        CHECK(ReadAll(path) == input, Bytes(data, size));
    }

    // Covers keys that may exist already, a section and key outside ASCII, and a value holding the
    // characters that INI syntax uses. The second value is the one the encoding check at the end
    // looks for.
    const QList<SettingWrite> writes = {
        {QStringLiteral("tx"), QStringLiteral("num"), QStringLiteral("2")},
        {QStringLiteral("tx"), QStringLiteral("0"), QStringLiteral("08/01/15,19:30 新闻,cctv-3,3")},
        {QStringLiteral("system"), QStringLiteral("downloading"), QStringLiteral("1")},
        {QStringLiteral("新节"), QStringLiteral("键"), QStringLiteral("值 =[x]")},
    };
    if (!WriteSettings(path, writes))
        Fail("WriteSettings failed on a writable file");
    for (const SettingWrite& w : writes) {
        CHECK(ReadSetting(w.section, w.key, QString(), path) == w.value,
              w.section + u'/' + w.key + u' ' + Bytes(data, size));
        // What remains in before are the entries these writes did not touch; they must still read
        // as they did at the start.
        before.remove(w.section.toLower() + u'/' + w.key.toLower());
    }
    for (const QString& s : sections)
        for (const QString& k : keys) {
            const QString id = s.trimmed().toLower() + u'/' + k.trimmed().toLower();
            if (before.contains(id))
                CHECK(ReadSetting(s, k, missing, path) == before.value(id), id + u' ' + Bytes(data, size));
        }

    // The file keeps its encoding: a byte-order mark stays, UTF-8 stays valid UTF-8, and code
    // page 936 (anything else that holds more than ASCII) gets the new text in code page 936.
    const QByteArray output = ReadAll(path);
    const QByteArray bom = QByteArrayLiteral("\xEF\xBB\xBF");
    const bool wide = std::any_of(input.begin(), input.end(), [](char c) { return c & 0x80; });
    // The mark is tested first because such a file also has high bytes and would otherwise fall
    // into a later case. Input of plain ASCII matches no branch, so its output encoding is left
    // open.
    if (input.startsWith(bom))
        CHECK(output.startsWith(bom), Bytes(data, size));
    else if (wide && QUtf8StringView(input).isValidUtf8())
        CHECK(QUtf8StringView(output).isValidUtf8(), Bytes(data, size));
    else if (wide)
        CHECK(output.contains(cp936::Encode(writes[1].value)) || input.contains(cp936::Encode(writes[1].value)),
              Bytes(data, size));
    return 0;
}

// Checks the line reader, the split into days, the search over lines, the file name lookup and the
// search over a file, the last two against a slower plain version of the same rule.
int FuzzListing(const uint8_t* data, size_t size) {
    const QString path = WriteInput(QStringLiteral("listing.txt"), data, size);
    const QStringList lines = ReadListingLines(path);
    for (const QString& line : lines)
        CHECK(!line.contains(u'\r') && !line.contains(u'\n'));
    // The check on the next day's name asks for entry d + 1, so DayNames must hold an entry at
    // index 7 for the last round.
    for (int d = 0; d < 7; ++d) {
        const QStringList section = DaySection(lines, d);
        if (section.isEmpty())
            continue;
        CHECK(section.first().contains(DayNames().at(d)));
        for (qsizetype i = 0; i < section.size(); ++i) {
            CHECK(!IsBlankLine(section.at(i)));
            // The first line is exempt, since a heading may name the following day as well as its
            // own.
            CHECK(i == 0 || !section.at(i).contains(DayNames().at(d + 1)));
        }
    }
    // The search: every searchable line once with "", and each record made of its four fields.
    qsizetype searchable = 0;
    for (const QString& line : lines) {
        const QString t = TrimSpaces(line);
        // A line with a slash as its third character, like 08/01/14, is not a programme and is
        // left out of the count; a line of one or two characters is counted.
        if (!t.isEmpty() && !(t.size() >= 3 && t[2] == u'/'))
            ++searchable;
    }
    int asked = 0;
    QStringList all;
    SearchLines(
        lines, QString(), 3,
        [&asked] {
            ++asked;
            return QStringLiteral("频道");
        },
        all);
    CHECK(all.size() == searchable);
    // The channel name is asked for lazily: once however many lines match, and not at all when
    // none does.
    CHECK(asked == (all.isEmpty() ? 0 : 1));
    for (const QString& r : all) {
        CHECK(r.endsWith(QStringLiteral(",频道,3")));
        // The first field is at most eight characters, the length of 08/01/15. A record without a
        // comma can't slip through as -1, because the check before it requires one.
        CHECK(r.indexOf(u',') <= 8);
    }
    const QString word = lines.isEmpty() ? QStringLiteral("新闻") : lines.first().left(2);
    QStringList found;
    SearchLines(
        lines, word, -7, [] { return QString(); }, found);
    // The empty word matches every searchable line, so another word can only find as many or
    // fewer.
    CHECK(found.size() <= all.size());
    for (const QString& r : found)
        CHECK(r.endsWith(QStringLiteral(",,-7")) && r.contains(word));
    const QString text = ResultText(found);
    CHECK(found.isEmpty() ? text.isEmpty() : text.startsWith(QStringLiteral("\r\n")));

    // The folder's index finds what the lookup rule finds, with the lines as file names and
    // pieces of them as channel names.
    QStringList names;
    for (const QString& line : lines)
        if (names.size() < 64 && !line.isEmpty() && !line.contains(QChar(0)) && !names.contains(line))
            names << line;
    const WeekListing index = WeekListing::FromNames(names);
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    // The lookup rule spelled out step by step. With the names 1a and a.txt and the lookup text a,
    // a.txt wins although 1a sorts first. An empty lookup text is contained in every name, so
    // unless the whole channel name matches exactly, the first sorted name is returned.
    const auto rule = [&sorted](const QString& channel) {
        const QString lookup = LookupText(channel);
        // A name that is exactly the text + ".txt", or the text, wins; then the first holding it.
        if (!lookup.isEmpty())
            for (const QString& exact : {lookup + QStringLiteral(".txt"), lookup})
                if (sorted.contains(exact))
                    return exact;
        if (lookup != channel)  // then the whole name, as XMLTV imports name their files
            for (const QString& exact : {channel + QStringLiteral(".txt"), channel})
                if (sorted.contains(exact))
                    return exact;
        for (const QString& name : sorted)
            if (name.contains(lookup))
                return name;
        return QString();
    };
    for (qsizetype i = 0; i < qMin<qsizetype>(lines.size(), 64); ++i) {
        const QString& line = lines.at(i);
        // Moves the cut with the input size and the line number. With size 10, i = 3 and a line of
        // 5 characters it is 13 % 5 = 3, and the four characters asked for there are clipped to
        // the two left. The empty case avoids a division by zero.
        const qsizetype at = line.isEmpty() ? 0 : qsizetype(size + size_t(i)) % line.size();
        for (const QString& channel : {line, line.mid(at, 1 + i % 4), QStringLiteral("cctv-") + line.mid(at, 2)})
            CHECK(index.Find(channel) == rule(channel), channel + u' ' + Bytes(data, size));
    }

    // The search of the file itself (which may work on its bytes) finds exactly what the search
    // of its decoded lines finds, for words taken from the file and for a few fixed ones.
    const QString folder = WorkDir() + QStringLiteral("/week");
    QDir().mkpath(folder);
    // QFile::copy does not overwrite, so without this the search would run on the file of an
    // earlier input.
    QFile::remove(folder + QStringLiteral("/频道.txt"));
    QFile::copy(path, folder + QStringLiteral("/频道.txt"));
    const WeekListing listing = WeekListing::Read(folder);
    const QString decoded = cp936::Decode(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList words = {QString(), QStringLiteral("新闻"), QStringLiteral(" "), QStringLiteral("/"),
                         QStringLiteral("0")};
    if (!decoded.isEmpty()) {
        // Text that is not empty came from at least one byte, so data[0] exists. With data[0] =
        // 200 and 7 characters, 26200 % 7 = 6 is the start. The cut across characters below reads
        // up to byte 3, hence its size test.
        const qsizetype at = qsizetype(data[0]) * 131 % decoded.size();
        words << decoded.mid(at, 1 + data[0] % 3) << decoded.mid(decoded.size() / 2, 2);
        // Characters whose bytes lie in the file across two of its characters.
        if (size >= 4)
            words << cp936::Decode(reinterpret_cast<const char*>(data) + 1, 2 + data[0] % 2);
    }
    for (const QString& w : words) {
        // The two lists must match in content and order. SearchChannel gets the channel name with
        // spaces round it, which must not stop it from finding the file.
        QStringList slow, fast;
        SearchLines(
            lines, w, 5, [] { return QStringLiteral("频道"); }, slow);
        SearchChannel(
            listing, folder, QStringLiteral(" 频道 "), 5, w, [] { return QStringLiteral("频道"); }, fast);
        CHECK(slow == fast,
              Bytes(reinterpret_cast<const uint8_t*>(w.utf16()), size_t(w.size()) * 2) + u' ' + Bytes(data, size));
    }
    return 0;
}

// Checks that decoding never lengthens the input, that clean text survives a round trip, and that
// StartsCharacterAt agrees with a definition made from Decode alone.
int FuzzCp936(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const QString s = cp936::Decode(bytes, qsizetype(size));
    CHECK(s.size() <= qsizetype(size));
    // U+FFFD marks bytes that had no character; what they were is lost, so only text without it
    // must survive encoding and decoding.
    if (!s.contains(QChar(0xFFFD)))
        CHECK(cp936::Decode(cp936::Encode(s)) == s, Bytes(data, size));
    // Where a character starts: exactly where a cut decodes as the whole does.
    for (qsizetype at = 0; at <= qsizetype(size) && at < 256; ++at) {
        // A cut inside a two-byte character decodes its halves apart, and the joined text differs
        // from s. Offsets 0 and size leave one part empty and count as starts. Each cut decodes
        // the whole input again, so only the first 256 offsets are tried.
        const bool starts = cp936::Decode(bytes, at) + cp936::Decode(bytes + at, qsizetype(size) - at) == s;
        CHECK(cp936::StartsCharacterAt(bytes, qsizetype(size), at) == starts, Bytes(data, size));
    }
    // The same bytes as UTF-16 text, lone surrogates and all.
    const QString units(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    const QByteArray encoded = cp936::Encode(units);
    // Encoding must give no more characters than there were units, even where a unit has no place
    // in the code page.
    CHECK(cp936::Decode(encoded).size() <= units.size());
    return 0;
}

// Extracts the input as an archive over an old week folder or over none, then walks the tree:
// nothing may land outside the target, and a failure must leave things as they were.
int FuzzExtract(const uint8_t* data, size_t size) {
    const QString root = WorkDir() + QStringLiteral("/x");
    QDir(root).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/kvet"));
    const QString archive = root + QStringLiteral("/tmp.zip");
    {
        // The block closes the file, so the whole archive is on disk before ExtractArchive opens
        // it.
        QFile f(archive);
        if (!f.open(QIODevice::WriteOnly))
            Fail("cannot write the archive");
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // Half the inputs find last week's folder in place, half find none.
    const QString target = root + QStringLiteral("/kvet/2008-1-14");
    // Chosen by the parity of the size, so one input takes the same path on each run.
    const bool existed = size % 2;
    const QByteArray old = "old listing";
    if (existed) {
        QDir().mkpath(target);
        QFile f(target + QStringLiteral("/1.txt"));
        f.open(QIODevice::WriteOnly);
        f.write(old);
    }
    weekfetch::UnzipPrompts prompts;
    int asked = 0;
    prompts.password = [&asked](const QString&) -> std::optional<QString> {
        // Odd calls answer with a password and even ones decline, so a repeated question meets
        // both replies.
        return ++asked % 2 ? std::optional<QString>(QStringLiteral("secret")) : std::nullopt;
    };
    prompts.replace = [](const QString&) { return 102; };
    weekfetch::UnzipOptions options;
    // 4 MiB, or 4194304 bytes; it bounds what one input can write and is the limit checked against
    // the files found below.
    options.maxTotalBytes = 4 << 20;
    int rc = -1;
    try {
        rc = weekfetch::ExtractArchive(archive, target, prompts, options);
    } catch (const weekfetch::UnzipError&) {
        // Turns the exception into a code, so the checks below treat a throw and a returned error
        // alike.
        rc = -2;
    }
    // Nothing but the archive, the data folder and the week folder's plain files.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    qint64 total = 0;
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo fi(p);
        if (p == archive || p == root + QStringLiteral("/kvet") || p == target)
            continue;
        // The parent must be the target itself, so a file in a subfolder fails here, and the
        // subfolder fails the next check.
        CHECK(fi.absolutePath() == target, p);
        // isFile follows links, so a link to a plain file would pass without the separate
        // isSymLink test.
        CHECK(fi.isFile() && !fi.isSymLink(), p);
        total += fi.size();
    }
    // The 11 bytes of the old listing are allowed on top, since 1.txt may be among the files
    // counted.
    CHECK(total <= options.maxTotalBytes + qint64(old.size()));
    // Extraction is all or nothing: after a failure the old folder holds just its old file with
    // the old content, or, if there was none, no folder exists.
    if (rc != weekfetch::kUnzipOk) {
        const QStringList names = QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (existed) {
            CHECK(names == QStringList{QStringLiteral("1.txt")}, QString::number(rc) + u' ' + names.join(u' '));
            QFile f(target + QStringLiteral("/1.txt"));
            CHECK(f.open(QIODevice::ReadOnly) && f.readAll() == old);
        } else {
            CHECK(!QFileInfo::exists(target), QString::number(rc));
        }
    } else {
        CHECK(QFileInfo(target).isDir());
    }
    return 0;
}

namespace {

// The guide is compared only when ok is true; the error fields are compared either way.
struct XmltvReading {
    bool ok = false;
    listings::ConvertError error;
    listings::WeekGuide guide;
};

// Week and zone are fixed, so the result depends on the bytes, batch and spill alone. The default
// spill of 2^40 bytes is far above what an input reaches.
XmltvReading ReadXmltvBytes(const QByteArray& bytes, qsizetype batch, qint64 spill = qint64(1) << 40) {
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    listings::ConvertOptions options;
    options.monday = QDate(2008, 1, 14);
    options.zone = QTimeZone("Asia/Shanghai");
    options.batchBytes = batch;
    options.maxInflatedBytes = 8 << 20;
    // Taken from the input's size, so the readings of one input share the setting and can be
    // compared.
    options.requireProgrammes = bytes.size() % 2;
    options.spillBytes = spill;
    XmltvReading r;
    r.ok = listings::ReadXmltv(in, options, r.guide, r.error);
    return r;
}

QString Described(const XmltvReading& r) {
    return r.ok ? QStringLiteral("ok") : listings::ErrorText(QStringLiteral("guide"), r.error);
}

}  // namespace

// Reads one input three times with different batch and spill settings, which must change neither
// guide nor error, then checks the file names and day headings of the result.
int FuzzXmltv(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const XmltvReading whole = ReadXmltvBytes(bytes, 0);
    // Pieces of a few bytes cut after almost every child of the root (their programmes spilled
    // as soon as they are read), and one piece.
    for (const qsizetype batch : {qsizetype(1), qsizetype(1) << 20}) {
        const XmltvReading pieces = ReadXmltvBytes(bytes, batch, batch == 1 ? 0 : qint64(1) << 40);
        // Line and column are compared as well: an error met in a small piece must be reported at
        // its place in the whole document.
        CHECK(pieces.ok == whole.ok && pieces.error.message == whole.error.message &&
                  pieces.error.line == whole.error.line && pieces.error.column == whole.error.column,
              Described(whole) + QStringLiteral(" / ") + Described(pieces) + u' ' + Bytes(data, size));
        if (!whole.ok)
            continue;
        const listings::WeekGuide& a = whole.guide;
        const listings::WeekGuide& b = pieces.guide;
        CHECK(a.channels.size() == b.channels.size() && a.programmesInWeek == b.programmesInWeek &&
                  a.programmesOutside == b.programmesOutside && a.malformed == b.malformed &&
                  a.duplicates == b.duplicates,
              Bytes(data, size));
        for (int i = 0; i < a.channels.size(); ++i) {
            CHECK(a.channels[i].fileName == b.channels[i].fileName &&
                      a.channels[i].listedName == b.channels[i].listedName,
                  Bytes(data, size));
            // Compares the finished listing bytes, so differences in the order or text of
            // programmes show here; the loop below covers details fetched through DetailsOf,
            // spilled or not.
            CHECK(a.ListingBytes(i) == b.ListingBytes(i), Bytes(data, size));
            for (qsizetype k = 0; k < a.channels[i].programmes.size(); ++k) {
                const listings::ProgrammeDetails da = listings::DetailsOf(a, a.channels[i].programmes[k]);
                const listings::ProgrammeDetails db = listings::DetailsOf(b, b.channels[i].programmes[k]);
                CHECK(da.description == db.description && da.categories == db.categories && da.icon == db.icon &&
                          a.channels[i].programmes[k].stopLocal == b.channels[i].programmes[k].stopLocal,
                      Bytes(data, size));
            }
        }
    }
    if (!whole.ok)
        return 0;
    // Every file is its own: unique without regard to case, hidden from no lookup, and the name
    // config.ini would list finds it by the guide's rule (an exact name first).
    QSet<QString> files;
    for (const listings::WeekChannel& c : whole.guide.channels) {
        CHECK(c.fileName.endsWith(QStringLiteral(".txt")) && !c.fileName.startsWith(u'.'), c.fileName);
        // Commas separate the fields of a record, and a slash would lead out of the week folder.
        CHECK(!c.fileName.contains(u'/') && !c.fileName.contains(u',') && !c.listedName.contains(u','), c.fileName);
        CHECK(!files.contains(c.fileName.toLower()), c.fileName);
        files.insert(c.fileName.toLower());
        CHECK(LookupText(c.listedName) + QStringLiteral(".txt") == c.fileName, c.listedName + u' ' + c.fileName);
    }
    for (int i = 0; i < whole.guide.channels.size(); ++i) {
        const QStringList lines = cp936::Decode(whole.guide.ListingBytes(i)).split(QStringLiteral("\r\n"));
        int headings = 0;
        // Counts each day name in each line, so a programme title holding one would bring the sum
        // to eight.
        for (const QString& line : lines)
            for (const QString& day : DayNames())
                headings += line.contains(day);
        CHECK(headings == 7, whole.guide.channels[i].fileName);  // no title opens or closes a day
    }
    return 0;
}

// Splits the input at NUL bytes into files and searches them twice, with 1 and 3 as the last
// argument. Both runs must give the same text, and their size must match a plain count over the
// decoded lines.
int FuzzSearch(const uint8_t* data, size_t size) {
    const QString folder = WorkDir() + QStringLiteral("/split");
    // Files left from an earlier input would join the listing and shift the indexes that the jobs
    // use.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QList<QByteArray> parts = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\0');
    while (parts.size() > 40)
        parts.removeLast();
    QList<QByteArray> bytesOf;  // by file, in the listing's order
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // Two padded digits keep name order equal to number order up to 39.txt. Without them
        // 10.txt would sort before 2.txt, and a job's file index would no longer fit bytesOf.
        QFile f(folder + QStringLiteral("/%1.txt").arg(i, 2, 10, QChar(u'0')));
        CHECK(f.open(QIODevice::WriteOnly) && f.write(parts.at(i)) == parts.at(i).size());
        bytesOf << parts.at(i);
    }
    const WeekListing listing = WeekListing::Read(folder);
    CHECK(listing.Names().size() == parts.size());
    QList<SearchJob> jobs;
    // One job per byte, up to 90. With three files, byte 200 picks file 200 % 3 = 2, so several
    // jobs can share a file and each must yield its own records. Splitting gives at least one part
    // even for empty input, so the divisor is never zero.
    for (size_t i = 0; i < qMin<size_t>(size, 90); ++i)
        jobs.append({qsizetype(data[i] % parts.size()), int(i), QStringLiteral("c%1").arg(i)});
    const QString decoded = cp936::Decode(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList words = {QString(), QStringLiteral("新闻"), QStringLiteral("nba"), QStringLiteral("ＮＢ"),
                         QStringLiteral("a 1")};
    if (!decoded.isEmpty())
        words << decoded.mid(qsizetype(data[0]) * 7 % decoded.size(), 1 + data[0] % 3);
    const SearchOptions kinds[] = {{}, {true, false, false}, {false, true, false}, {true, true, false}};
    for (const QString& w : words) {
        for (const SearchOptions& o : kinds) {
            RecordList one, many;
            SearchFiles(listing, folder, w, o, jobs, one, nullptr, 1);
            SearchFiles(listing, folder, w, o, jobs, many, nullptr, 3);
            CHECK(ResultText(one) == ResultText(many), w + u' ' + Bytes(data, size));
            // The lines of each job's file that hold the word once both are folded.
            if (w.contains(u'\r') || w.contains(u'\n'))
                continue;
            // A word with a line break has been left out by now: the count goes line by line and
            // could not match it.
            const QString word = FoldForSearch(w, o);
            qsizetype expected = 0;
            for (const SearchJob& job : jobs)
                ForEachLine(cp936::Decode(bytesOf.at(job.file)), [&](QStringView raw) {
                    // Trimming and the slash test come before folding, the same rule for
                    // searchable lines as in FuzzListing.
                    const QString line = TrimSpaces(raw.toString());
                    if (!line.isEmpty() && !(line.size() >= 3 && line[2] == u'/') &&
                        FoldForSearch(line, o).contains(word))
                        ++expected;
                });
            CHECK(one.size() == expected, w + u' ' + Bytes(data, size));
        }
    }
    return 0;
}
