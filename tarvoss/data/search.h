#pragma once

#include <QString>
#include <QStringList>

#include <cstring>
#include <functional>
#include <memory>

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
