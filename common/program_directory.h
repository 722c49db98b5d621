#pragma once

#include <QString>

// Where the programs keep config.ini, kvet/, tmp.zip and their locks: the program directory.
//
// - A config.ini beside the executable makes the executable's folder the program directory
//   (a portable copy, a build's bin/ folder).
// - Otherwise an installed program (the guide in <prefix>/bin, the updater in
//   <prefix>/libexec/tarvoss or <prefix>/lib/tarvoss, the starter file
//   <prefix>/share/tarvoss/starter/config.ini present) uses the user's data folder
//   $XDG_DATA_HOME/tarvoss, by default ~/.local/share/tarvoss.
// - Anything else is a portable copy still without its config.ini: the executable's folder.
//
// Both programs decide by this same rule, so the updater an installed guide starts finds the
// guide's config.ini. Reads the file system only; creates nothing.
QString ProgramDirectory(const QString& executableDir);

// The guide's start: ProgramDirectory(), made when missing and, when it has no config.ini yet,
// given a copy of the installed starter file. The copy appears whole or not at all, and an
// existing config.ini is never replaced, so two first starts at once cannot harm each other.
QString PrepareProgramDirectory(const QString& executableDir);

// The installed starter config.ini for a program in `executableDir`; empty when the program is
// not installed that way.
QString StarterConfig(const QString& executableDir);

// The user's data folder for the programs: $XDG_DATA_HOME/tarvoss (only an absolute
// $XDG_DATA_HOME counts), else ~/.local/share/tarvoss.
QString UserProgramDirectory();

// The updater's executable for a guide in `executableDir`: weekfetch.dll beside the guide, else
// in <prefix>/libexec/tarvoss or <prefix>/lib/tarvoss of an installed guide. When there is none
// the path beside the guide, so a start that fails is reported as any failed start.
QString UpdaterExecutable(const QString& executableDir);
