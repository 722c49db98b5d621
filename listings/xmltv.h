#pragma once

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <limits>

class QIODevice;

// XMLTV guides (plain or gzip-compressed) turned into one week of listing files as the guide reads
// them: one file per channel, seven day sections Monday to Sunday, "HH:MM title" lines in start
// order, code page 936, CR LF.
namespace listings {

// What a downloaded or given file holds, told by its first bytes.
enum class GuideFormat { Zip, Gzip, Xml, Unknown };
GuideFormat SniffFormat(const QByteArray& head);
GuideFormat SniffFile(const QString& path);

// The machine's time zone as the C library takes it: TZ (also a zone file's path, with or
// without a leading ":"), else the system's setting.
QTimeZone MachineZone();

struct ConvertOptions {
    QDate monday;                               // the week converted: its Monday
    QTimeZone zone = MachineZone();             // programmes are dated on this zone's clock
    qint64 maxInflatedBytes = qint64(1) << 30;  // cap on the bytes a gzip guide inflates to
    // Called now and then with the input bytes read so far (compressed bytes for gzip).
    std::function<void(qint64 bytesRead)> progress;
    // A guide without a programme in the week is an error (an empty week never looks complete).
    bool requireProgrammes = true;
    // No channel or programme comes near this; a longer stretch without a place to cut it (one
    // endless comment, text or tag) is refused before it can fill the memory.
    qsizetype maxItemBytes = 16 << 20;
    // The document is cut into pieces of about this size that are parsed side by side; 0 reads it
    // in one go.
    qsizetype batchBytes = 512 << 10;
    // Programmes held in memory beyond this many bytes are spilled to a temporary file (which
    // leaves nothing behind however the process ends) and read back channel by channel.
    qint64 spillBytes = 8 << 20;
    // Asked between pieces of input: true stops the reading (as a failure).
    std::function<bool()> cancelled;
};

struct ConvertError {
    QString message;
    qint64 line = 0;  // 1-based, 0 when the error is not tied to a place in the document
    qint64 column = 0;
};

// One week of one channel.
struct WeekChannel {
    QString id;          // XMLTV channel id
    QString name;        // the preferred display-name, or the id for channels the guide does not describe
    QString fileName;    // the listing file: the name made safe and unique, ".txt"
    QString listedName;  // the name config.ini lists it by: the guide's lookup finds fileName by it
    QString icon;        // the channel's icon address, when the guide gives one
    static constexpr qint64 kNoStop = std::numeric_limits<qint64>::min();
    struct Programme {
        qint64 start;      // seconds since the epoch
        qint64 stopLocal;  // the guide's stop on the zone's clock (seconds since the epoch), or kNoStop
        int minuteOfWeek;  // on the zone's clock, from Monday 00:00
        int title;         // index into WeekGuide::titles
        int details;       // index into WeekGuide::details, -1 for none
    };
    QList<Programme> programmes;  // in start order, exact duplicates removed
};

struct WeekGuide {
    QDate monday;
    QList<WeekChannel> channels;  // <channel> elements in document order, then undescribed ids
    QList<QByteArray> titles;     // code page 936, one per distinct title
    QList<QByteArray> details;    // what programmes carry besides their titles, packed (see DetailsOf)
    qint64 programmesInWeek = 0;
    qint64 programmesOutside = 0;  // well-formed, but not in this week
    qint64 malformed = 0;          // no start, bad time, no title, no channel: skipped
    qint64 duplicates = 0;

    // The listing file of channels[index], as it is written.
    QByteArray ListingBytes(int index) const;
};

// A programme's details, unpacked.
struct ProgrammeDetails {
    QString subTitle, description, categories;  // categories one per line
    QString episodeNs, episodeOnscreen, rating, starRating, icon;
    bool isNew = false, premiere = false, previouslyShown = false;
};
ProgrammeDetails DetailsOf(const WeekGuide& guide, const WeekChannel::Programme& programme);

// Writes the week's programme details into the SQLite file kDetailsFileName inside `folder`
// (replacing one that is there). False with `error` set when it could not be written whole.
bool WriteDetailsStore(const WeekGuide& guide, const QString& folder, QString& error);

// Reads a whole XMLTV guide from `in` (gzip by content). False, with `error` set, when the input
// is not an XMLTV guide, is not well-formed, declares entities, or inflates past the cap.
bool ReadXmltv(QIODevice& in, const ConvertOptions& options, WeekGuide& guide, ConvertError& error);

// Writes every channel's listing file into `folder` (which exists). False when a file could not
// be written whole.
bool WriteListingFiles(const WeekGuide& guide, const QString& folder, QString& error);

// A channel name as a listing file name: no "/", "\", NUL or control characters, no leading dot,
// characters that code page 936 cannot hold as "?", at most 200 bytes; without ".txt".
QString SafeFileStem(const QString& name);

enum class InstallResult { Ok, BadGuide, Cancelled, WriteFailed };

// Reads the guide from `in` and puts its week into `weekFolder` in one swap, exactly as the archive
// extraction does: the week folder is either as it was or holds the new listing files (files of
// other names stay). When options.monday is not valid, the week is the one the folder is named
// after. `commit`, when given, runs the swap as the extraction's commit hook does. On failure
// `error` says why; for WriteFailed `errorNumber` is the system's error number.
// The week is written into the staging folder channel by channel (listing files and the details
// file), never held whole. `converted`, when given, receives the guide's channels and counts
// (without their programmes).
InstallResult InstallXmltvWeek(QIODevice& in, const QString& weekFolder, ConvertOptions options, ConvertError& error,
                               int& errorNumber,
                               const std::function<bool(const std::function<bool()>& swapIn)>& commit = {},
                               WeekGuide* converted = nullptr);

// "file:line:column: message", or "file: message" when the error has no place.
QString ErrorText(const QString& file, const ConvertError& error);

}  // namespace listings
