#include "search.h"

#include "channels.h"
#include "cp936.h"
#include "listing.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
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

qsizetype LineStart(const char* p, qsizetype q, qsizetype floor) {
    while (q > floor && p[q - 1] != '\r' && p[q - 1] != '\n')
        --q;
    return q;
}

// The start of the line after the one that ends at `end` (CR LF, LF or CR).
qsizetype NextLine(const char* p, qsizetype end, qsizetype n) {
    return end < n && p[end] == '\r' && end + 1 < n && p[end + 1] == '\n' ? end + 2 : end + 1;
}

// One file's search over its bytes, each record decoded straight into the result buffer. Exact,
// because CR and LF bytes only ever end lines and " " and "/" bytes are never part of a two-byte
// character, so lines and their outer spaces are found in the bytes as in the decoded text; and
// every decoded line is tested for the text again.
class FileSearch {
public:
    FileSearch(const char* p, qsizetype n, const QString& tvs, int tv, const std::function<QString()>& channelName,
               RecordList& out)
        : m_p(p), m_n(n), m_tvs(tvs), m_tv(tv), m_channelName(channelName), m_out(out) {}

    // Every line.
    void All() {
        qsizetype from = 0;
        while (from < m_n) {
            const qsizetype end = LineEnd(m_p, from, m_n);
            Line(from, end);
            from = NextLine(m_p, end, m_n);
        }
    }

    // Only the lines whose bytes hold `needle`, and the date lines above them. The needle is in a
    // line's bytes wherever the text is in the decoded line, as each of the text's characters has
    // one encoding only.
    void Matching(const QByteArray& needle) {
        qsizetype from = 0;     // a line start: everything before it is done
        qsizetype datesTo = 0;  // date lines before this line start are accounted for
        while (from < m_n) {
            const qsizetype m = FindBytes(from, needle);
            if (m < 0)
                break;
            const qsizetype begin = LineStart(m_p, m, from), end = LineEnd(m_p, m, m_n);
            ScanDates(datesTo, begin);
            Line(begin, end);
            from = datesTo = NextLine(m_p, end, m_n);
        }
    }

private:
    // Where `needle` first occurs at or after `from`, or -1. Sixteen positions at a time: those
    // holding the needle's first byte and, k - 1 further, its last are compared whole.
    qsizetype FindBytes(qsizetype from, const QByteArray& needle) const {
        const char* nd = needle.constData();
        const qsizetype k = needle.size();
        if (k == 1) {
            const void* hit = std::memchr(m_p + from, nd[0], size_t(m_n - from));
            return hit ? static_cast<const char*>(hit) - m_p : -1;
        }
        qsizetype i = from;
#ifdef __SSE2__
        const __m128i first = _mm_set1_epi8(nd[0]), last = _mm_set1_epi8(nd[k - 1]);
        for (; i + k - 1 + 16 <= m_n; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_p + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_p + i + k - 1));
            unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
            while (mask) {
                const qsizetype at = i + __builtin_ctz(mask);
                if (std::memcmp(m_p + at + 1, nd + 1, size_t(k - 2)) == 0)
                    return at;
                mask &= mask - 1;
            }
        }
#endif
        for (; i + k <= m_n; ++i)
            if (m_p[i] == nd[0] && std::memcmp(m_p + i, nd, size_t(k)) == 0)
                return i;
        return -1;
    }

    // Line [b, e) of the bytes: its record is written in place and kept only when it matches.
    void Line(qsizetype b, qsizetype e) {
        while (b < e && m_p[b] == ' ')
            ++b;
        while (e > b && m_p[e - 1] == ' ')
            --e;
        if (b == e)
            return;
        const qsizetype mark = m_out.Length();
        char16_t* record = m_out.Grow(m_dateLength + 1 + (e - b));
        std::copy(m_date, m_date + m_dateLength, record);
        record[m_dateLength] = u',';
        char16_t* line = record + m_dateLength + 1;
        const qsizetype length = cp936::DecodeInto(m_p + b, e - b, line);
        if (length >= 3 && line[2] == u'/') {
            m_dateLength = int(qMin<qsizetype>(length, 8));
            std::copy(line, line + m_dateLength, m_date);
            m_out.Shrink(mark);
            return;
        }
        if (!m_tvs.isEmpty() && !QStringView(line, length).contains(m_tvs)) {
            m_out.Shrink(mark);
            return;
        }
        m_out.Shrink(mark + m_dateLength + 1 + length);
        if (!m_named) {
            m_tail = u',' + m_channelName() + u',' + QString::number(m_tv);
            m_named = true;
        }
        const auto* tail = reinterpret_cast<const char16_t*>(m_tail.utf16());
        std::copy(tail, tail + m_tail.size(), m_out.Grow(m_tail.size()));
        m_out.Close();
    }

    // The date lines among the whole lines in [from, to): a date line's third character, "/",
    // is among its first five bytes after its leading spaces, and is the line's first "/".
    void ScanDates(qsizetype from, qsizetype to) {
        qsizetype q = from;
        while (q < to) {
            const void* hit = std::memchr(m_p + q, '/', size_t(to - q));
            if (!hit)
                return;
            const qsizetype slash = static_cast<const char*>(hit) - m_p;
            qsizetype b = LineStart(m_p, slash, q);
            const qsizetype end = LineEnd(m_p, slash, m_n);
            while (b < slash && m_p[b] == ' ')
                ++b;
            if (slash - b < 5) {
                qsizetype e = end;
                while (e > b && m_p[e - 1] == ' ')
                    --e;
                // Eight characters take at most sixteen bytes, and decode alike when cut after them.
                char16_t head[16];
                const qsizetype length = cp936::DecodeInto(m_p + b, qMin<qsizetype>(e - b, 16), head);
                if (length >= 3 && head[2] == u'/') {
                    m_dateLength = int(qMin<qsizetype>(length, 8));
                    std::copy(head, head + m_dateLength, m_date);
                }
            }
            q = NextLine(m_p, end, m_n);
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
    QString m_tail;  // "," + name + "," + index, made at the first match
    bool m_named = false;
};

}  // namespace

struct ListingSearch::Plan {
    QString folderPath;                     // the week folder of the last file read
    std::unique_ptr<ListingFolder> folder;  // and held open, from its second file on
    QString tvs;
    bool inNoLine = false;  // a text with a CR or LF: no line holds it
    QByteArray needle;      // set when the bytes can be searched for the text
    QByteArray bytes;       // the file being searched
};

ListingSearch::ListingSearch(const QString& tvs) : m_plan(std::make_unique<Plan>()) {
    m_plan->tvs = tvs;
    m_plan->inNoLine = tvs.contains(u'\r') || tvs.contains(u'\n');
    if (!tvs.isEmpty() && !m_plan->inNoLine && cp936::HasSingleEncoding(tvs))
        m_plan->needle = cp936::Encode(tvs);
}

ListingSearch::~ListingSearch() = default;

void ListingSearch::Channel(const WeekListing& listing, const QString& weekFolder, const QString& tvname, int tv,
                            const std::function<QString()>& channelName, RecordList& out) {
    if (m_plan->inNoLine)
        return;
    const QString file = listing.Find(TrimSpaces(tvname));
    if (file.isEmpty())
        return;
    // The first file by its path; the folder is held open once a second one is read from it.
    bool read = false;
    if (m_plan->folderPath != weekFolder) {
        m_plan->folderPath = weekFolder;
        m_plan->folder.reset();
        read = ReadListingBytesInto(weekFolder + u'/' + file, m_plan->bytes);
    } else {
        if (!m_plan->folder)
            m_plan->folder = std::make_unique<ListingFolder>(weekFolder);
        read = m_plan->folder->Read(file, m_plan->bytes);
    }
    if (!read)
        return;
    FileSearch search(m_plan->bytes.constData(), m_plan->bytes.size(), m_plan->tvs, tv, channelName, out);
    if (m_plan->needle.isEmpty())
        search.All();
    else
        search.Matching(m_plan->needle);
}

void RecordList::Reserve(qsizetype length) {
    // Doubling while small. Past a megabyte the room jumps to more than the C library ever
    // places on its heap, so the buffer is mapped on its own: further growth then moves pages
    // instead of copying, no second copy of the records exists even for a moment, and room not
    // yet written is never resident.
    constexpr qsizetype kMapped = 24 * 1024 * 1024;  // units: 48 MB
    qsizetype room = qMax(length, 2 * m_text.size() + 4096);
    if (room > 512 * 1024)
        room = qMax(room, kMapped);
    m_text.resize(room);
}

void RecordList::Adopt(QString& buffer) {
    if (m_length != 0 || !buffer.isDetached() || buffer.capacity() <= 0)
        return;
    m_text = std::move(buffer);
    buffer = QString();
    m_text.resize(m_text.capacity());  // within its room: no new allocation
}

const QString& RecordList::Text() const {
    m_text.truncate(m_length);
    // The room left over goes back; a large buffer shrinks where it lies.
    if (m_text.capacity() - m_length > m_length / 8)
        m_text.squeeze();
    return m_text;
}

void RecordList::Append(QStringView date, QStringView line, QStringView tail) {
    char16_t* at = Grow(date.size() + 1 + line.size() + tail.size());
    at = std::copy(date.utf16(), date.utf16() + date.size(), at);
    *at++ = u',';
    at = std::copy(line.utf16(), line.utf16() + line.size(), at);
    std::copy(tail.utf16(), tail.utf16() + tail.size(), at);
    Close();
}

QStringList RecordList::ToList() const {
    QStringList list;
    list.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        list.append(at(i).toString());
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
    QString text;
    text.reserve(records.Text().size() + 2 * records.size());
    for (qsizetype i = 0; i < records.size(); ++i)
        text.append(u"\r\n").append(records.at(i));
    return text;
}
