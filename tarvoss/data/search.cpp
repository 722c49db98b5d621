#include "data/search.h"

#include "data/channels.h"
#include "common/cp936.h"
#include "data/listing.h"
#include "common/week.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTime>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

QStringView TrimSpaceView(QStringView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s[b] == u' ')
        ++b;
    while (e > b && s[e - 1] == u' ')
        --e;
    return s.mid(b, e - b);
}

// The records of a search of decoded lines.
struct ListSink {
    QStringList& out;
    void Append(QStringView date, QStringView line, QStringView tail) {
        QString record;
        record.reserve(date.size() + 1 + line.size() + tail.size());
        record.append(date).append(u',').append(line).append(tail);
        out.append(std::move(record));
    }
};

// Walks the lines of a decoded listing, copying only the lines that match.
class LineSearch {
public:
    LineSearch(const QString& tvs, int tv, const std::function<QString()>& channelName, ListSink out)
        : m_tvs(tvs), m_tv(tv), m_channelName(channelName), m_out(out) {}

    void operator()(QStringView raw) {
        const QStringView line = TrimSpaceView(raw);
        if (line.isEmpty())
            return;
        if (line.size() >= 3 && line[2] == u'/') {
            m_date = line.left(8);
            return;
        }
        if (!line.contains(m_tvs))
            return;
        if (!m_named) {
            m_tail = u',' + m_channelName() + u',' + QString::number(m_tv);
            m_named = true;
        }
        m_out.Append(m_date, line, m_tail);
    }

private:
    const QString& m_tvs;
    const int m_tv;
    const std::function<QString()>& m_channelName;
    ListSink m_out;
    QStringView m_date;  // a view into the lines being searched, which outlive the walk
    QString m_tail;      // "," + name + "," + index, made at the first match
    bool m_named = false;
};

// Folds text as `options` ask: full-width forms and the ideographic space to ASCII, then Latin
// letters (also full-width ones) to lower case.
void FoldUnits(char16_t* p, qsizetype n, const SearchOptions& options) {
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = p[i];
        if (options.foldWidth) {
            if (c >= 0xFF01 && c <= 0xFF5E)
                c = char16_t(c - 0xFEE0);
            else if (c == 0x3000)
                c = u' ';
        }
        if (options.ignoreCase) {
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c + 32);
            else if (c >= 0xFF21 && c <= 0xFF3A)
                c = char16_t(c + 32);
        }
        p[i] = c;
    }
}

// Whether no character of a line folds into `c` (folded text): it then stands in the line as is.
bool FoldsFromNothing(char16_t c, const SearchOptions& options) {
    if (options.foldWidth && c >= 0x20 && c <= 0x7E)
        return false;
    if (options.ignoreCase && ((c >= u'a' && c <= u'z') || (c >= 0xFF41 && c <= 0xFF5A)))
        return false;
    return true;
}

// The longest run of folded text's characters that stand in a line as they are ("" if none).
QString StableRun(const QString& folded, const SearchOptions& options) {
    qsizetype best = 0, bestAt = 0, run = 0;
    for (qsizetype i = 0; i < folded.size(); ++i) {
        run = FoldsFromNothing(folded[i].unicode(), options) ? run + 1 : 0;
        if (run > best) {
            best = run;
            bestAt = i + 1 - run;
        }
    }
    // A run cut inside a surrogate pair would be no text of its own.
    QString r = folded.mid(bestAt, best);
    if (!r.isEmpty() && r.back().isHighSurrogate())
        r.chop(1);
    if (!r.isEmpty() && r.front().isLowSurrogate())
        r.remove(0, 1);
    return r;
}

// Bytes of which a line holds one wherever a character of it folds to `c` (folded text): c
// itself, its capital, and the first byte of the full-width forms (code page 936 row A3) or of
// the ideographic space (A1 A1). Empty when there would be more than three.
QByteArray FirstCharacterBytes(char16_t c, const SearchOptions& options) {
    QByteArray bytes;
    if (c < 0x80) {
        bytes.append(char(c));
        if (options.ignoreCase && c >= u'a' && c <= u'z')
            bytes.append(char(c - 32));
        if (options.foldWidth && c >= 0x21 && c <= 0x7E)
            bytes.append(char(0xA3));
        if (options.foldWidth && c == u' ')
            bytes.append(char(0xA1));
    } else if (c >= 0xFF41 && c <= 0xFF5A) {
        bytes.append(char(0xA3));  // a full-width letter, either case
    } else {
        return {};
    }
    return bytes.size() <= 3 ? bytes : QByteArray();
}

// Where the line that holds byte `q` ends: its first CR or LF at or after q, or n.
qsizetype LineEnd(const char* p, qsizetype q, qsizetype n) {
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    for (; q + 16 <= n; q += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + q));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        if (mask)
            return q + __builtin_ctz(unsigned(mask));
    }
#endif
    while (q < n && p[q] != '\r' && p[q] != '\n')
        ++q;
    return q;
}

// Where the line that holds byte `q` starts: just after the last CR or LF before q, or `floor`.
qsizetype LineStart(const char* p, qsizetype q, qsizetype floor) {
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    for (; q - 16 >= floor; q -= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + q - 16));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        if (mask)
            return q - 16 + (31 - __builtin_clz(unsigned(mask))) + 1;
    }
#endif
    while (q > floor && p[q - 1] != '\r' && p[q - 1] != '\n')
        --q;
    return q;
}

// The start of the line after the one that ends at `end` (CR LF, LF or CR).
qsizetype NextLine(const char* p, qsizetype end, qsizetype n) {
    return end < n && p[end] == '\r' && end + 1 < n && p[end + 1] == '\n' ? end + 2 : end + 1;
}

// Whether the k bytes at `p`, whose first and last are the needle's, are the needle.
inline bool MiddleEqual(const char* p, const char* nd, qsizetype k) {
    if (k > 8)
        return std::memcmp(p + 1, nd + 1, size_t(k - 2)) == 0;
    for (qsizetype j = 1; j + 1 < k; ++j)
        if (p[j] != nd[j])
            return false;
    return true;
}

// The first of the candidates `mask` marks (bit j: position i + j) where the whole needle is, or -1.
inline qsizetype WholeAt(const char* p, qsizetype i, unsigned mask, const char* nd, qsizetype k) {
    for (; mask; mask &= mask - 1) {
        const qsizetype at = i + __builtin_ctz(mask);
        if (MiddleEqual(p + at, nd, k))
            return at;
    }
    return -1;
}

// Where `needle` (two bytes or more) first occurs in [from, n), or -1. Sixteen or thirty-two
// positions at a time: those holding the needle's first byte and, k - 1 further, its last are
// compared whole.
qsizetype FindPairBytes(const char* p, qsizetype from, qsizetype n, const char* nd, qsizetype k) {
    qsizetype i = from;
#ifdef __SSE2__
    const __m128i first = _mm_set1_epi8(nd[0]), last = _mm_set1_epi8(nd[k - 1]);
    for (; i + k - 1 + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k - 1));
        const unsigned mask =
            unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        if (const qsizetype at = WholeAt(p, i, mask, nd, k); at >= 0)
            return at;
    }
#endif
    for (; i + k <= n; ++i)
        if (p[i] == nd[0] && std::memcmp(p + i, nd, size_t(k)) == 0)
            return i;
    return -1;
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) qsizetype FindPairBytesAvx2(const char* p, qsizetype from, qsizetype n, const char* nd,
                                                            qsizetype k) {
    qsizetype i = from;
    const __m256i first = _mm256_set1_epi8(nd[0]), last = _mm256_set1_epi8(nd[k - 1]);
    for (; i + k - 1 + 32 <= n; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + k - 1));
        const unsigned mask =
            unsigned(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
        if (const qsizetype at = WholeAt(p, i, mask, nd, k); at >= 0)
            return at;
    }
    return FindPairBytes(p, i, n, nd, k);
}

bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

// Where the first of `bytes` (one to three) occurs in [from, n), or -1.
qsizetype FindAnyByte(const char* p, qsizetype from, qsizetype n, const QByteArray& bytes) {
    const char a = bytes.at(0), b = bytes.size() > 1 ? bytes.at(1) : a, c = bytes.size() > 2 ? bytes.at(2) : a;
    qsizetype i = from;
#ifdef __SSE2__
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const int mask = _mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)), _mm_cmpeq_epi8(v, vc)));
        if (mask)
            return i + __builtin_ctz(unsigned(mask));
    }
#endif
    for (; i < n; ++i)
        if (p[i] == a || p[i] == b || p[i] == c)
            return i;
    return -1;
}

qsizetype FindBytes(const char* p, qsizetype from, qsizetype n, const QByteArray& needle) {
    const char* nd = needle.constData();
    const qsizetype k = needle.size();
    if (k == 1) {
        const void* hit = std::memchr(p + from, nd[0], size_t(n - from));
        return hit ? static_cast<const char*>(hit) - p : -1;
    }
#if defined(__x86_64__) && defined(__GNUC__)
    if (HasAvx2())
        return FindPairBytesAvx2(p, from, n, nd, k);
#endif
    return FindPairBytes(p, from, n, nd, k);
}

// One file's search over its bytes; a record keeps its line's bytes. Exact, because CR and LF
// bytes only ever end lines and " " and "/" bytes are never part of a two-byte character, so
// lines, their outer spaces and date lines are found in the bytes as in the decoded text; and a
// line counts as holding the text only where the text's bytes start a character of the line (or,
// failing that, where its decoded text holds it).
class FileSearch {
public:
    FileSearch(const char* p, qsizetype n, const QString& tvs, int tv, const std::function<QString()>& channelName,
               RecordList& out)
        : m_p(p), m_n(n), m_tvs(tvs), m_tv(tv), m_channelName(channelName), m_out(out) {}

    // Compared as `options` fold text (`tvs` is then the folded text); with `described`, also the
    // lines whose programme (day and start) is in it.
    void Fold(const SearchOptions* options, const QSet<int>* described) {
        m_options = options && (options->ignoreCase || options->foldWidth) ? options : nullptr;
        m_described = described;
    }

    // Every line.
    void All() {
        qsizetype from = 0;
        while (from < m_n) {
            const qsizetype end = LineEnd(m_p, from, m_n);
            Line(from, end, -1, 0);
            from = NextLine(m_p, end, m_n);
        }
    }

    // Only the lines whose bytes hold `needle`, and the date lines above them. The needle is in a
    // line's bytes wherever the text is in the decoded line, as each of the text's characters has
    // one encoding only.
    void Matching(const QByteArray& needle) {
        Lines([&needle](const char* p, qsizetype from, qsizetype n) { return FindBytes(p, from, n, needle); },
              needle.size());
    }

    // Only the lines that hold one of `bytes` (at most three), and the date lines above them.
    void HoldingAny(const QByteArray& bytes) {
        Lines([&bytes](const char* p, qsizetype from, qsizetype n) { return FindAnyByte(p, from, n, bytes); }, 0);
    }

private:
    template <class Find>
    void Lines(Find&& find, qsizetype k) {
        qsizetype from = 0;     // a line start: everything before it is done
        qsizetype datesTo = 0;  // date lines before this line start are accounted for
        while (from < m_n) {
            const qsizetype m = find(m_p, from, m_n);
            if (m < 0)
                break;
            const qsizetype begin = LineStart(m_p, m, from), end = LineEnd(m_p, m, m_n);
            ScanDates(datesTo, begin);
            Line(begin, end, k ? m : -1, k);
            from = datesTo = NextLine(m_p, end, m_n);
        }
    }

    // Line [b, e) of the bytes, in which the needle's `k` bytes were found at `hit` (-1: not looked
    // for): a date line sets the date, any other line that holds the text is a record.
    void Line(qsizetype b, qsizetype e, qsizetype hit, qsizetype k) {
        Trim(b, e);
        if (b == e)
            return;
        if (m_described)
            FollowDay(b, e);
        if (DateLine(b, e))
            return;
        if (!m_tvs.isEmpty()) {
            // From the file's start: the line starts a character, and what follows its end
            // (spaces, CR, LF) pairs with nothing, so the answer is the line's own.
            const bool whole = !m_options && hit >= b && hit + k <= e && cp936::StartsCharacterAt(m_p, m_n, hit);
            if (!whole && !DecodedHolds(b, e) && !Described(b, e))
                return;
        }
        if (!m_named) {
            m_out.SetTail(u',' + m_channelName() + u',' + QString::number(m_tv));
            m_named = true;
        }
        if (m_dateChanged) {
            m_out.SetDate(m_date, m_dateLength);
            m_dateChanged = false;
        }
        m_out.Append(m_p + b, e - b);
    }

    // [b, e) without its leading and trailing spaces.
    void Trim(qsizetype& b, qsizetype& e) const {
        while (b < e && m_p[b] == ' ')
            ++b;
        while (e > b && m_p[e - 1] == ' ')
            --e;
    }

    // Whether trimmed line [b, e) is a date line, its third character "/": then it is the date
    // (its first eight characters) of the lines below it. Two characters take two to four bytes,
    // so that "/" is the line's third, fourth or fifth byte.
    bool DateLine(qsizetype b, qsizetype e) {
        const qsizetype n = e - b;
        const char* q = m_p + b;
        if (!((n > 2 && q[2] == '/') || (n > 3 && q[3] == '/') || (n > 4 && q[4] == '/')))
            return false;
        const qsizetype head = qMin<qsizetype>(n, 16);  // eight characters take at most sixteen
        char16_t text[16];
        // Cut after sixteen bytes, the first eight characters decode as in the whole line.
        const qsizetype length = cp936::DecodeInto(m_p + b, head, text);
        if (length < 3 || text[2] != u'/')
            return false;
        m_dateLength = int(qMin<qsizetype>(length, 8));
        std::copy(text, text + m_dateLength, m_date);
        m_dateChanged = true;
        return true;
    }

    bool DecodedHolds(qsizetype b, qsizetype e) {
        if (m_scratch.size() < size_t(e - b))
            m_scratch.resize(size_t(e - b));
        const qsizetype length = cp936::DecodeInto(m_p + b, e - b, m_scratch.data());
        if (m_options)
            FoldUnits(m_scratch.data(), length, *m_options);
        return QStringView(m_scratch.data(), length).contains(m_tvs);
    }

    // Whether trimmed line [b, e) is a programme of this file's day (a start "HH:MM") whose
    // details hold the text.
    bool Described(qsizetype b, qsizetype e) const {
        if (!m_described || m_day < 0 || e - b < 5)
            return false;
        const char* q = m_p + b;
        const auto digit = [](char c) { return c >= '0' && c <= '9'; };
        if (!digit(q[0]) || !digit(q[1]) || q[2] != ':' || !digit(q[3]) || !digit(q[4]))
            return false;
        const int minute = ((q[0] - '0') * 10 + (q[1] - '0')) * 60 + (q[3] - '0') * 10 + (q[4] - '0');
        return m_described->contains(DetailMatches::Key(m_day, minute));
    }

    // The day section line [b, e) is in, as the day reader finds sections: a line that holds a
    // later day's word begins that day.
    void FollowDay(qsizetype b, qsizetype e) {
        if (m_day >= 6 || !std::memchr(m_p + b, DayWordFirstByte(), size_t(e - b)))
            return;
        if (m_scratch.size() < size_t(e - b))
            m_scratch.resize(size_t(e - b));
        const QStringView line(m_scratch.data(), cp936::DecodeInto(m_p + b, e - b, m_scratch.data()));
        for (int d = m_day + 1; d <= 6; ++d)
            if (line.contains(DayNames().at(d))) {
                m_day = d;
                return;
            }
    }
    // Every weekday word begins with 星 (its first byte in code page 936).
    static char DayWordFirstByte() {
        static const char first = cp936::Encode(QStringLiteral("星")).at(0);
        return first;
    }

    // The date lines among the whole lines in [from, to), found by their "/".
    void ScanDates(qsizetype from, qsizetype to) {
        qsizetype q = from;
        while (q < to) {
            const void* hit = std::memchr(m_p + q, '/', size_t(to - q));
            if (!hit)
                return;
            const qsizetype slash = static_cast<const char*>(hit) - m_p;
            qsizetype b = LineStart(m_p, slash, q);
            qsizetype e = LineEnd(m_p, slash, m_n);
            const qsizetype next = NextLine(m_p, e, m_n);
            Trim(b, e);
            DateLine(b, e);
            q = next;
        }
    }

    const char* m_p;
    const qsizetype m_n;
    const QString& m_tvs;
    const int m_tv;
    const std::function<QString()>& m_channelName;
    RecordList& m_out;
    char16_t m_date[8] = {};
    int m_dateLength = 0;
    bool m_dateChanged = true;  // since the records were last told it
    bool m_named = false;       // the channel's tail is made at its first match
    std::vector<char16_t> m_scratch;
    const SearchOptions* m_options = nullptr;  // folding, when it changes anything
    const QSet<int>* m_described = nullptr;
    int m_day = -1;
};

}  // namespace

struct ListingSearch::Plan {
    QString folderPath;                     // the week folder of the last file read
    std::unique_ptr<ListingFolder> folder;  // and held open, from its second file on
    QString tvs;                            // folded when the options fold
    bool inNoLine = false;                  // a text with a CR or LF: no line holds it
    QByteArray needle;                      // set when the bytes can be searched for the text (or a part of it)
    QByteArray anyOf;  // folded, no part to search for: every line that can match holds one of these
    QByteArray bytes;  // the file being searched
    SearchOptions options;
    std::shared_ptr<const DetailMatches> details;
};

ListingSearch::ListingSearch(const QString& tvs) : ListingSearch(tvs, SearchOptions()) {}

ListingSearch::ListingSearch(const QString& tvs, const SearchOptions& options,
                             std::shared_ptr<const DetailMatches> details)
    : m_plan(std::make_unique<Plan>()) {
    m_plan->options = options;
    m_plan->details = std::move(details);
    m_plan->tvs = FoldForSearch(tvs, options);
    m_plan->inNoLine = tvs.contains(u'\r') || tvs.contains(u'\n');
    // Folded, a line holds the text only where it holds literally the longest run of the text's
    // characters that folding leaves alone: those bytes are searched for, the lines found checked.
    const QString needle = options.ignoreCase || options.foldWidth ? StableRun(m_plan->tvs, options) : tvs;
    if (!needle.isEmpty() && !m_plan->inNoLine && cp936::HasSingleEncoding(needle))
        m_plan->needle = cp936::Encode(needle);
    else if (!m_plan->tvs.isEmpty() && (options.ignoreCase || options.foldWidth))
        m_plan->anyOf = FirstCharacterBytes(m_plan->tvs.front().unicode(), options);
}

ListingSearch::~ListingSearch() = default;

void ListingSearch::Channel(const WeekListing& listing, const QString& weekFolder, const QString& tvname, int tv,
                            const std::function<QString()>& channelName, RecordList& out) {
    const qsizetype file = listing.FindIndex(TrimSpaces(tvname));
    if (file >= 0)
        File(listing, weekFolder, file, tv, channelName, out);
}

void ListingSearch::File(const WeekListing& listing, const QString& weekFolder, qsizetype file, int tv,
                         const std::function<QString()>& channelName, RecordList& out) {
    if (m_plan->inNoLine)
        return;
    // Through the folder a kept listing holds open; otherwise the first file by its path, and the
    // folder is held open once a second one is read from it.
    bool read = false;
    const ListingFolder* held = listing.Folder();
    if (held && (held->Path().constData() == weekFolder.constData() || held->Path() == weekFolder)) {
        read = held->Read(listing.FileName(file), m_plan->bytes);
    } else if (m_plan->folderPath.constData() != weekFolder.constData() && m_plan->folderPath != weekFolder) {
        // (The same string as last time, as a search passes it, needs no comparing.)
        m_plan->folderPath = weekFolder;
        m_plan->folder.reset();
        read = ReadListingBytesInto(weekFolder + u'/' + listing.Names().at(file), m_plan->bytes);
    } else {
        if (!m_plan->folder)
            m_plan->folder = std::make_unique<ListingFolder>(weekFolder);
        read = m_plan->folder->Read(listing.FileName(file), m_plan->bytes);
    }
    if (!read)
        return;
    FileSearch search(m_plan->bytes.constData(), m_plan->bytes.size(), m_plan->tvs, tv, channelName, out);
    const QSet<int>* described = m_plan->details ? m_plan->details->For(listing.Names().at(file)) : nullptr;
    search.Fold(&m_plan->options, described);
    if (described || m_plan->tvs.isEmpty())
        search.All();  // every line: the empty text, or details to match by day and start
    else if (!m_plan->needle.isEmpty())
        search.Matching(m_plan->needle);
    else if (!m_plan->anyOf.isEmpty())
        search.HoldingAny(m_plan->anyOf);
    else
        search.All();
}

void RecordList::SetTail(const QString& tail) {
    m_tails.append(tail);
}

void RecordList::SetDate(const char16_t* date, int dateLength) {
    Date d{};
    std::copy(date, date + dateLength, d.text);
    d.length = dateLength;
    m_dates.append(d);
}

void RecordList::Grow(qsizetype more) {
    // Doubling while small. Past half a megabyte the room jumps to more than the C library ever
    // places on its heap, so the buffer is mapped on its own: further growth then moves pages
    // instead of copying, and room not yet written is never resident.
    constexpr qsizetype kMapped = 48 * 1024 * 1024;
    qsizetype room = qMax(m_length + more, 2 * m_bytes.size() + 4096);
    if (room > 512 * 1024)
        room = qMax(room, kMapped);
    m_bytes.resize(room);
    m_data = m_bytes.data();
    m_room = m_bytes.size();
}

void RecordList::Clear() {
    m_length = 0;
    m_rows.clear();
    m_dates.clear();
    m_tails.clear();
}

void RecordList::Squeeze() {
    if (m_bytes.size() - m_length > m_length / 8) {
        m_bytes.resize(m_length);
        m_bytes.squeeze();
        m_data = m_bytes.data();
        m_room = m_bytes.size();
    }
    if (m_rows.capacity() - m_rows.size() > m_rows.size() / 8)
        m_rows.squeeze();
}

void RecordList::AppendRecords(const RecordList& other) {
    if (other.m_rows.isEmpty())
        return;
    if (m_length + other.m_length > m_room)
        Grow(other.m_length);
    std::memcpy(m_data + m_length, other.m_data, size_t(other.m_length));
    const qint64 shift = m_length;
    const qint32 dates = qint32(m_dates.size()), tails = qint32(m_tails.size());
    if (m_rows.capacity() < m_rows.size() + other.m_rows.size())  // growing by half at least: never one copy per part
        m_rows.reserve(qMax(m_rows.size() + other.m_rows.size(), m_rows.capacity() * 3 / 2));
    for (const Row& r : other.m_rows)
        m_rows.append({r.end + shift, r.date + dates, r.tail + tails});
    m_dates.append(other.m_dates);
    m_tails.append(other.m_tails);
    m_length += other.m_length;
}

void RecordList::AppendParts(const std::vector<RecordList>& parts, const ParallelFor& parallelFor) {
    struct At {
        qint64 bytes;
        qsizetype rows;
        qint32 dates, tails;
    };
    std::vector<At> at;
    at.reserve(parts.size());
    At end{m_length, m_rows.size(), qint32(m_dates.size()), qint32(m_tails.size())};
    for (const RecordList& part : parts) {
        at.push_back(end);
        end.bytes += part.m_length;
        end.rows += part.m_rows.size();
        end.dates += qint32(part.m_dates.size());
        end.tails += qint32(part.m_tails.size());
    }
    if (end.rows == m_rows.size())
        return;
    if (end.bytes > m_room)
        Grow(end.bytes - m_length);
    m_rows.resize(end.rows);
    Row* rows = m_rows.data();
    char* data = m_data;
    // The copies, and the first touch of fresh pages, on every thread.
    parallelFor(qsizetype(parts.size()), [&parts, &at, rows, data](qsizetype i) {
        const RecordList& part = parts[size_t(i)];
        const At& a = at[size_t(i)];
        if (part.m_length > 0)  // an empty part may have no buffer at all
            std::memcpy(data + a.bytes, part.m_data, size_t(part.m_length));
        Row* out = rows + a.rows;
        for (const Row& r : part.m_rows)
            *out++ = {r.end + a.bytes, r.date + a.dates, r.tail + a.tails};
    });
    for (const RecordList& part : parts) {
        m_dates.append(part.m_dates);
        m_tails.append(part.m_tails);
    }
    m_length = end.bytes;
}

// The record's length when its line decodes to `lineUnits` units.
qsizetype RecordList::LengthOf(qsizetype i, qsizetype lineUnits) const {
    const Row& r = m_rows.at(i);
    return m_dates.at(r.date).length + 1 + lineUnits + m_tails.at(r.tail).size();
}

// Writes record i's date, "," and the first `lineBytes` bytes of its line decoded, to `out`;
// returns where they end.
char16_t* RecordList::WriteHead(qsizetype i, qsizetype lineBytes, char16_t* out) const {
    const Date& d = m_dates.at(m_rows.at(i).date);
    char16_t* o = std::copy(d.text, d.text + d.length, out);
    *o++ = u',';
    return o + cp936::DecodeInto(m_bytes.constData() + Start(i), lineBytes, o);
}

// Writes record i, with only the first `lineBytes` bytes of its line, to `out` (room for
// LengthOf(i, lineBytes)); returns the units written.
qsizetype RecordList::Write(qsizetype i, qsizetype lineBytes, char16_t* out) const {
    char16_t* o = WriteHead(i, lineBytes, out);
    const QString& tail = m_tails.at(m_rows.at(i).tail);
    const auto* t = reinterpret_cast<const char16_t*>(tail.constData());
    o = std::copy(t, t + tail.size(), o);
    return o - out;
}

qsizetype RecordList::LongestLength(qsizetype i) const {
    return LengthOf(i, qsizetype(m_rows.at(i).end) - Start(i));
}

qsizetype RecordList::WriteTo(qsizetype i, char16_t* out) const {
    return Write(i, qsizetype(m_rows.at(i).end) - Start(i), out);
}

QString RecordList::at(qsizetype i) const {
    QString text(LongestLength(i), Qt::Uninitialized);
    text.truncate(WriteTo(i, reinterpret_cast<char16_t*>(text.data())));
    return text;
}

QString RecordList::Head(qsizetype i, qsizetype limit) const {
    const qsizetype bytes = qsizetype(m_rows.at(i).end) - Start(i);
    // 2 * limit + 2 bytes decode to more than `limit` characters, all exactly as in the whole line
    // but perhaps the last, which a cut may have split.
    const qsizetype cut = 2 * qMax<qsizetype>(limit, 0) + 2;
    if (bytes <= cut)
        return at(i);
    QString text(m_dates.at(m_rows.at(i).date).length + 1 + cut, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    text.truncate(WriteHead(i, cut, out) - 1 - out);
    return text;
}

QStringList RecordList::ToList() const {
    QStringList list;
    list.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        list.append(at(i));
    return list;
}

void SearchLines(const QStringList& lines, const QString& tvs, int tv, const std::function<QString()>& channelName,
                 QStringList& out) {
    LineSearch search(tvs, tv, channelName, ListSink{out});
    for (const QString& line : lines)
        search(line);
}

void SearchChannel(const WeekListing& listing, const QString& weekFolder, const QString& tvname, int tv,
                   const QString& tvs, const std::function<QString()>& channelName, RecordList& out) {
    ListingSearch(tvs).Channel(listing, weekFolder, tvname, tv, channelName, out);
}

void SearchChannel(const WeekListing& listing, const QString& weekFolder, const QString& tvname, int tv,
                   const QString& tvs, const std::function<QString()>& channelName, QStringList& out) {
    RecordList records;
    SearchChannel(listing, weekFolder, tvname, tv, tvs, channelName, records);
    out.append(records.ToList());
}

QString ResultText(const QStringList& records) {
    QString text;
    for (const QString& r : records)
        text += QStringLiteral("\r\n") + r;
    return text;
}

QString ResultText(const RecordList& records) {
    // Room for the longest the records can be (a line decodes to at most as many units as it has
    // bytes), then each written in place.
    qsizetype room = 0;
    for (qsizetype i = 0; i < records.size(); ++i)
        room += 2 + records.LongestLength(i);
    QString text(room, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    char16_t* o = out;
    for (qsizetype i = 0; i < records.size(); ++i) {
        *o++ = u'\r';
        *o++ = u'\n';
        o += records.WriteTo(i, o);
    }
    text.truncate(o - out);
    return text;
}

namespace {

// Files per run handed to a thread: small enough that the runs spread evenly over the threads,
// and that a run's records of an empty search stay in one small buffer.
constexpr qsizetype kFilesPerRun = 24;

// What the threads of one SearchFiles share. A thread that starts after every run is taken does
// nothing but leave, so the caller never waits for a thread that has not started.
struct SharedSearch {
    const WeekListing* listing;
    const QString* weekFolder;
    const QString* tvs;
    const QList<SearchJob>* jobs;
    const std::atomic<bool>* cancel;
    SearchOptions options;
    std::shared_ptr<const DetailMatches> details;
    qsizetype runs;
    std::vector<RecordList> records;  // one per run
    std::atomic<qsizetype> next{0};
    std::mutex mutex;
    std::condition_variable allDone;
    qsizetype done = 0;  // under the mutex

    // Takes runs until none is left; each thread with its own buffer.
    void Work() {
        std::unique_ptr<ListingSearch> search;
        for (;;) {
            const qsizetype run = next.fetch_add(1);
            if (run >= runs)
                return;
            if (!search)
                search = std::make_unique<ListingSearch>(*tvs, options, details);
            const qsizetype from = run * kFilesPerRun, to = std::min(from + kFilesPerRun, jobs->size());
            for (qsizetype j = from; j < to; ++j) {
                if (cancel && cancel->load(std::memory_order_relaxed))
                    break;
                const SearchJob& job = jobs->at(j);
                search->File(
                    *listing, *weekFolder, job.file, job.tv, [&job] { return job.name; }, records[size_t(run)]);
            }
            std::lock_guard lock(mutex);
            if (++done == runs)
                allDone.notify_all();
        }
    }
};

// The search's own threads, so that a search never waits behind other work of the program.
class SearchThreads {
public:
    static SearchThreads& Instance() {
        // Never destroyed: its threads wait on it until the program ends.
        static SearchThreads* threads = new SearchThreads;
        return *threads;
    }
    int Count() const { return m_count; }
    void Post(std::function<void()> task) {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
    }

private:
    SearchThreads() : m_count(std::max(1, QThread::idealThreadCount())) {
        // The caller works too: one thread fewer.
        for (int i = 1; i < m_count; ++i)
            std::thread([this] { Loop(); }).detach();
    }
    void Loop() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_tasks.empty(); });
                task = std::move(m_tasks.front());
                m_tasks.erase(m_tasks.begin());
            }
            task();
        }
    }
    const int m_count;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::function<void()>> m_tasks;
};

// Calls body(0 … count − 1) on `threads` threads, the caller one of them; returns when all are done.
void ParallelFor(qsizetype count, int threads, const std::function<void(qsizetype)>& body) {
    struct Shared {
        const std::function<void(qsizetype)>* body;
        qsizetype count;
        std::atomic<qsizetype> next{0};
        std::mutex mutex;
        std::condition_variable allDone;
        qsizetype done = 0;
        void Work() {
            for (qsizetype i; (i = next.fetch_add(1)) < count;) {
                (*body)(i);
                std::lock_guard lock(mutex);
                if (++done == count)
                    allDone.notify_all();
            }
        }
    };
    if (count <= 0)
        return;
    auto shared = std::make_shared<Shared>();
    shared->body = &body;
    shared->count = count;
    for (int t = 1; t < std::min<qsizetype>(threads, count); ++t)
        SearchThreads::Instance().Post([shared] { shared->Work(); });
    shared->Work();
    std::unique_lock lock(shared->mutex);
    shared->allDone.wait(lock, [&shared] { return shared->done == shared->count; });
}

}  // namespace

namespace {
bool SearchFilesWith(const WeekListing& listing, const QString& weekFolder, const QString& tvs,
                     const SearchOptions* given, const QList<SearchJob>& jobs, RecordList& out,
                     const std::atomic<bool>* cancel, int threads);
}  // namespace

bool SearchFiles(const WeekListing& listing, const QString& weekFolder, const QString& tvs,
                 const QList<SearchJob>& jobs, RecordList& out, const std::atomic<bool>* cancel, int threads) {
    return SearchFilesWith(listing, weekFolder, tvs, nullptr, jobs, out, cancel, threads);
}

namespace {

bool SearchFilesWith(const WeekListing& listing, const QString& weekFolder, const QString& tvs,
                     const SearchOptions* given, const QList<SearchJob>& jobs, RecordList& out,
                     const std::atomic<bool>* cancel, int threads) {
    const SearchOptions options = given ? *given : SearchOptions();
    // The details are asked once for the whole search (none when the week has none).
    const std::shared_ptr<const DetailMatches> details =
        options.descriptions && !tvs.isEmpty() ? DetailMatches::Find(weekFolder, tvs, options) : nullptr;
    const qsizetype runs = (jobs.size() + kFilesPerRun - 1) / kFilesPerRun;
    if (threads <= 0)
        threads = SearchThreads::Instance().Count();
    threads = int(std::min<qsizetype>(threads, runs));
    if (threads <= 1) {
        // One thread: straight into `out`, as the files come; a search that can be stopped into
        // a list of its own, so that a stopped one leaves `out` untouched.
        ListingSearch search(tvs, options, details);
        RecordList mine;
        RecordList& into = cancel ? mine : out;
        for (const SearchJob& job : jobs) {
            if (cancel && cancel->load(std::memory_order_relaxed))
                return false;
            search.File(
                listing, weekFolder, job.file, job.tv, [&job] { return job.name; }, into);
        }
        if (cancel)
            out.AppendRecords(mine);
        return true;
    }
    auto shared = std::make_shared<SharedSearch>();
    shared->listing = &listing;
    shared->weekFolder = &weekFolder;
    shared->tvs = &tvs;
    shared->jobs = &jobs;
    shared->cancel = cancel;
    shared->options = options;
    shared->details = details;
    shared->runs = runs;
    shared->records.resize(size_t(runs));
    for (int t = 1; t < threads; ++t)
        SearchThreads::Instance().Post([shared] { shared->Work(); });
    shared->Work();
    {
        std::unique_lock lock(shared->mutex);
        shared->allDone.wait(lock, [&shared] { return shared->done == shared->runs; });
    }
    if (cancel && cancel->load())
        return false;
    out.AppendParts(shared->records, [threads](qsizetype count, const std::function<void(qsizetype)>& body) {
        ParallelFor(count, threads, body);
    });
    return true;
}

}  // namespace

struct AsyncSearch::Run {
    std::atomic<bool> cancel{false};
    std::atomic<bool> over{false};
    std::thread thread;
};

AsyncSearch::AsyncSearch(QObject* parent) : QObject(parent) {}

AsyncSearch::~AsyncSearch() {
    Cancel();
    Reap(true);
}

void AsyncSearch::Reap(bool all) {
    for (auto it = m_runs.begin(); it != m_runs.end();) {
        if (all || (*it)->over.load()) {
            if ((*it)->thread.joinable())
                (*it)->thread.join();
            it = m_runs.erase(it);
        } else {
            ++it;
        }
    }
}

void AsyncSearch::Cancel() {
    for (const auto& run : m_runs)
        run->cancel = true;
    ++m_current;  // a result already on its way is no longer wanted either
    m_running = false;
}

quint64 AsyncSearch::Start(std::shared_ptr<const WeekListing> listing, const QString& weekFolder, const QString& tvs,
                           QList<SearchJob> jobs, const SearchOptions& options) {
    Cancel();
    Reap(false);
    const quint64 id = m_current;
    m_running = true;
    auto run = std::make_shared<Run>();
    run->thread = std::thread(
        [this, run = run.get(), id, listing = std::move(listing), weekFolder, tvs, jobs = std::move(jobs), options] {
            auto records = std::make_shared<RecordList>();
            if (listing && SearchFiles(*listing, weekFolder, tvs, options, jobs, *records, &run->cancel)) {
                records->Squeeze();
                // Delivered in this object's thread, and only if no other search has begun since.
                QMetaObject::invokeMethod(
                    this,
                    [this, id, records = std::shared_ptr<const RecordList>(std::move(records))] {
                        if (id != m_current)
                            return;
                        m_running = false;
                        emit Finished(id, records);
                    },
                    Qt::QueuedConnection);
            }
            run->over = true;
        });
    m_runs.push_back(std::move(run));
    return id;
}

QString FoldForSearch(const QString& text, const SearchOptions& options) {
    if (!options.ignoreCase && !options.foldWidth)
        return text;
    QString folded = text;
    FoldUnits(reinterpret_cast<char16_t*>(folded.data()), folded.size(), options);
    return folded;
}

const QSet<int>* DetailMatches::For(const QString& fileName) const {
    const QString base = fileName.endsWith(QLatin1String(".txt")) ? fileName.chopped(4) : fileName;
    const auto it = m_byFile.constFind(base);
    return it == m_byFile.cend() ? nullptr : &*it;
}

std::shared_ptr<const DetailMatches> DetailMatches::Find(const QString& weekFolder, const QString& tvs,
                                                         const SearchOptions& options) {
    auto matches = std::make_shared<DetailMatches>();
    const QString path = weekFolder + u'/' + QLatin1String(kDetailsFileName);
    if (weekFolder.isEmpty() || !QFileInfo(path).isFile())
        return matches;  // a week without details: nothing matches by them
    // A connection of its own, read-only, named after this call, so that threads never share one.
    static std::atomic<quint64> serial{0};
    const QString name = QStringLiteral("tarvoss-details-%1").arg(++serial);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            const bool folding = options.ignoreCase || options.foldWidth;
            // Exact: SQLite finds the rows itself. Folded: every row with details, folded here as
            // the lines are.
            const bool prepared =
                folding ? query.prepare(
                              QStringLiteral("SELECT file, day, start, sub_title, description FROM programme "
                                             "WHERE coalesce(description, '') <> '' OR coalesce(sub_title, '') <> ''"))
                        : query.prepare(QStringLiteral(
                              "SELECT file, day, start, sub_title, description FROM programme "
                              "WHERE instr(coalesce(description, ''), :text) > 0 OR instr(coalesce(sub_title, ''), "
                              ":text2) > 0"));
            if (prepared && !folding) {
                query.bindValue(QStringLiteral(":text"), tvs);
                query.bindValue(QStringLiteral(":text2"), tvs);
            }
            const QString folded = FoldForSearch(tvs, options);
            if (prepared && query.exec()) {
                while (query.next()) {
                    if (folding && !FoldForSearch(query.value(3).toString(), options).contains(folded) &&
                        !FoldForSearch(query.value(4).toString(), options).contains(folded))
                        continue;
                    const int day = query.value(1).toInt();
                    const QString start = query.value(2).toString();
                    const QTime time = QTime::fromString(start, QStringLiteral("HH:mm"));
                    if (day < 0 || day > 6 || !time.isValid())
                        continue;
                    matches->m_byFile[query.value(0).toString()].insert(Key(day, time.hour() * 60 + time.minute()));
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return matches;
}

bool SearchFiles(const WeekListing& listing, const QString& weekFolder, const QString& tvs,
                 const SearchOptions& options, const QList<SearchJob>& jobs, RecordList& out,
                 const std::atomic<bool>* cancel, int threads) {
    return SearchFilesWith(listing, weekFolder, tvs, &options, jobs, out, cancel, threads);
}
