#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// config.ini with the rules of the platform's profile functions:
// [section] lines open sections, key=value lines hold values; names match without regard to ASCII
// case or surrounding blanks; the first matching section and key win; lines that are neither keep
// their place and bytes on every rewrite, and so does a key written with the value it has.
//
// The file is code page 936 on disk, unless it starts with a UTF-8 byte-order mark or is valid
// UTF-8 holding more than ASCII, as a text editor may save it: such a file is read and written as
// UTF-8, its mark kept. The choice is made from the file's content at every reading.
//
// Every write rewrites the file atomically and durably (temporary file, synced, renamed, folder
// synced) under a short lock shared by the guide and the updater, so neither a crash, a power cut
// nor the other program ever sees or causes a torn or lost write. A write that cannot take the
// lock within 20 s is given up and reported, never made without it.
//
// Only a regular file of at most 16 MB is read (opened without blocking): anything else reads as
// missing, is never replaced by a write, and is reported on standard error. Lines a rewrite adds
// end as the file's lines do (CR LF for a new file).

struct SettingWrite {
    QString section;
    QString key;
    QString value;
};

// The value of [section] key, whole, or `def` without its trailing blanks when the file, section or
// key is missing.
QString ReadSetting(const QString& section, const QString& key, const QString& def, const QString& path);

// What ReadSetting gives for each of `keys` of one section, from one reading of the file: a long
// list costs one look at the file instead of one per key.
QStringList ReadSettingValues(const QString& section, const QStringList& keys, const QString& def, const QString& path);

// The reading of the file that ReadSetting answers from now on: the same object while the file is
// unchanged, another once it has changed. What a caller worked out from the settings holds while
// it is the same.
std::shared_ptr<const void> SettingsReading(const QString& path);

// One key; a failed write is not reported (use WriteSettings where the caller needs to know).
void WriteSetting(const QString& section, const QString& key, const QString& value, const QString& path);

// All of `writes`, in order, in one rewrite of the file. False when the file could not be written.
bool WriteSettings(const QString& path, const QList<SettingWrite>& writes);

// How long WriteSettings waits for the lock.
void SetSettingsLockWaitForTests(int ms);

// A 16-bit signed whole number written in decimal ("12", "-1"; blanks around it are allowed).
std::optional<int> ToWholeNumber(const QString& text);

// The sign of a whole number of any size written in decimal (-1, 0 or 1; "-0" and "000" are 0),
// or nothing when the text is not one.
std::optional<int> WholeNumberSign(const QString& text);

// A list count: a whole number in 0..32767, anything else reads as 0.
int ToCount(const QString& text);
