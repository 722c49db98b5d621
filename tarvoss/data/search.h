#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class WeekListing;

// Records packed end to end in one buffer: a search that matches every line makes hundreds of
// thousands of them, and one allocation each would be most of its time.
class RecordList {
public:
    void Append(QStringView date, QStringView line, QStringView tail);
    qsizetype size() const { return m_ends.size(); }
    QStringView at(qsizetype i) const;
    QStringList ToList() const;
    const QString& Text() const { return m_text; }
    const QList<qsizetype>& Ends() const { return m_ends; }  // where each record ends in Text()

private:
    QString m_text;
    QList<qsizetype> m_ends;
};

// Programme search over the week's listing files. Each match becomes a ReminderRecord:
// date of the last date line above it (or ""), the line trimmed of spaces, channel name, index.

// Appends one record per matching line of `lines` to `out`, in order. A line is searched once
// trimmed of spaces, unless it is then empty or is a date line (third character "/").
// `channelName` is asked once, and only when something matched.
void SearchLines(const QStringList& lines, const QString& tvs, int tv, const std::function<QString()>& channelName,
                 QStringList& out);

// The same over the listing file of channel `tvname` (spaces trimmed) found in `listing`, a
// reading of `weekFolder`. No file, or one that cannot be opened, adds nothing.
void SearchChannel(const WeekListing& listing, const QString& weekFolder, const QString& tvname, int tv,
                   const QString& tvs, const std::function<QString()>& channelName, QStringList& out);
void SearchChannel(const WeekListing& listing, const QString& weekFolder, const QString& tvname, int tv,
                   const QString& tvs, const std::function<QString()>& channelName, RecordList& out);

// Records as the search's result text: each preceded by CR LF; "" when there are none.
QString ResultText(const QStringList& records);
