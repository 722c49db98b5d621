#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class WeekListing;

// Records packed end to end in one buffer: a search that matches every line makes hundreds of
// thousands of them, and one allocation each would be most of its time.
class RecordList {
public:
    void Append(QStringView date, QStringView line, QStringView tail);
    qsizetype size() const { return m_ends.size(); }
    QStringView at(qsizetype i) const { return QStringView(m_text.constData() + Start(i), m_ends.at(i) - Start(i)); }
    QStringList ToList() const;
    // The records end to end (the room kept for more is let go first).
    const QString& Text() const;
    const QList<qsizetype>& Ends() const { return m_ends; }  // where each record ends in Text()

    // Starts from `buffer`'s memory, when nothing else holds it: the pages of the last results,
    // already in memory, take the next ones without faulting in fresh ones.
    void Adopt(QString& buffer);

    // Writing a record in place: Grow(n) gives room for n more units at the end of the text,
    // Shrink cuts the text back to a length, Close ends the record at the end of the text.
    qsizetype Length() const { return m_length; }
    char16_t* Grow(qsizetype n) {
        if (m_length + n > m_text.size())
            Reserve(m_length + n);
        char16_t* at = reinterpret_cast<char16_t*>(m_text.data()) + m_length;
        m_length += n;
        return at;
    }
    void Shrink(qsizetype length) { m_length = length; }
    void Close() { m_ends.append(m_length); }

private:
    qsizetype Start(qsizetype i) const { return i == 0 ? 0 : m_ends.at(i - 1); }
    void Reserve(qsizetype length);

    // Holds m_length units of text; the rest of its size is room for more.
    mutable QString m_text;
    qsizetype m_length = 0;
    QList<qsizetype> m_ends;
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
