#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Channel groups, channels and favourites as config.ini holds them: section "0" the group
// captions, section "1" the channel entries ("group,name[,more]"), section "sc" the favourites.

// Removes leading and trailing spaces (U+0020 only; tabs stay), as the records' readers do.
QString TrimSpaces(const QString& text);

// The values of [section] "0" … num − 1, in order, an entry missing below num read as "".
QStringList ReadSettingList(const QString& settingsPath, const QString& section);

// One node of the channel tree, in the order it is added.
struct ChannelNode {
    QString parentKey;  // "" for a group
    QString key;        // "_2" for group 2, "_2_15" for channel 15 of group 2
    QString text;
    int tag;  // group index − 1 for a group, the channel index for a channel
};

// The tree's nodes: one per group, then one per channel entry that can be placed. Field 0 is
// taken exactly as written, so "02" finds no group; an entry with fewer than two fields, whose
// parent key names no node added before it, or whose key is taken, is left out.
QList<ChannelNode> ChannelTreeNodes(const QStringList& groups, const QStringList& channels);

// name + 39 spaces + "," + index.
QString FavouriteRecordText(const QString& name, int index);

// A FavouriteRecord taken apart at ",": field 0 as written (the name with its 39 spaces) and
// field 1 as a 16-bit whole number (empty when it is none). Nothing when there is no field 1.
struct FavouriteFields {
    QString name;              // field 0 as written
    std::optional<int> index;  // field 1 as a number
};
std::optional<FavouriteFields> ParseFavourite(const QString& record);

// A channel entry's name, its field 1 (fields are split at every ","); nothing when it has none.
std::optional<QString> ChannelEntryName(const QString& entry);

// The channel name of channel index `num`: field 1 of [1] num, "" when the entry has no field 1.
QString GetTvName(const QString& settingsPath, int num);
