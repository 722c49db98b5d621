#include "xmltv.h"

#include "cp936.h"
#include "week.h"
#include "weekswap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSet>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>

namespace listings {

namespace {

constexpr qsizetype kReadChunk = 256 * 1024;
constexpr qsizetype kMaxTextChars = 4096;  // a title or name longer than this is cut

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ---- input: plain bytes or a gzip stream, inflated as it is read -------------------------------

class GuideInput {
public:
    GuideInput(QIODevice& in, const ConvertOptions& options) : m_in(in), m_options(options) {}
    ~GuideInput() {
        if (m_zInit)
            inflateEnd(&m_z);
    }

    // The next piece of the guide's text; false at the end or on an error (then error() is set).
    bool Next(QByteArray& out) {
        out.clear();
        if (m_done)
            return false;
        if (!m_started) {
            m_started = true;
            if (!Fill())
                return Finish();
            if (SniffFormat(m_raw) == GuideFormat::Gzip)
                StartInflate();
        }
        if (!m_zInit) {
            if (m_raw.isEmpty() && !Fill())
                return Finish();
            out.swap(m_raw);
            m_raw.clear();
            return true;
        }
        return Inflate(out);
    }

    const QString& error() const { return m_error; }
    bool cancelled() const { return m_cancelled; }

private:
    bool Fill() {
        if (m_options.cancelled && m_options.cancelled()) {
            m_error = QStringLiteral("stopped");
            m_cancelled = true;
            return false;
        }
        m_raw.resize(kReadChunk);
        const qint64 n = m_in.read(m_raw.data(), kReadChunk);
        if (n <= 0) {
            m_raw.clear();
            if (n < 0)
                m_error = QStringLiteral("cannot read the guide: ") + m_in.errorString();
            return false;
        }
        m_raw.resize(n);
        m_read += n;
        if (m_options.progress)
            m_options.progress(m_read);
        return true;
    }

    bool Finish() {
        m_done = true;
        return false;
    }

    void StartInflate() {
        m_z = {};
        inflateInit2(&m_z, 16 + MAX_WBITS);
        m_zInit = true;
        m_z.next_in = reinterpret_cast<Bytef*>(m_raw.data());
        m_z.avail_in = uInt(m_raw.size());
    }

    bool Inflate(QByteArray& out) {
        out.resize(kReadChunk);
        m_z.next_out = reinterpret_cast<Bytef*>(out.data());
        m_z.avail_out = uInt(out.size());
        while (m_z.avail_out > 0) {
            if (m_z.avail_in == 0) {
                if (!Fill()) {
                    if (!m_error.isEmpty() || !m_memberEnded)
                        m_error = m_error.isEmpty() ? QStringLiteral("the gzip data is cut short") : m_error;
                    m_done = true;
                    break;
                }
                m_z.next_in = reinterpret_cast<Bytef*>(m_raw.data());
                m_z.avail_in = uInt(m_raw.size());
            }
            if (m_memberEnded) {
                // Another member follows (concatenated gzip files are one stream).
                inflateReset(&m_z);
                m_memberEnded = false;
            }
            const int rc = inflate(&m_z, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                m_memberEnded = true;
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                m_error = QStringLiteral("the gzip data is damaged");
                m_done = true;
                break;
            }
        }
        out.resize(out.size() - qsizetype(m_z.avail_out));
        m_inflated += out.size();
        if (m_inflated > m_options.maxInflatedBytes) {
            m_error = QStringLiteral("the gzip guide inflates to more than %1 bytes").arg(m_options.maxInflatedBytes);
            m_done = true;
            out.clear();
            return false;
        }
        if (!m_error.isEmpty()) {
            out.clear();
            return false;
        }
        return !out.isEmpty() || !m_done;
    }

    QIODevice& m_in;
    const ConvertOptions& m_options;
    QByteArray m_raw;
    z_stream m_z{};
    bool m_zInit = false;
    bool m_started = false;
    bool m_done = false;
    bool m_memberEnded = false;
    bool m_cancelled = false;
    qint64 m_read = 0;
    qint64 m_inflated = 0;
    QString m_error;
};

// ---- character sets ------------------------------------------------------------------------------

enum class Charset { AsDeclared, Gbk, Latin1 };

// The encoding named in the XML declaration, lower case; empty when none is named.
QByteArray DeclaredEncoding(const QByteArray& head) {
    qsizetype i = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (head.mid(i, 5) != "<?xml")
        return QByteArray();
    const qsizetype end = head.indexOf("?>", i);
    const QByteArray decl = head.mid(i, end < 0 ? 512 : end - i);
    const qsizetype at = decl.indexOf("encoding");
    if (at < 0)
        return QByteArray();
    qsizetype p = at + 8;
    while (p < decl.size() && (IsXmlSpace(decl[p]) || decl[p] == '='))
        ++p;
    if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\''))
        return QByteArray();
    const qsizetype close = decl.indexOf(decl[p], p + 1);
    return close < 0 ? QByteArray() : decl.mid(p + 1, close - p - 1).trimmed().toLower();
}

// Qt reads UTF-8 and UTF-16 itself; the Chinese code page goes through our own table, and a
// declared Latin-1 is decoded here so that no guide depends on what the platform's codecs offer.
Charset CharsetFor(const QByteArray& encoding) {
    static const QSet<QByteArray> gbk = {"gb2312", "gbk", "cp936", "ms936", "windows-936", "gb18030", "euc-cn",
                                        "x-gbk", "csgb2312", "gb_2312-80", "x-euc-cn"};
    static const QSet<QByteArray> latin1 = {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "latin-1", "l1",
                                           "us-ascii", "ascii"};
    if (gbk.contains(encoding))
        return Charset::Gbk;
    if (latin1.contains(encoding))
        return Charset::Latin1;
    return Charset::AsDeclared;
}

// How many leading bytes of a code page 936 text end on a character boundary.
qsizetype CompleteGbkPrefix(const QByteArray& bytes) {
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const uchar c = uchar(bytes[i]);
        i += (c >= 0x81 && c <= 0xFE) ? 2 : 1;
    }
    return i > n ? n - 1 : n;
}

// ---- times ---------------------------------------------------------------------------------------

qint64 DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = int(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool Digits(QStringView s, qsizetype at, int count, int& value) {
    value = 0;
    for (int k = 0; k < count; ++k) {
        const char16_t c = s[at + k].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
    }
    return true;
}

// XMLTV's "YYYYMMDDhhmmss ±hhmm"; seconds, minutes and the offset may be missing (no offset is UTC).
bool ParseXmltvTime(QStringView text, qint64& utc) {
    const QStringView s = text.trimmed();
    qsizetype n = 0;
    while (n < s.size() && s[n].isDigit() && s[n].unicode() < 128)
        ++n;
    if (n != 10 && n != 12 && n != 14)
        return false;
    int year, month, day, hour, minute = 0, second = 0;
    Digits(s, 0, 4, year);
    Digits(s, 4, 2, month);
    Digits(s, 6, 2, day);
    Digits(s, 8, 2, hour);
    if (n >= 12)
        Digits(s, 10, 2, minute);
    if (n >= 14)
        Digits(s, 12, 2, second);
    if (month < 1 || month > 12 || day < 1 || day > QDate(year, month, 1).daysInMonth() || hour > 23 ||
        minute > 59 || second > 60)
        return false;
    int offset = 0;
    QStringView rest = s.mid(n).trimmed();
    if (!rest.isEmpty()) {
        const char16_t sign = rest[0].unicode();
        if (sign != u'+' && sign != u'-')
            return false;
        rest = rest.mid(1);
        int oh = 0, om = 0;
        if (rest.size() == 4 && Digits(rest, 0, 2, oh) && Digits(rest, 2, 2, om)) {
        } else if (rest.size() == 5 && rest[2] == u':' && Digits(rest, 0, 2, oh) && Digits(rest, 3, 2, om)) {
        } else {
            return false;
        }
        if (oh > 14 || om > 59)
            return false;
        offset = (oh * 3600 + om * 60) * (sign == u'-' ? -1 : 1);
    }
    utc = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + std::min(second, 59) - offset;
    return true;
}

// The zone's offset, looked up once per stretch between two of its transitions.
class ZoneClock {
public:
    explicit ZoneClock(const QTimeZone& zone) : m_zone(zone.isValid() ? zone : QTimeZone::utc()) {}

    qint64 Local(qint64 utc) {
        if (utc < m_from || utc >= m_to)
            Lookup(utc);
        return utc + m_offset;
    }

private:
    void Lookup(qint64 utc) {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(utc, Qt::UTC);
        m_offset = m_zone.offsetFromUtc(at);
        const QTimeZone::OffsetData before = m_zone.previousTransition(at.addSecs(1));
        const QTimeZone::OffsetData after = m_zone.nextTransition(at);
        m_from = before.atUtc.isValid() ? before.atUtc.toSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        m_to = after.atUtc.isValid() ? after.atUtc.toSecsSinceEpoch() : std::numeric_limits<qint64>::max();
        if (m_from > utc)
            m_from = utc;
        if (m_to <= utc)
            m_to = utc + 1;
    }

    QTimeZone m_zone;
    qint64 m_from = 1;
    qint64 m_to = 0;
    int m_offset = 0;
};

// ---- texts ---------------------------------------------------------------------------------------

// zh, zh_CN, zh-CN, zh-Hans (and its regional forms) are preferred.
bool IsPreferredLang(QStringView lang) {
    const QString l = lang.trimmed().toString().toLower().replace(u'_', u'-');
    return l == u"zh" || l == u"zh-cn" || l == u"zh-hans" || l.startsWith(u"zh-hans-");
}

// A weekday word inside a title would open or close a day section of the listing file:
// "星期二" is written "周二", which says the same.
QString WithoutDayWords(QString text) {
    if (!text.contains(QStringLiteral("星期")))
        return text;
    const QStringList& days = DayNames();
    for (const QString& word : days)
        text.replace(word, u'周' + word.mid(2));
    return text;
}

struct LangText {
    bool preferred = false;
    QString text;
};

// The first preferred text that is not empty, else the first text that is not empty.
QString Choose(const QList<LangText>& texts) {
    const LangText* first = nullptr;
    for (const LangText& t : texts) {
        if (t.text.isEmpty())
            continue;
        if (t.preferred)
            return t.text;
        if (!first)
            first = &t;
    }
    return first ? first->text : QString();
}

// ---- the reader ----------------------------------------------------------------------------------

struct RawChannel {
    QString id;
    QString name;
    bool described = false;
    qint64 order = 0;
    QList<WeekChannel::Programme> programmes;
};

class Reader {
public:
    Reader(const ConvertOptions& options, WeekGuide& guide) : m_options(options), m_guide(guide), m_clock(options.zone) {
        const QDate m = options.monday;
        m_mondayLocal = DaysFromCivil(m.year(), m.month(), m.day()) * 86400;
    }

    bool Run(QIODevice& in, ConvertError& error);

private:
    bool Fail(ConvertError& error, const QString& message, bool placed = true) {
        error.message = message;
        error.line = placed ? m_xml.lineNumber() : 0;
        error.column = placed ? m_xml.columnNumber() + 1 : 0;
        return false;
    }
    bool Feed(GuideInput& input, bool& more);
    void StartElement();
    void EndElement();
    RawChannel& ChannelFor(const QString& id);
    void AddProgramme();
    void Finish();

    const ConvertOptions& m_options;
    WeekGuide& m_guide;
    ZoneClock m_clock;
    qint64 m_mondayLocal = 0;
    QXmlStreamReader m_xml;
    Charset m_charset = Charset::AsDeclared;
    QByteArray m_pending;  // code page 936 bytes of a character cut at a chunk's end
    bool m_charsetKnown = false;

    int m_depth = 0;
    enum class In { Nothing, Channel, Programme } m_in = In::Nothing;
    bool m_capturing = false;
    bool m_captureIsTitle = false;
    bool m_capturePreferred = false;
    QString m_capture;
    QList<LangText> m_texts;
    QString m_channelId;
    QString m_programmeChannel;
    QString m_programmeStart;

    QList<RawChannel> m_channels;
    QHash<QString, int> m_byId;
    QHash<QString, int> m_titleIndex;
    qint64 m_order = 0;
};

bool Reader::Feed(GuideInput& input, bool& more) {
    QByteArray chunk;
    if (!input.Next(chunk)) {
        more = false;
        if (!m_pending.isEmpty()) {
            m_xml.addData(cp936::Decode(m_pending));
            m_pending.clear();
        }
        return input.error().isEmpty();
    }
    if (!m_charsetKnown) {
        m_charsetKnown = true;
        m_charset = CharsetFor(DeclaredEncoding(chunk));
    }
    switch (m_charset) {
    case Charset::AsDeclared: m_xml.addData(chunk); break;
    case Charset::Latin1: m_xml.addData(QString::fromLatin1(chunk)); break;
    case Charset::Gbk: {
        if (!m_pending.isEmpty())
            chunk.prepend(m_pending);
        const qsizetype whole = CompleteGbkPrefix(chunk);
        m_pending = chunk.mid(whole);
        chunk.truncate(whole);
        m_xml.addData(cp936::Decode(chunk));
        break;
    }
    }
    return true;
}

bool Reader::Run(QIODevice& in, ConvertError& error) {
    GuideInput input(in, m_options);
    m_xml.setNamespaceProcessing(false);
    bool more = true;
    bool sawRoot = false;
    for (;;) {
        const QXmlStreamReader::TokenType token = m_xml.readNext();
        switch (token) {
        case QXmlStreamReader::Invalid:
            if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && more) {
                if (!Feed(input, more))
                    return Fail(error, input.error(), false);
                continue;
            }
            if (!input.error().isEmpty())
                return Fail(error, input.error(), false);
            if (!sawRoot && m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                return Fail(error, QStringLiteral("not an XMLTV guide: no document"), false);
            return Fail(error, m_xml.errorString());
        case QXmlStreamReader::DTD:
            // Internal entities are what "billion laughs" documents are made of; guides do not use them.
            if (!m_xml.entityDeclarations().isEmpty())
                return Fail(error, QStringLiteral("the guide declares entities, which are not accepted"));
            break;
        case QXmlStreamReader::StartElement:
            if (m_depth == 0) {
                if (m_xml.name() != u"tv")
                    return Fail(error, QStringLiteral("not an XMLTV guide: the root element is <%1>")
                                           .arg(m_xml.name().toString()));
                sawRoot = true;
            }
            ++m_depth;
            StartElement();
            break;
        case QXmlStreamReader::EndElement:
            EndElement();
            --m_depth;
            break;
        case QXmlStreamReader::Characters:
            if (m_capturing && m_capture.size() < kMaxTextChars)
                m_capture.append(m_xml.text().left(kMaxTextChars - m_capture.size()));
            break;
        case QXmlStreamReader::EndDocument:
            Finish();
            if (m_guide.programmesInWeek == 0 && m_options.requireProgrammes)
                return Fail(error,
                            QStringLiteral("the guide has no programme in the week of %1")
                                .arg(WeekStartFor(m_options.monday)),
                            false);
            return true;
        default: break;
        }
    }
}

void Reader::StartElement() {
    const QStringView name = m_xml.name();
    if (m_depth == 2) {
        m_texts.clear();
        if (name == u"channel") {
            m_in = In::Channel;
            m_channelId = m_xml.attributes().value(QLatin1String("id")).trimmed().toString();
        } else if (name == u"programme") {
            m_in = In::Programme;
            const QXmlStreamAttributes attributes = m_xml.attributes();
            m_programmeStart = attributes.value(QLatin1String("start")).toString();
            m_programmeChannel = attributes.value(QLatin1String("channel")).trimmed().toString();
        } else {
            m_in = In::Nothing;
        }
        return;
    }
    if (m_depth == 3 && !m_capturing &&
        ((m_in == In::Channel && name == u"display-name") || (m_in == In::Programme && name == u"title"))) {
        m_capturing = true;
        m_capturePreferred = IsPreferredLang(m_xml.attributes().value(QLatin1String("lang")));
        m_capture.clear();
    }
}

void Reader::EndElement() {
    if (m_depth == 3 && m_capturing) {
        m_capturing = false;
        m_texts.append({m_capturePreferred, m_capture.simplified()});
        return;
    }
    if (m_depth != 2)
        return;
    if (m_in == In::Channel && !m_channelId.isEmpty()) {
        RawChannel& channel = ChannelFor(m_channelId);
        if (!channel.described) {  // the first description of an id counts
            channel.described = true;
            channel.order = m_order++;
            channel.name = Choose(m_texts);
        }
    } else if (m_in == In::Programme) {
        AddProgramme();
    }
    m_in = In::Nothing;
}

RawChannel& Reader::ChannelFor(const QString& id) {
    auto it = m_byId.constFind(id);
    if (it != m_byId.constEnd())
        return m_channels[*it];
    m_byId.insert(id, int(m_channels.size()));
    RawChannel channel;
    channel.id = id;
    m_channels.append(channel);
    return m_channels.last();
}

void Reader::AddProgramme() {
    qint64 start = 0;
    const QString title = Choose(m_texts);
    if (m_programmeChannel.isEmpty() || title.isEmpty() || !ParseXmltvTime(m_programmeStart, start)) {
        ++m_guide.malformed;
        return;
    }
    RawChannel& channel = ChannelFor(m_programmeChannel);
    const qint64 local = m_clock.Local(start) - m_mondayLocal;
    if (local < 0 || local >= 7 * 86400) {
        ++m_guide.programmesOutside;
        return;
    }
    auto it = m_titleIndex.constFind(title);
    int index;
    if (it != m_titleIndex.constEnd()) {
        index = *it;
    } else {
        index = int(m_guide.titles.size());
        m_guide.titles.append(cp936::Encode(WithoutDayWords(title)));
        m_titleIndex.insert(title, index);
    }
    channel.programmes.append({start, int(local / 60), index});
}

void Reader::Finish() {
    // Described channels in document order, then the ids only programmes name, as first seen.
    for (RawChannel& c : m_channels) {
        if (!c.described)
            c.order = m_order++;
    }
    std::stable_sort(m_channels.begin(), m_channels.end(),
                     [](const RawChannel& a, const RawChannel& b) { return a.order < b.order; });
    QSet<QString> usedNames;
    for (RawChannel& c : m_channels) {
        WeekChannel out;
        out.id = c.id;
        out.name = c.name.isEmpty() ? c.id : c.name;
        QString stem = SafeFileStem(out.name);
        if (stem.isEmpty())
            stem = SafeFileStem(c.id);
        if (stem.isEmpty())
            stem = QStringLiteral("channel");
        // Unique also where the file system ignores case; "~" sorts after ".", so the first
        // channel of a name keeps the file the guide's lookup finds first.
        QString name = stem;
        for (int n = 2; usedNames.contains(name.toLower() + QStringLiteral(".txt")); ++n)
            name = stem + u'~' + QString::number(n);
        usedNames.insert(name.toLower() + QStringLiteral(".txt"));
        out.fileName = name + QStringLiteral(".txt");

        std::stable_sort(c.programmes.begin(), c.programmes.end(),
                         [](const WeekChannel::Programme& a, const WeekChannel::Programme& b) {
                             return a.start < b.start;
                         });
        // Exact duplicates (same start and title) once; they stand in one run of equal starts.
        out.programmes.reserve(c.programmes.size());
        qsizetype runStart = 0;
        for (const WeekChannel::Programme& p : c.programmes) {
            if (!out.programmes.isEmpty() && out.programmes.last().start != p.start)
                runStart = out.programmes.size();
            bool duplicate = false;
            for (qsizetype k = runStart; k < out.programmes.size(); ++k) {
                if (out.programmes[k].title == p.title) {
                    duplicate = true;
                    break;
                }
            }
            if (duplicate) {
                ++m_guide.duplicates;
                continue;
            }
            out.programmes.append(p);
        }
        c.programmes = {};
        m_guide.programmesInWeek += out.programmes.size();
        m_guide.channels.append(std::move(out));
    }
}

}  // namespace

GuideFormat SniffFormat(const QByteArray& head) {
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06"))
        return GuideFormat::Zip;
    if (head.size() >= 2 && uchar(head[0]) == 0x1F && uchar(head[1]) == 0x8B)
        return GuideFormat::Gzip;
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF"))
        return GuideFormat::Xml;  // UTF-16 with its byte-order mark
    qsizetype i = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < head.size() && IsXmlSpace(head[i]))
        ++i;
    return i < head.size() && head[i] == '<' ? GuideFormat::Xml : GuideFormat::Unknown;
}

GuideFormat SniffFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return GuideFormat::Unknown;
    return SniffFormat(f.read(4096));
}

bool ReadXmltv(QIODevice& in, const ConvertOptions& options, WeekGuide& guide, ConvertError& error) {
    guide = WeekGuide();
    guide.monday = options.monday;
    if (!options.monday.isValid() || options.monday.dayOfWeek() != 1) {
        error.message = QStringLiteral("the week must be given by its Monday");
        return false;
    }
    Reader reader(options, guide);
    return reader.Run(in, error);
}

QByteArray WeekGuide::ListingBytes(int index) const {
    const WeekChannel& channel = channels[index];
    QByteArray out;
    out.reserve(channel.programmes.size() * 24 + 7 * 20);
    qsizetype next = 0;
    const qsizetype n = channel.programmes.size();
    for (int day = 0; day < 7; ++day) {
        out += cp936::Encode(DateText(monday.addDays(day)) + u' ' + DayNames()[day]);
        out += "\r\n";
        while (next < n && channel.programmes[next].minuteOfWeek / 1440 == day) {
            const WeekChannel::Programme& p = channel.programmes[next++];
            const int minute = p.minuteOfWeek % 1440;
            const char line[] = {char('0' + minute / 600), char('0' + minute / 60 % 10), ':',
                                 char('0' + minute % 60 / 10), char('0' + minute % 10), ' '};
            out.append(line, sizeof line);
            out += titles[p.title];
            out += "\r\n";
        }
    }
    return out;
}

bool WriteListingFiles(const WeekGuide& guide, const QString& folder, QString& error) {
    for (int i = 0; i < guide.channels.size(); ++i) {
        QFile f(folder + u'/' + guide.channels[i].fileName);
        const QByteArray bytes = guide.ListingBytes(i);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush()) {
            error = QStringLiteral("cannot write %1: %2").arg(f.fileName(), f.errorString());
            return false;
        }
        f.close();
        if (f.error() != QFileDevice::NoError) {
            error = QStringLiteral("cannot write %1: %2").arg(f.fileName(), f.errorString());
            return false;
        }
    }
    return true;
}

QString SafeFileStem(const QString& name) {
    QString s = name;
    for (QChar& c : s) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == u'/' || c == u'\\')
            c = u'_';
    }
    s = cp936::Decode(cp936::Encode(s)).trimmed();
    qsizetype lead = 0;
    while (lead < s.size() && (s[lead] == u'.' || s[lead] == u' '))
        ++lead;
    s = s.mid(lead);
    while (s.toUtf8().size() > 200)
        s.chop(1);
    return s.trimmed();
}

InstallResult InstallXmltvWeek(QIODevice& in, const QString& weekFolder, ConvertOptions options, ConvertError& error,
                               int& errorNumber, const std::function<bool(const std::function<bool()>&)>& commit,
                               WeekGuide* converted) {
    errorNumber = 0;
    if (!options.monday.isValid())
        options.monday = WeekStartDate(QFileInfo(QDir::cleanPath(weekFolder)).fileName());
    if (!options.monday.isValid() || options.monday.dayOfWeek() != 1) {
        error = {QStringLiteral("the week folder is not named after a Monday: ") + weekFolder, 0, 0};
        return InstallResult::BadGuide;
    }
    WeekGuide local;
    WeekGuide& guide = converted ? *converted : local;
    if (!ReadXmltv(in, options, guide, error))
        return options.cancelled && options.cancelled() ? InstallResult::Cancelled : InstallResult::BadGuide;

    WeekSwap swap(QDir::cleanPath(weekFolder));
    QString writeError;
    if (!swap.IsValid()) {
        errorNumber = swap.ErrorNumber();
        error = {swap.ErrorText(), 0, 0};
        return InstallResult::WriteFailed;
    }
    if (!WriteListingFiles(guide, swap.StagingPath(), writeError)) {
        errorNumber = EIO;
        error = {writeError, 0, 0};
        return InstallResult::WriteFailed;
    }
    const auto swapIn = [&] { return swap.SwapIn(); };
    const bool cancelled = options.cancelled && options.cancelled();
    if (cancelled || !(commit ? commit(swapIn) : swapIn())) {
        if (cancelled || swap.ErrorNumber() == 0) {
            error = {QStringLiteral("stopped"), 0, 0};
            return InstallResult::Cancelled;
        }
        errorNumber = swap.ErrorNumber();
        error = {swap.ErrorText(), 0, 0};
        return InstallResult::WriteFailed;
    }
    return InstallResult::Ok;
}

QString ErrorText(const QString& file, const ConvertError& error) {
    if (error.line > 0)
        return QStringLiteral("%1:%2:%3: %4").arg(file).arg(error.line).arg(error.column).arg(error.message);
    return QStringLiteral("%1: %2").arg(file, error.message);
}

}  // namespace listings
