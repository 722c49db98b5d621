#include "common/cp936.h"

#include <iconv.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstring>
#include <memory>

namespace cp936 {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

struct Tables {
    // Double-byte codes by the two bytes as one number, lead | trail << 8: one load per
    // character and no arithmetic; 0 means "not a character".
    std::unique_ptr<char16_t[]> pairs;
    char16_t byte80 = 0;                 // the single byte 0x80, where the code page defines it
    std::unique_ptr<quint16[]> reverse;  // UTF-16 unit -> GBK bytes (hi << 8 | lo); 0 = unmapped
    std::unique_ptr<quint8[]> sources;   // UTF-16 unit -> how many byte sequences decode to it (0..2)

    Tables() : pairs(new char16_t[65536]()), reverse(new quint16[65536]()), sources(new quint8[65536]()) {
        for (int c = 0; c < 0x80; ++c)
            sources[c] = 1;
        iconv_t cd = iconv_open("UTF-16LE", "CP936");
        if (cd == reinterpret_cast<iconv_t>(-1))
            return;
        auto convert = [cd](const char* in, size_t inLen) -> char16_t {
            char out[8];
            char* inPtr = const_cast<char*>(in);
            char* outPtr = out;
            size_t outLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &inPtr, &inLen, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLen != 0)
                return 0;
            if (sizeof out - outLeft != 2)  // outside the BMP: not part of this code page
                return 0;
            return static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                         (static_cast<unsigned char>(out[1]) << 8));
        };
        const char b80 = static_cast<char>(0x80);
        byte80 = convert(&b80, 1);
        if (byte80)
            ++sources[byte80];
        auto assign = [this](int lead, int trail, char16_t u) {
            if (u == 0)
                return;
            pairs[lead | trail << 8] = u;
            if (sources[u] < 2)
                ++sources[u];
            if (reverse[u] == 0)
                reverse[u] = static_cast<quint16>(lead << 8 | trail);
        };
        // A whole row of pairs per converter call (one call per pair costs milliseconds at every
        // start); a pair the converter stops at, and any row it answers oddly, go one by one.
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            char row[190 * 2];
            int trails[190];
            int count = 0;
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F)
                    continue;
                row[2 * count] = static_cast<char>(lead);
                row[2 * count + 1] = static_cast<char>(trail);
                trails[count++] = trail;
            }
            int pos = 0;
            while (pos < count) {
                char16_t out[190 * 2];
                char* inPtr = row + 2 * pos;
                size_t inLeft = size_t(2 * (count - pos));
                char* outPtr = reinterpret_cast<char*>(out);
                size_t outLeft = sizeof out;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
                const qsizetype consumed = inPtr - (row + 2 * pos);
                const int done = int(consumed / 2);
                const int units = int((sizeof out - outLeft) / 2);
                bool clean = consumed % 2 == 0 && units == done;
                for (int j = 0; clean && j < units; ++j)
                    clean = !QChar::isSurrogate(out[j]);
                if (clean) {
                    for (int j = 0; j < done; ++j)
                        assign(lead, trails[pos + j], out[j]);
                    pos += done;
                    if (pos < count) {  // stopped here: this pair alone
                        assign(lead, trails[pos], convert(row + 2 * pos, 2));
                        ++pos;
                    }
                } else {
                    for (const int end = pos + qMax(done, 1); pos < end && pos < count; ++pos)
                        assign(lead, trails[pos], convert(row + 2 * pos, 2));
                }
            }
        }
        iconv_close(cd);
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

}  // namespace

qsizetype DecodeInto(const char* data, qsizetype size, char16_t* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* end = p + size;
    char16_t* o = out;
    const Tables& t = tables();
    const char16_t* pairs = t.pairs.get();
    const char16_t single80 = t.byte80 ? t.byte80 : kReplacement;
    while (end - p >= 2) {
        const unsigned c = p[0];
        if (c < 0x80) {
            *o++ = char16_t(c);
            ++p;
            continue;
        }
        const char16_t u = pairs[c | unsigned(p[1]) << 8];
        if (u) {
            *o++ = u;
            p += 2;
            continue;
        }
        // 0x80 alone may be a character; anything else (0xFF, a lead byte without its trail) is
        // dropped alone, so an ASCII byte after it survives.
        *o++ = c == 0x80 ? single80 : kReplacement;
        ++p;
    }
    if (p < end)
        *o++ = *p < 0x80 ? char16_t(*p) : *p == 0x80 ? single80 : kReplacement;
    return o - out;
}

bool StartsCharacterAfterWalk(const char* data, qsizetype size, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const Tables& t = tables();
    // The last byte below 0x80 before `at`: such a byte is never the first of a pair (it is a
    // character of its own, or the second of a pair), so a character starts after it, at r.
    qsizetype r = at;
    bool low = false;
#ifdef __SSE2__
    for (; r >= 16; r -= 16) {
        const unsigned below =
            ~unsigned(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + r - 16)))) & 0xFFFF;
        if (below) {
            r = r - 16 + (31 - __builtin_clz(below)) + 1;
            low = true;
            break;
        }
    }
#endif
    while (!low && r > 0 && p[r - 1] >= 0x80)
        --r;
    // From r to `at` every byte is 0x80 or above, and DecodeInto takes such a byte with the next
    // as one character where the table has one. When each two from r make a character (as in any
    // text an encoder wrote), it steps through them two by two.
    const char16_t* pairs = t.pairs.get();
    const auto pair = [pairs, p](qsizetype i) { return pairs[p[i] | unsigned(p[i + 1]) << 8] != 0; };
    bool twos = true;
    qsizetype i = r;
    for (; i + 1 < at; i += 2)
        twos &= pair(i);
    if (twos)  // an odd count ends on a byte that pairs with the one at `at`, or not
        return i == at || at >= size || !pair(at - 1);
    // Otherwise its own steps, from r.
    for (i = r; i < at;)
        i += i + 1 < size && pair(i) ? 2 : 1;
    return i == at;
}

QString Decode(const char* data, qsizetype size) {
    QString out(size, Qt::Uninitialized);
    out.truncate(DecodeInto(data, size, reinterpret_cast<char16_t*>(out.data())));
    return out;
}

QByteArray Encode(QStringView text) {
    QByteArray out;
    out.reserve(text.size() * 2);
    const Tables* t = nullptr;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80) {
            out.append(static_cast<char>(u));
            continue;
        }
        if (!t)
            t = &tables();
        if (t->byte80 && u == t->byte80) {
            out.append(static_cast<char>(0x80));
            continue;
        }
        const quint16 code = t->reverse[u];
        if (code == 0) {
            // A surrogate pair is one character: one '?' for both halves.
            if (QChar::isLowSurrogate(u))
                continue;
            out.append('?');
            continue;
        }
        out.append(static_cast<char>(code >> 8));
        out.append(static_cast<char>(code & 0xFF));
    }
    return out;
}

bool CanEncode(QStringView text) {
    const Tables* t = nullptr;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80)
            continue;
        if (!t)
            t = &tables();
        if (!(t->byte80 && u == t->byte80) && t->reverse[u] == 0)
            return false;
    }
    return true;
}

bool HasSingleEncoding(QStringView text) {
    const Tables& t = tables();
    for (const QChar ch : text)
        if (ch.unicode() == kReplacement || t.sources[ch.unicode()] != 1)
            return false;
    return true;
}

}  // namespace cp936
