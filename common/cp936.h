#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// Code page 936 (GBK), the encoding of every file the two programs share.
// Table driven: decoding a week of listings is on the search's hot path.
namespace cp936 {

// Invalid or truncated sequences decode as U+FFFD; the bytes after them are kept.
QString Decode(const char* data, qsizetype size);
inline QString Decode(const QByteArray& bytes) {
    return Decode(bytes.constData(), bytes.size());
}
// The same into `out`, which has room for `size` units; returns how many it wrote.
qsizetype DecodeInto(const char* data, qsizetype size, char16_t* out);

// True when decoding the `size` bytes at `data` starts a character at byte `at` (0 <= at <= size),
// rather than reading that byte as the second half of the character before it.
bool StartsCharacterAfterWalk(const char* data, qsizetype size, qsizetype at);
inline bool StartsCharacterAt(const char* data, qsizetype size, qsizetype at) {
    // A byte below 0x80 is never the first of a pair: a character starts after it.
    return at == 0 || static_cast<unsigned char>(data[at - 1]) < 0x80 || StartsCharacterAfterWalk(data, size, at);
}

// Characters outside the code page are written as '?', as the platform's converter does.
QByteArray Encode(QStringView text);

// True when Encode(text) holds every character of `text` (none becomes '?').
bool CanEncode(QStringView text);

// True when every character of `text` comes from one byte sequence only (and none is U+FFFD),
// so the text occurs in decoded bytes exactly where Encode(text) occurs in the bytes themselves.
bool HasSingleEncoding(QStringView text);

}  // namespace cp936
