#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The week folder's listing files: finding a channel's file and reading its day sections.

// The text a channel's file name must contain: "cctv-" + "/", a digit or ":" drops the prefix.
QString LookupText(const QString& channelName);

// One reading of the week folder: its ordinary files in ascending name order. A search takes
// one snapshot for all its channels instead of listing the folder once per channel.
class WeekListing {
public:
    static WeekListing Read(const QString& weekFolder);
    // The first name that contains the channel's lookup text (case-sensitive), or "".
    QString Find(const QString& channelName) const;

private:
    QStringList m_names;
    // The names joined with NUL (which no name or lookup text holds) and where each begins:
    // one substring search finds the first name that contains a lookup text.
    QString m_joined;
    QList<qsizetype> m_starts;
};

// The name (without folder) of the channel's listing file in the week folder, or "".
QString GetTvFileName(const QString& weekFolder, const QString& channelName);

// A listing file's lines, decoded from code page 936; CR LF, LF and CR end lines.
// A file that cannot be opened gives no lines. Only the first kMaxListingBytes are read.
constexpr qint64 kMaxListingBytes = 32 * 1024 * 1024;
QStringList ReadListingLines(const QString& path);
// The same file as one decoded text, for readers that walk its lines without copying them,
// and as its bytes (the first kMaxListingBytes), for readers that decode only what they need.
QString ReadListingText(const QString& path);
QByteArray ReadListingBytes(const QString& path);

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
