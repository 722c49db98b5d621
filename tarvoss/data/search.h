#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class WeekListing;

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

// Records as the search's result text: each preceded by CR LF; "" when there are none.
QString ResultText(const QStringList& records);
