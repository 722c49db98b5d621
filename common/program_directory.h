#pragma once

#include <QString>

// Where the programs keep config.ini, kvet/, tmp.zip and their locks: the program directory.
//
// - A config.ini beside the executable makes the executable's folder the program directory
//   (a portable copy, a build's bin/ folder).
// - Otherwise an installed program (the guide in <prefix>/bin with the updater in
//   <prefix>/libexec/tarvoss or <prefix>/lib/tarvoss, or the updater there with the guide in
//   <prefix>/bin, or either with the starter file <prefix>/share/tarvoss-starter/config.ini)
//   uses the user's data folder UserProgramDirectory(), also when the starter is gone.
// - Anything else is a portable copy still without its config.ini: the executable's folder.
//
// Both programs decide by this same rule, so the updater an installed guide starts finds the
// guide's config.ini. Reads the file system only; creates nothing. Empty when an installed
// program has no data folder at all; `problem` (when given) then says why, and it also tells of
// an XDG_DATA_HOME passed over.
QString ProgramDirectory(const QString& executableDir, QString* problem = nullptr);

// The guide's start: ProgramDirectory(), made when missing and, when it has no config.ini yet,
// given a copy of the installed starter file. The copy appears whole or not at all, and an
// existing config.ini is never replaced, so two first starts at once cannot harm each other.
// `problem` also tells of a data folder that cannot be made and of a missing starter file.
QString PrepareProgramDirectory(const QString& executableDir, QString* problem = nullptr);

// The installed starter config.ini for a program in `executableDir` (in an earlier
// installation's place, <prefix>/share/tarvoss/starter/, where the new one is missing); empty
// when there is none.
QString StarterConfig(const QString& executableDir);

// The user's home: $HOME when absolute, else the system's record of the user; empty when neither
// names a folder (or names the root folder).
QString HomeFolder();

// The user's data folder for the programs: $XDG_DATA_HOME/tarvoss (only an absolute
// $XDG_DATA_HOME of this user's own counts: for root, one inside its home), else
// <home>/.local/share/tarvoss. Empty without a home; `problem` says what was passed over.
QString UserProgramDirectory(QString* problem = nullptr);

// The updater's executable for a guide in `executableDir`: weekfetch.dll beside the guide, else
// in <prefix>/libexec/tarvoss or <prefix>/lib/tarvoss of an installed guide. When there is none
// the path beside the guide, so a start that fails is reported as any failed start.
QString UpdaterExecutable(const QString& executableDir);
