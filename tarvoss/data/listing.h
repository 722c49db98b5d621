#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <vector>

// The week folder's listing files: finding a channel's file and reading its day sections.

// The text a channel's file name must contain: "cctv-" + "/", a digit or ":" drops the prefix.
QString LookupText(const QString& channelName);

class ListingFolder;

// One reading of the week folder: its ordinary files in ascending name order. A channel's file is
// the one named exactly after its lookup text (text + ".txt", or the text itself) when there is
// one, else the one named exactly after the whole channel name (as XMLTV imports are), else the
// first name that holds the text. Exact names are found by binary search; for the
// rest an index of the names' code-unit pairs, built in one linear pass after the reading's first
// few lookups, keeps a search of thousands of channels at channels + files, not channels x files.
class WeekListing {
public:
    static WeekListing Read(const QString& weekFolder);
    // The same over given names (which hold no NUL, as no file name does).
    static WeekListing FromNames(QStringList names);
    // The reading of `weekFolder` kept from an earlier call while the folder is unchanged (the
    // same object then), or a fresh one. A per-channel caller lists the folder once, not per call.
    static std::shared_ptr<const WeekListing> Snapshot(const QString& weekFolder);

    // The channel's file by the rule above (case-sensitive), or "".
    QString Find(const QString& channelName) const;
    // The same as a position in Names(), or -1; and that name as the file system spells it.
    qsizetype FindIndex(const QString& channelName) const;
    const char* FileName(qsizetype index) const { return m_fileNames.constData() + m_fileNameAt.at(size_t(index)); }
    const QStringList& Names() const { return m_names; }
    // A kept reading (Snapshot's) holds its folder open, for reading its files by their names
    // without walking the folder's path again; nullptr for any other reading.
    const ListingFolder* Folder() const { return m_folder.get(); }

private:
    struct Index;
    // Position of the first name that contains `text`, or -1: by walking the names, or by the index.
    qsizetype FirstContaining(QStringView text) const;
    qsizetype FirstContaining(const Index& index, QStringView text) const;
    // Position of text + ".txt", else of the text itself, among the names, or -1.
    qsizetype ExactlyNamed(QStringView text) const;

    QStringList m_names;
    // The names encoded for the file system, each ending in a NUL, end to end.
    QByteArray m_fileNames;
    std::vector<qsizetype> m_fileNameAt;
    // The answers given, by channel name (every search asks again for the same names), and the
    // index, once built; shared by the copies of a reading.
    struct Found;
    std::shared_ptr<Found> m_found;
    std::shared_ptr<const ListingFolder> m_folder;
};

// The name (without folder) of the channel's listing file in the week folder, or "" (the rule of
// WeekListing).
QString GetTvFileName(const QString& weekFolder, const QString& channelName);

// A listing file's lines, decoded from code page 936; CR LF, LF and CR end lines.
// A file that cannot be opened gives no lines. Only the first kMaxListingBytes are read.
constexpr qint64 kMaxListingBytes = 32 * 1024 * 1024;
QStringList ReadListingLines(const QString& path);
// The same file as one decoded text, for readers that walk its lines without copying them,
// and as its bytes (the first kMaxListingBytes), for readers that decode only what they need.
QString ReadListingText(const QString& path);
QByteArray ReadListingBytes(const QString& path);
// The same into `bytes`, whose room is used again; false when the file could not be read.
bool ReadListingBytesInto(const QString& path, QByteArray& bytes);

// The week folder held open while many of its files are read, as ReadListingBytesInto reads them.
class ListingFolder {
public:
    explicit ListingFolder(const QString& weekFolder);
    ~ListingFolder();
    ListingFolder(const ListingFolder&) = delete;
    ListingFolder& operator=(const ListingFolder&) = delete;
    const QString& Path() const { return m_folder; }
    int Fd() const { return m_fd; }
    // The file named by its encoded name (WeekListing::FileName).
    bool Read(const char* fileName, QByteArray& bytes) const;

private:
    QString m_folder;
    int m_fd = -1;
};

// Calls `f` with each line of `text` (CR LF, LF and CR end lines), as views into `text`.
template <class F>
void ForEachLine(QStringView text, F&& f) {
    const qsizetype n = text.size();
    const QChar* p = text.data();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (c != u'\r' && c != u'\n')
            continue;
        f(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && p[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        f(text.mid(start));
}

// Empty, or spaces only (a tab is not blank).
bool IsBlankLine(QStringView line);

// Day number `day` (0 Monday … 6 Sunday) of a listing's lines: from the first line holding
// DayNames[day] up to, not including, the next line holding DayNames[day + 1]; blanks skipped.
QStringList DaySection(const QStringList& lines, int day);

// The day section of the channel's listing file, or nothing when there is no file.
QStringList ViewTvList(const QString& weekFolder, const QString& channelName, int day);
