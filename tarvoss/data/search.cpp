#include "search.h"

#include "channels.h"
#include "cp936.h"
#include "listing.h"

#include <cstring>
#include <string_view>

namespace {

QStringView TrimSpaceView(QStringView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s[b] == u' ')
        ++b;
    while (e > b && s[e - 1] == u' ')
        --e;
    return s.mid(b, e - b);
}

// Where the records go: a list of strings, or one packed buffer.
struct ListSink {
    QStringList& out;
    void Append(QStringView date, QStringView line, QStringView tail) {
        QString record;
        record.reserve(date.size() + 1 + line.size() + tail.size());
        record.append(date).append(u',').append(line).append(tail);
        out.append(std::move(record));
    }
};

struct PackedSink {
    RecordList& out;
    void Append(QStringView date, QStringView line, QStringView tail) { out.Append(date, line, tail); }
};

// Walks one file's lines as views, copying only the lines that match.
template <class Sink>
class LineSearch {
public:
    LineSearch(const QString& tvs, int tv, const std::function<QString()>& channelName, Sink out)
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
    Sink m_out;
    QStringView m_date;  // a view into the text being searched, which outlives the walk
    QString m_tail;      // "," + name + "," + index, made at the first match
    bool m_named = false;
};

// The same search over a file's bytes, decoding only the lines that hold the search text's bytes
// and the date lines above them. Exact because CR and LF bytes only ever end lines, "/" and " "
// bytes are never part of a two-byte character, and `tvs` has one encoding only
// (HasSingleEncoding), so a line holds `tvs` only where its bytes hold Encode(tvs). Every byte
// match is checked again on the decoded line.
template <class Sink>
class ByteSearch {
public:
    ByteSearch(const QByteArray& bytes, const QString& tvs) : m_p(bytes.constData()), m_n(bytes.size()), m_tvs(tvs),
        m_needle(cp936::Encode(tvs)) {}

    void Run(int tv, const std::function<QString()>& channelName, Sink out) {
        qsizetype from = 0;      // a line start: everything before it is done
        qsizetype datesTo = 0;   // date lines before this line start are accounted for
        while (from < m_n) {
            const qsizetype m = Find(from);
            if (m < 0)
                break;
            const qsizetype begin = LineStart(m, from), end = LineEnd(m);
            ScanDates(datesTo, begin);
            const QString decoded = cp936::Decode(m_p + begin, end - begin);
            const QStringView line = TrimSpaceView(decoded);
            if (IsDateLine(line)) {
                m_date = line.left(8).toString();
            } else if (!line.isEmpty() && line.contains(m_tvs)) {
                if (!m_named) {
                    m_tail = u',' + channelName() + u',' + QString::number(tv);
                    m_named = true;
                }
                out.Append(m_date, line, m_tail);
            }
            from = datesTo = end < m_n && m_p[end] == '\r' && end + 1 < m_n && m_p[end + 1] == '\n' ? end + 2 : end + 1;
        }
    }

private:
    static bool IsDateLine(QStringView trimmed) { return trimmed.size() >= 3 && trimmed[2] == u'/'; }

    qsizetype Find(qsizetype from) const {
        const auto at = std::string_view(m_p + from, size_t(m_n - from)).find(
            std::string_view(m_needle.constData(), size_t(m_needle.size())));
        return at == std::string_view::npos ? -1 : from + qsizetype(at);
    }
    qsizetype LineStart(qsizetype q, qsizetype floor) const {
        while (q > floor && m_p[q - 1] != '\r' && m_p[q - 1] != '\n')
            --q;
        return q;
    }
    qsizetype LineEnd(qsizetype q) const {
        while (q < m_n && m_p[q] != '\r' && m_p[q] != '\n')
            ++q;
        return q;
    }
    // The date lines of the whole lines in [from, to): a date line's third character, "/", is
    // among its first five bytes after its leading spaces, and is the line's first "/".
    void ScanDates(qsizetype from, qsizetype to) {
        qsizetype q = from;
        while (q < to) {
            const void* hit = std::memchr(m_p + q, '/', size_t(to - q));
            if (!hit)
                return;
            const qsizetype slash = static_cast<const char*>(hit) - m_p;
            const qsizetype begin = LineStart(slash, q), end = LineEnd(slash);
            qsizetype text = begin;
            while (text < slash && m_p[text] == ' ')
                ++text;
            if (slash - text < 5) {
                const QString decoded = cp936::Decode(m_p + begin, end - begin);
                const QStringView line = TrimSpaceView(decoded);
                if (IsDateLine(line))
                    m_date = line.left(8).toString();
            }
            q = end;
        }
    }

    const char* m_p;
    const qsizetype m_n;
    const QString& m_tvs;
    const QByteArray m_needle;
    QString m_date;
    QString m_tail;
    bool m_named = false;
};

template <class Sink>
void Search(const WeekListing& listing, const QString& weekFolder, const QString& tvname, int tv, const QString& tvs,
            const std::function<QString()>& channelName, Sink out) {
    const QString file = listing.Find(TrimSpaces(tvname));
    if (file.isEmpty())
        return;
    const QString path = weekFolder + u'/' + file;
    if (!tvs.isEmpty() && !tvs.contains(u'\r') && !tvs.contains(u'\n') && cp936::HasSingleEncoding(tvs)) {
        const QByteArray bytes = ReadListingBytes(path);
        ByteSearch<Sink>(bytes, tvs).Run(tv, channelName, out);
        return;
    }
    const QString text = ReadListingText(path);
    LineSearch<Sink> search(tvs, tv, channelName, out);
    ForEachLine(text, search);
}

}  // namespace

void RecordList::Append(QStringView date, QStringView line, QStringView tail) {
    m_text.append(date).append(u',').append(line).append(tail);
    m_ends.append(m_text.size());
}

QStringView RecordList::at(qsizetype i) const {
    const qsizetype start = i == 0 ? 0 : m_ends.at(i - 1);
    return QStringView(m_text).mid(start, m_ends.at(i) - start);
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
    LineSearch<ListSink> search(tvs, tv, channelName, ListSink{out});
    for (const QString& line : lines)
        search(line);
}

void SearchChannel(const WeekListing& listing, const QString& weekFolder, const QString& tvname, int tv,
                   const QString& tvs, const std::function<QString()>& channelName, QStringList& out) {
    Search(listing, weekFolder, tvname, tv, tvs, channelName, ListSink{out});
}

void SearchChannel(const WeekListing& listing, const QString& weekFolder, const QString& tvname, int tv,
                   const QString& tvs, const std::function<QString()>& channelName, RecordList& out) {
    Search(listing, weekFolder, tvname, tv, tvs, channelName, PackedSink{out});
}

QString ResultText(const QStringList& records) {
    QString text;
    for (const QString& r : records)
        text += QStringLiteral("\r\n") + r;
    return text;
}
