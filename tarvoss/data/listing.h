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
    const QStringList& Names() const { return m_names; }

private:
    QStringList m_names;
};

// The name (without folder) of the channel's listing file in the week folder, or "".
QString GetTvFileName(const QString& weekFolder, const QString& channelName);

// A listing file's lines, decoded from code page 936; CR LF, LF and CR end lines.
// A file that cannot be opened gives no lines. Only the first kMaxListingBytes are read.
constexpr qint64 kMaxListingBytes = 32 * 1024 * 1024;
QStringList ReadListingLines(const QString& path);

// Empty, or spaces only (a tab is not blank).
bool IsBlankLine(QStringView line);

// Day number `day` (0 Monday … 6 Sunday) of a listing's lines: from the first line holding
// DayNames[day] up to, not including, the next line holding DayNames[day + 1]; blanks skipped.
QStringList DaySection(const QStringList& lines, int day);

// The day section of the channel's listing file, or nothing when there is no file.
QStringList ViewTvList(const QString& weekFolder, const QString& channelName, int day);
