/*
 * Reads the numbered entries of a settings section, splits their comma-separated records and turns
 * groups and channels into tree nodes. ReadSettingList and GetTvName read the settings file; the
 * other functions work on strings they are given. An entry's position in its list serves as its
 * identity, so reordering a list changes the keys and tags made from it.
 */
#include "data/channels.h"

#include "common/settings.h"

#include <QSet>

QString TrimSpaces(const QString& text) {
    // For a text of spaces only, b meets e and the result is empty.
    qsizetype b = 0, e = text.size();
    while (b < e && text[b] == u' ')
        ++b;
    while (e > b && text[e - 1] == u' ')
        --e;
    return b == 0 && e == text.size() ? text : text.mid(b, e - b);
}

QStringList ReadSettingList(const QString& settingsPath, const QString& section) {
    const int n = ToCount(ReadSetting(section, QStringLiteral("num"), QStringLiteral("0"), settingsPath));
    QStringList keys;
    keys.reserve(n);
    for (int i = 0; i < n; ++i)
        keys.append(QString::number(i));
    return ReadSettingValues(section, keys, QString(), settingsPath);
}

QList<ChannelNode> ChannelTreeNodes(const QStringList& groups, const QStringList& channels) {
    QList<ChannelNode> nodes;
    QSet<QString> keys;
    const auto add = [&](ChannelNode node) {
        if (keys.contains(node.key) || (!node.parentKey.isEmpty() && !keys.contains(node.parentKey)))
            return;
        // The key goes into the set before the move below empties the node.
        keys.insert(node.key);
        nodes.append(std::move(node));
    };
    // Groups come first because add takes a channel only when its parent's key is already in the
    // set.
    for (qsizetype i = 0; i < groups.size(); ++i)
        add({QString(), u'_' + QString::number(i), groups.at(i), int(i) - 1});
    for (qsizetype i = 0; i < channels.size(); ++i) {
        const QStringList fields = channels.at(i).split(u',');
        if (fields.size() < 2)
            continue;
        const QString parent = u'_' + fields.at(0);
        add({parent, parent + u'_' + QString::number(i), fields.at(1), int(i)});
    }
    return nodes;
}

QString FavouriteRecordText(const QString& name, int index) {
    return name + QString(39, u' ') + u',' + QString::number(index);
}

std::optional<FavouriteFields> ParseFavourite(const QString& record) {
    const QStringList fields = record.split(u',');
    if (fields.size() < 2)
        return std::nullopt;
    return FavouriteFields{fields.at(0), ToWholeNumber(fields.at(1))};
}

std::optional<QString> ChannelEntryName(const QString& entry) {
    const qsizetype comma = entry.indexOf(u',');
    if (comma < 0)
        return std::nullopt;
    const qsizetype next = entry.indexOf(u',', comma + 1);
    // For "2,News,x" the commas are at 1 and 6, so four characters from 2 give "News"; a length of
    // -1 takes the rest.
    return entry.mid(comma + 1, next < 0 ? -1 : next - comma - 1);
}

QString GetTvName(const QString& settingsPath, int num) {
    return ChannelEntryName(ReadSetting(QStringLiteral("1"), QString::number(num), QString(), settingsPath))
        .value_or(QString());
}
