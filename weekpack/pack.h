#pragma once

#include "listings/xmltv.h"

#include <QString>

// What weekpack makes of a converted week: the weekly archive a server publishes, and the guide's
// channels added to a config.ini.
namespace weekpack {

// The archive the updater expects: one plain file per channel at the top level, entry names in
// code page 936 without the UTF-8 flag. Written whole or not at all.
bool WriteWeekZip(const listings::WeekGuide& guide, const QString& path, QString& error);

struct ChannelsAdded {
    int added = 0;
    int known = 0;    // listed in config.ini already (by name)
    int skipped = 0;  // no room left: a list holds at most 32767 entries
    bool groupCreated = false;
};

// Adds the guide's channels that section "1" does not list yet (compared by name) under the group
// `group` (made in section "0" when missing), in one rewrite of the file.
bool AddGuideChannels(const listings::WeekGuide& guide, const QString& configPath, const QString& group,
                      ChannelsAdded& result, QString& error);

}  // namespace weekpack
