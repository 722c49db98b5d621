#pragma once

// Fuzz targets over arbitrary bytes. Each runs one input and aborts (with a message on stderr)
// when a reader crashes or breaks what its callers rely on. Shared by the libFuzzer programs and
// the test that replays the saved inputs.

#include <cstddef>
#include <cstdint>

// config.ini: reads of a file of these bytes, then a rewrite of some keys; written keys read back
// exactly, the others as before.
int FuzzSettings(const uint8_t* data, size_t size);

// A listing file of these bytes: the day reader's sections and the search's records.
int FuzzListing(const uint8_t* data, size_t size);

// Code page 936 both ways.
int FuzzCp936(const uint8_t* data, size_t size);

// ExtractArchive on these bytes as the archive: files land only as plain files in the target,
// and a failed extraction leaves the target as it was.
int FuzzExtract(const uint8_t* data, size_t size);

// An XMLTV guide of these bytes: read in one go and in small pieces side by side, which agree on
// the result, the error message and its place, and on every file and detail written.
int FuzzXmltv(const uint8_t* data, size_t size);
// Listing files of these bytes (split at each NUL) searched over channels the bytes choose: split
// over threads the search equals the one on one thread, also folded; and the folded search finds
// exactly the lines whose folded text holds the folded word.
int FuzzSearch(const uint8_t* data, size_t size);
