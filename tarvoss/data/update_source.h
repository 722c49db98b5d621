#pragma once

#include <QString>

// The address the guide asks its updater to fetch for every update: [system] source when it holds
// one (a ZIP archive or an XMLTV guide; the updater downloads only http and https), otherwise the
// built-in archive address. Read afresh for every request.
QString UpdateSourceAddress(const QString& settingsPath, const QString& builtIn);
