#pragma once

#include <QString>

// Starting the guide with the desktop: a freedesktop autostart entry in
// $XDG_CONFIG_HOME/autostart/ (by default ~/.config/autostart/) that runs the installed guide.

// The folder, and the entry's path in it.
QString AutostartFolder();
QString AutostartEntryPath(const QString& folder = AutostartFolder());

// True when the entry is there and not switched off (Hidden=true, or the GNOME key at false).
bool IsAutostartEnabled(const QString& entryPath = AutostartEntryPath());

// Writes the entry for `program` (the guide's executable, an absolute path) or removes it. The
// entry is written whole or not at all. False when that could not be done.
bool SetAutostart(bool enabled, const QString& program, const QString& entryPath = AutostartEntryPath());

// `program` as the Exec key holds it: quoted and escaped by the desktop entry rules.
QString DesktopExecArgument(const QString& program);
