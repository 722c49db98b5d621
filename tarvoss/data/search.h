#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class WeekListing;

// Search results, each the record "date,line,name,index". A record's line stays in the listing's
// own bytes until the record is asked for: a search that matches most lines of a large week then
// costs one copy of those bytes, and only the rows someone looks at are ever decoded.
class RecordList {
public:
    qsizetype size() const { return m_rows.size(); }
    QString at(qsizetype i) const;
    // A start of record i at least `limit` characters long, or all of it; decodes no more of its
    // line than that takes (a line may be megabytes).
    QString Head(qsizetype i, qsizetype limit) const;
    QStringList ToList() const;
    // Record i written to `out`, which has room for LongestLength(i) units; returns the units
    // written.
    qsizetype LongestLength(qsizetype i) const;
    qsizetype WriteTo(qsizetype i, char16_t* out) const;
    // Emptied, keeping its memory: the pages of the last results, already in memory, take the
    // next ones without faulting in fresh ones.
    void Clear();
    // Gives back the room well beyond what the records hold (a large buffer shrinks where it lies).
    void Squeeze();
    // Appends every record of `other`, in order, as if they had been searched into this list.
    void AppendRecords(const RecordList& other);
    // The same for each of `parts` in turn, the room for all of them taken at once; `parallelFor`
    // (count, body) calls body(0 … count − 1), perhaps side by side, and returns when all are done.
    using ParallelFor = std::function<void(qsizetype, const std::function<void(qsizetype)>&)>;
    void AppendParts(const std::vector<RecordList>& parts, const ParallelFor& parallelFor);

    // Writing, for the search: the records that follow are of channel tail `tail` ("," + name +
    // "," + index) and have the date `date` (at most eight characters); each has the line `line`
    // in code page 936.
    void SetTail(const QString& tail);
    void SetDate(const char16_t* date, int dateLength);
    void Append(const char* line, qsizetype lineLength) {
        if (m_length + lineLength > m_room)
            Grow(lineLength);
        std::memcpy(m_data + m_length, line, size_t(lineLength));
        m_length += lineLength;
        m_rows.append({qint64(m_length), qint32(m_dates.size() - 1), qint32(m_tails.size() - 1)});
    }

private:
    struct Row {
        qint64 end;   // where its line's bytes end in m_bytes (they start where the row before ends)
        qint32 date;  // in m_dates
        qint32 tail;  // in m_tails
    };
    struct Date {
        char16_t text[8];
        qint32 length;
    };
    qsizetype Start(qsizetype i) const { return i == 0 ? 0 : qsizetype(m_rows.at(i - 1).end); }
    qsizetype LengthOf(qsizetype i, qsizetype lineUnits) const;
    char16_t* WriteHead(qsizetype i, qsizetype lineBytes, char16_t* out) const;
    qsizetype Write(qsizetype i, qsizetype lineBytes, char16_t* out) const;

    void Grow(qsizetype more);

    QByteArray m_bytes;      // m_length bytes of lines; the rest of its size is room for more
    char* m_data = nullptr;  // m_bytes's, which has m_room bytes
    qsizetype m_room = 0;
    qsizetype m_length = 0;
    QList<Row> m_rows;
    QList<Date> m_dates;
    QStringList m_tails;
};

// How a search compares (the defaults: the line holds the text exactly, as the search always had).
struct SearchOptions {
    bool ignoreCase = false;    // Latin letters A-Z as a-z (full-width ones too)
    bool foldWidth = false;     // full-width forms (U+FF01-U+FF5E) and the ideographic space as ASCII
    bool descriptions = false;  // also a line whose programme's description or sub-title holds the text
};

// The text as a search with `options` compares it (and the lines, likewise folded).
QString FoldForSearch(const QString& text, const SearchOptions& options);

// The programmes of a week whose details (description or sub-title, in the week's details file)
// hold a text, by listing file (its name without ".txt"), day 0..6 and start. A week without a
// details file, or one that cannot be read, has none.
class DetailMatches {
public:
    static std::shared_ptr<const DetailMatches> Find(const QString& weekFolder, const QString& tvs,
                                                     const SearchOptions& options);
    // The matching programmes of listing file `fileName` as Key()s, or nullptr.
    const QSet<int>* For(const QString& fileName) const;
    static int Key(int day, int minuteOfDay) { return day * 1440 + minuteOfDay; }

private:
    QHash<QString, QSet<int>> m_byFile;
};

// Programme search over the week's listing files. Each match becomes a ReminderRecord:
// date of the last date line above it (or ""), the line trimmed of spaces, channel name, index.

// Appends one record per matching line of `lines` to `out`, in order. A line is searched once
// trimmed of spaces, unless it is then empty or is a date line (third character "/").
// `channelName` is asked once, and only when something matched.
void SearchLines(const QStringList& lines, const QString& tvs, int tv, const std::function<QString()>& channelName,
                 QStringList& out);

// One search text over the listing files of many channels: what depends on the text alone is
// worked out once, and one buffer serves every file.
class ListingSearch {
public:
    explicit ListingSearch(const QString& tvs);
    // With options; `details` (from DetailMatches::Find) when descriptions are searched too. A
    // line that matches by its programme's details gives the same record as one that holds the text.
    ListingSearch(const QString& tvs, const SearchOptions& options, std::shared_ptr<const DetailMatches> details = {});
    ~ListingSearch();
    ListingSearch(const ListingSearch&) = delete;
    ListingSearch& operator=(const ListingSearch&) = delete;

    // Appends the records of the listing file of channel `tvname` (spaces trimmed) found in
    // `listing`, a reading of `weekFolder`. No file, or one that cannot be opened, adds nothing.
    void Channel(const WeekListing& listing, const QString& weekFolder, const QString& tvname, int tv,
                 const std::function<QString()>& channelName, RecordList& out);
    // The same for the channel whose file is found: listing.Names().at(file).
    void File(const WeekListing& listing, const QString& weekFolder, qsizetype file, int tv,
              const std::function<QString()>& channelName, RecordList& out);

private:
    struct Plan;
    std::unique_ptr<Plan> m_plan;
};

// The same for one channel.
void SearchChannel(const WeekListing& listing, const QString& weekFolder, const QString& tvname, int tv,
                   const QString& tvs, const std::function<QString()>& channelName, QStringList& out);
void SearchChannel(const WeekListing& listing, const QString& weekFolder, const QString& tvname, int tv,
                   const QString& tvs, const std::function<QString()>& channelName, RecordList& out);

// Records as the search's result text: each preceded by CR LF; "" when there are none.
QString ResultText(const QStringList& records);
QString ResultText(const RecordList& records);

// One channel of a search over many: its file (a position in the listing's names), its channel
// index, and the name its records carry.
struct SearchJob {
    qsizetype file;
    int tv;
    QString name;
};

// The records of every job's file appended to `out` in job order, exactly as ListingSearch::File
// called for each job in turn appends them, but read and searched on `threads` cores at once (0:
// every core). Files go to the threads in small runs; each run's records are kept apart and joined
// in order at the end. Once `cancel` (may be null) is set, no further file is read and `out` is
// left as it was; returns false then.
bool SearchFiles(const WeekListing& listing, const QString& weekFolder, const QString& tvs,
                 const QList<SearchJob>& jobs, RecordList& out, const std::atomic<bool>* cancel = nullptr,
                 int threads = 0);

// The same with options (descriptions: the week's details are read once, before the files).
bool SearchFiles(const WeekListing& listing, const QString& weekFolder, const QString& tvs,
                 const SearchOptions& options, const QList<SearchJob>& jobs, RecordList& out,
                 const std::atomic<bool>* cancel = nullptr, int threads = 0);

// The same search off the calling thread: the records arrive in one piece, in order, by Finished
// in the thread that owns this object. A search started while another runs supersedes it: the
// older stops at its next file and none of its records is ever delivered.
class AsyncSearch : public QObject {
    Q_OBJECT
public:
    explicit AsyncSearch(QObject* parent = nullptr);
    ~AsyncSearch() override;  // stops what runs and waits for it

    // The new search's number (Finished carries it); `listing` is kept alive while it runs.
    quint64 Start(std::shared_ptr<const WeekListing> listing, const QString& weekFolder, const QString& tvs,
                  QList<SearchJob> jobs, const SearchOptions& options = {});
    // Stops the running search, if any, without a result.
    void Cancel();
    bool Running() const { return m_running; }

signals:
    void Finished(quint64 id, std::shared_ptr<const RecordList> records);

private:
    struct Run;
    void Reap(bool all);
    std::vector<std::shared_ptr<Run>> m_runs;
    quint64 m_current = 0;
    bool m_running = false;
};
