/*
 * Looks the setting up on each call and trims it, so a source of blanks alone yields builtIn.
 */
#include "data/update_source.h"

#include "common/settings.h"

QString UpdateSourceAddress(const QString& settingsPath, const QString& builtIn) {
    const QString source =
        ReadSetting(QStringLiteral("system"), QStringLiteral("source"), QString(), settingsPath).trimmed();
    return source.isEmpty() ? builtIn : source;
}
