#include "listings/xmltv.h"

#include "common/cp936.h"
#include "common/week.h"
#include "listings/weekswap.h"
#include "listings/xmltv_input.h"
#include "listings/xmltv_time.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSet>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>
#include <deque>
#include <future>

#include <cerrno>

#include <sched.h>

namespace listings {

namespace {

using namespace xmltv_detail;

constexpr qsizetype kMaxTextChars = 4096;  // a title or name longer than this is cut

// The '>' that ends the tag whose name starts before `from`, outside quoted attribute values and,
// for a <!DOCTYPE> (`subset`), outside its internal subset in brackets; `n` when the tag does not
// end within `b[0..n)`.
qsizetype TagEnd(const char* b, qsizetype from, qsizetype n, bool subset = false) {
    char quote = 0;
    int brackets = 0;
    for (qsizetype k = from; k < n; ++k) {
        const char c = b[k];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (subset && c == '[') {
            ++brackets;
        } else if (subset && c == ']') {
            --brackets;
        } else if (c == '>' && brackets <= 0) {
            return k;
        }
    }
    return n;
}

QString PieceTooLarge(qsizetype limit) {
    return QStringLiteral("the guide holds a single item larger than %1 bytes").arg(limit);
}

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

// What one <channel> or <programme> element said.
struct ChannelRecord {
    QString id;
    QString name;
};
enum class ProgrammeState : quint8 { InWeek, Outside, Malformed };
struct ProgrammeRecord {
    QString channel;
    QString title;
    qint64 start = 0;
    int minuteOfWeek = 0;
    ProgrammeState state = ProgrammeState::Malformed;
};
struct Records {
    QList<ChannelRecord> channels;
    QList<ProgrammeRecord> programmes;
};

// A zone object of its own for each reader, so that pieces parsed side by side share none; a zone
// without a name to make it again (a bare POSIX TZ rule) is used as it is.
QTimeZone OwnZone(const QTimeZone& zone) {
    const QTimeZone own(zone.id());
    return own.isValid() ? own : zone;
}

// The elements of a guide as a stream reader meets them: channels and programmes directly inside
// the root, and the names and titles inside those.
class ElementReader {
public:
    ElementReader(QXmlStreamReader& xml, const ConvertOptions& options) : m_xml(xml), m_clock(OwnZone(options.zone)) {
        const QDate m = options.monday;
        m_mondayLocal = DaysFromCivil(m.year(), m.month(), m.day()) * 86400;
    }

    void Token(QXmlStreamReader::TokenType token, Records& out) {
        switch (token) {
            case QXmlStreamReader::StartElement:
                ++m_depth;
                StartElement();
                break;
            case QXmlStreamReader::EndElement:
                EndElement(out);
                --m_depth;
                break;
            case QXmlStreamReader::Characters:
                if (m_capturing && m_capture.size() < kMaxTextChars)
                    m_capture.append(m_xml.text().left(kMaxTextChars - m_capture.size()));
                break;
            default:
                break;
        }
    }

private:
    void StartElement() {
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

    void EndElement(Records& out) {
        if (m_depth == 3 && m_capturing) {
            m_capturing = false;
            m_texts.append({m_capturePreferred, m_capture.simplified()});
            return;
        }
        if (m_depth != 2)
            return;
        if (m_in == In::Channel && !m_channelId.isEmpty()) {
            out.channels.append({m_channelId, Choose(m_texts)});
        } else if (m_in == In::Programme) {
            ProgrammeRecord p;
            p.title = Choose(m_texts);
            p.channel = m_programmeChannel;
            if (!p.channel.isEmpty() && !p.title.isEmpty() && ParseXmltvTime(m_programmeStart, p.start)) {
                const qint64 local = m_clock.Local(p.start) - m_mondayLocal;
                p.state = local < 0 || local >= 7 * 86400 ? ProgrammeState::Outside : ProgrammeState::InWeek;
                p.minuteOfWeek = int(local / 60);
            }
            out.programmes.append(std::move(p));
        }
        m_in = In::Nothing;
    }

    QXmlStreamReader& m_xml;
    ZoneClock m_clock;
    qint64 m_mondayLocal = 0;
    int m_depth = 0;
    enum class In { Nothing, Channel, Programme } m_in = In::Nothing;
    bool m_capturing = false;
    bool m_capturePreferred = false;
    QString m_capture;
    QList<LangText> m_texts;
    QString m_channelId;
    QString m_programmeChannel;
    QString m_programmeStart;
};

struct RawChannel {
    QString id;
    QString name;
    bool described = false;
    qint64 order = 0;
    QList<WeekChannel::Programme> programmes;
};

// The records of the whole guide, in document order, made into the week.
class Collector {
public:
    explicit Collector(WeekGuide& guide) : m_guide(guide) {}

    void Add(Records& records) {
        for (ChannelRecord& c : records.channels) {
            RawChannel& channel = ChannelFor(c.id);
            if (!channel.described) {  // the first description of an id counts
                channel.described = true;
                channel.order = m_order++;
                channel.name = std::move(c.name);
            }
        }
        for (ProgrammeRecord& p : records.programmes) {
            if (p.state == ProgrammeState::Malformed) {
                ++m_guide.malformed;
                continue;
            }
            // A guide lists a channel's programmes one after the other: the last channel is asked first.
            if (m_last < 0 || m_channels[m_last].id != p.channel)
                m_last = IndexFor(p.channel);
            RawChannel& channel = m_channels[m_last];
            if (p.state == ProgrammeState::Outside) {
                ++m_guide.programmesOutside;
                continue;
            }
            auto it = m_titleIndex.constFind(p.title);
            int index;
            if (it != m_titleIndex.constEnd()) {
                index = *it;
            } else {
                index = int(m_guide.titles.size());
                m_guide.titles.append(cp936::Encode(WithoutDayWords(p.title)));
                m_titleIndex.insert(p.title, index);
            }
            channel.programmes.append({p.start, p.minuteOfWeek, index});
        }
        records = Records();
    }

    void Finish();

private:
    int IndexFor(const QString& id) {
        auto it = m_byId.constFind(id);
        if (it != m_byId.constEnd())
            return *it;
        m_byId.insert(id, int(m_channels.size()));
        RawChannel channel;
        channel.id = id;
        m_channels.append(channel);
        return int(m_channels.size()) - 1;
    }
    RawChannel& ChannelFor(const QString& id) { return m_channels[IndexFor(id)]; }

    WeekGuide& m_guide;
    QList<RawChannel> m_channels;
    QHash<QString, int> m_byId;
    QHash<QString, int> m_titleIndex;
    qint64 m_order = 0;
    int m_last = -1;
};

void Collector::Finish() {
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

        std::stable_sort(
            c.programmes.begin(), c.programmes.end(),
            [](const WeekChannel::Programme& a, const WeekChannel::Programme& b) { return a.start < b.start; });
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

// Where a piece of the document begins: line (1-based) and column (0-based, in characters).
struct Place {
    qint64 line = 1;
    qint64 column = 0;
    void Advance(const char* p, qsizetype n) {
        for (qsizetype i = 0; i < n; ++i) {
            if (p[i] == '\n') {
                ++line;
                column = 0;
            } else if ((uchar(p[i]) & 0xC0) != 0x80) {
                ++column;
            }
        }
    }
};

struct BatchResult {
    Records records;
    bool failed = false;
    QString message;
    qint64 line = 0;
    qint64 column = 0;
};

// One piece of the root's content parsed on its own, inside the same prolog and root element: a
// piece cut right after a tag between two of the root's children is well-formed exactly when the
// document is there.
BatchResult ParseBatch(const QByteArray& prefix, const QByteArray& body, bool closeRoot, Place at,
                       const ConvertOptions& options) {
    BatchResult result;
    QXmlStreamReader xml;
    xml.setNamespaceProcessing(false);
    xml.addData(prefix + body + (closeRoot ? QByteArray("</tv>") : QByteArray()));
    ElementReader elements(xml, options);
    for (;;) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndDocument)
            return result;
        if (token == QXmlStreamReader::Invalid) {
            result.failed = true;
            result.message = xml.errorString();
            const qint64 line = xml.lineNumber(), column = xml.columnNumber();
            result.line = line == 1 ? at.line : at.line + line - 1;
            result.column = (line == 1 ? at.column + column - prefix.size() : column) + 1;
            return result;
        }
        elements.Token(token, result.records);
    }
}

int WorkerCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::clamp(cpus, 1, 8);
}

class Reader {
public:
    Reader(const ConvertOptions& options, WeekGuide& guide) : m_options(options), m_guide(guide), m_collector(guide) {}

    bool Run(QIODevice& in, ConvertError& error) {
        GuideInput input(in, m_options);
        TextInput text(input);
        const bool ok = RunParallel(text, error);
        if (!ok)
            return false;
        m_collector.Finish();
        if (m_guide.programmesInWeek == 0 && m_options.requireProgrammes)
            return Fail(
                error,
                QStringLiteral("the guide has no programme in the week of %1").arg(WeekStartFor(m_options.monday)));
        return true;
    }

private:
    static bool Fail(ConvertError& error, const QString& message, qint64 line = 0, qint64 column = 0) {
        error = {message, line, column};
        return false;
    }

    bool RunParallel(TextInput& text, ConvertError& error);
    bool RunSequential(TextInput& text, const QByteArray& already, ConvertError& error);
    static qsizetype RootContentStart(const QByteArray& head);
    bool ParseHead(const QByteArray& head, QByteArray& prefix);

    const ConvertOptions& m_options;
    WeekGuide& m_guide;
    Collector m_collector;
};

// Where the root element's content begins (just after its start tag), -1 when the head read so
// far does not hold the whole start tag yet, -2 when it is not a prolog this reader splits.
qsizetype Reader::RootContentStart(const QByteArray& b) {
    const qsizetype n = b.size();
    qsizetype i = b.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    for (;;) {
        while (i < n && IsXmlSpace(b[i]))
            ++i;
        if (i + 1 >= n)
            return -1;
        if (b[i] != '<')
            return -2;
        if (b[i + 1] == '?') {
            const qsizetype end = b.indexOf("?>", i + 2);
            if (end < 0)
                return -1;
            i = end + 2;
        } else if (b.mid(i, 4) == "<!--") {
            const qsizetype end = b.indexOf("-->", i + 4);
            if (end < 0)
                return -1;
            i = end + 3;
        } else if (b[i + 1] == '!') {
            // <!DOCTYPE ...>, with an internal subset in brackets.
            const qsizetype k = TagEnd(b.constData(), i + 2, n, true);
            if (k >= n)
                return -1;
            i = k + 1;
        } else {
            const qsizetype k = TagEnd(b.constData(), i + 1, n);
            if (k >= n)
                return -1;
            return b[k - 1] == '/' ? -2 : k + 1;  // an empty root has nothing to split
        }
    }
}

// Checks the prolog and the root's start tag; the prefix each piece is parsed behind.
bool Reader::ParseHead(const QByteArray& head, QByteArray& prefix) {
    QXmlStreamReader xml;
    xml.setNamespaceProcessing(false);
    xml.addData(QString::fromUtf8(head));
    QByteArray doctype;
    for (;;) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument)
            return false;
        if (token == QXmlStreamReader::DTD) {
            if (!xml.entityDeclarations().isEmpty())
                return false;
            doctype = xml.text().toUtf8();
            doctype.replace('\n', ' ').replace('\r', ' ');
        }
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() != u"tv")
                return false;
            break;
        }
    }
    prefix = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + doctype + "<tv>";
    return true;
}

bool Reader::RunSequential(TextInput& text, const QByteArray& already, ConvertError& error) {
    QXmlStreamReader xml;
    xml.setNamespaceProcessing(false);
    ElementReader elements(xml, m_options);
    Records records;
    QStringDecoder utf8(QStringDecoder::Utf8);
    // UTF-8 (or made so from the Chinese code page or Latin-1) goes in as text, so that Qt does not
    // decode it again as the declaration says; anything else as bytes, for Qt's own decoders.
    const auto feed = [&](const QByteArray& piece) {
        if (text.utf8())
            xml.addData(QString(utf8(piece)));
        else
            xml.addData(piece);
    };
    qsizetype sinceToken = already.size();
    feed(already);
    bool more = true;
    int depth = 0;
    bool sawRoot = false;
    for (;;) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token != QXmlStreamReader::Invalid)
            sinceToken = 0;
        switch (token) {
            case QXmlStreamReader::Invalid:
                if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && more) {
                    QByteArray piece;
                    more = text.Next(piece);
                    if (!text.error().isEmpty())
                        return Fail(error, text.error());
                    sinceToken += piece.size();
                    if (sinceToken > m_options.maxItemBytes)
                        return Fail(error, PieceTooLarge(m_options.maxItemBytes), xml.lineNumber(),
                                    xml.columnNumber() + 1);
                    feed(piece);
                    continue;
                }
                if (!sawRoot && xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                    return Fail(error, QStringLiteral("not an XMLTV guide: no document"));
                return Fail(error, xml.errorString(), xml.lineNumber(), xml.columnNumber() + 1);
            case QXmlStreamReader::DTD:
                // Internal entities are what "billion laughs" documents are made of; guides do not use them.
                if (!xml.entityDeclarations().isEmpty())
                    return Fail(error, QStringLiteral("the guide declares entities, which are not accepted"),
                                xml.lineNumber(), xml.columnNumber() + 1);
                break;
            case QXmlStreamReader::StartElement:
                if (depth++ == 0) {
                    if (xml.name() != u"tv")
                        return Fail(
                            error,
                            QStringLiteral("not an XMLTV guide: the root element is <%1>").arg(xml.name().toString()),
                            xml.lineNumber(), xml.columnNumber() + 1);
                    sawRoot = true;
                }
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                break;
            case QXmlStreamReader::EndDocument:
                m_collector.Add(records);
                return true;
            default:
                break;
        }
        elements.Token(token, records);
        if (records.programmes.size() >= 4096)
            m_collector.Add(records);
    }
}

bool Reader::RunParallel(TextInput& text, ConvertError& error) {
    if (m_options.batchBytes <= 0)
        return RunSequential(text, QByteArray(), error);
    // The head: everything up to the root's start tag.
    QByteArray buffer;
    qsizetype contentStart = -1;
    while (contentStart == -1) {
        QByteArray piece;
        if (!text.Next(piece))
            break;
        buffer += piece;
        if (!text.utf8() || buffer.size() > (4 << 20))
            break;
        contentStart = RootContentStart(buffer);
    }
    if (!text.error().isEmpty())
        return Fail(error, text.error());
    QByteArray prefix;
    if (contentStart < 0 || !text.utf8() || !ParseHead(buffer.left(contentStart), prefix))
        return RunSequential(text, buffer, error);  // its errors say what is wrong, and where

    Place at;
    at.Advance(buffer.constData(), contentStart);
    buffer.remove(0, contentStart);

    const int workers = WorkerCount();
    const qsizetype kBatch = m_options.batchBytes;
    std::deque<std::future<BatchResult>> running;
    bool failed = false;
    const auto collect = [&](std::future<BatchResult>& f) {
        BatchResult r = f.get();
        if (failed)
            return;
        if (r.failed) {
            failed = true;
            error = {r.message, r.line, r.column};
            return;
        }
        m_collector.Add(r.records);
    };
    const auto submit = [&](QByteArray body, bool closeRoot, Place start) {
        running.push_back(std::async(std::launch::async, ParseBatch, std::cref(prefix), std::move(body), closeRoot,
                                     start, std::cref(m_options)));
        while (qsizetype(running.size()) > workers) {
            collect(running.front());
            running.pop_front();
        }
    };

    // Cuts the content into pieces right after tags that close one of the root's children.
    qsizetype scan = 0, cut = 0;
    int depth = 0;
    bool rootEnded = false, more = true;
    while (!rootEnded && !failed) {
        const qsizetype n = buffer.size();
        const char* b = buffer.constData();
        bool needMore = false;
        while (scan < n) {
            const void* lt = std::memchr(b + scan, '<', size_t(n - scan));
            if (!lt) {
                scan = n;
                break;
            }
            const qsizetype i = static_cast<const char*>(lt) - b;
            if (i + 9 > n && more) {
                scan = i;
                needMore = true;
                break;
            }
            qsizetype end = -1;
            bool closesChild = false;
            const char c = i + 1 < n ? b[i + 1] : 0;
            if (c == '!' && buffer.mid(i, 4) == "<!--") {
                end = buffer.indexOf("-->", i + 4);
                end = end < 0 ? -1 : end + 3;
            } else if (c == '!' && buffer.mid(i, 9) == "<![CDATA[") {
                end = buffer.indexOf("]]>", i + 9);
                end = end < 0 ? -1 : end + 3;
            } else if (c == '?') {
                end = buffer.indexOf("?>", i + 2);
                end = end < 0 ? -1 : end + 2;
            } else if (c == '/') {
                if (depth == 0) {  // the root's end tag: the content is over
                    rootEnded = true;
                    scan = i;
                    break;
                }
                end = buffer.indexOf('>', i);
                end = end < 0 ? -1 : end + 1;
                closesChild = end > 0 && --depth == 0;
            } else {
                const qsizetype k = TagEnd(b, i + 1, n);
                if (k < n) {
                    end = k + 1;
                    if (b[k - 1] != '/')
                        ++depth;
                    else
                        closesChild = depth == 0;
                }
            }
            if (end < 0) {
                scan = i;
                needMore = true;
                break;
            }
            scan = end;
            if (closesChild && scan - cut >= kBatch) {
                Place start = at;
                at.Advance(b + cut, scan - cut);
                submit(buffer.mid(cut, scan - cut), true, start);
                cut = scan;
            }
        }
        if (rootEnded || failed)
            break;
        if (!needMore && scan < buffer.size())
            continue;
        if (!more) {
            // Cut short inside the root: the last piece tells where, as a whole reading would.
            Place start = at;
            submit(buffer.mid(cut), false, start);
            break;
        }
        // Keep only what is not cut off yet, then read on.
        buffer.remove(0, cut);
        scan -= cut;
        cut = 0;
        QByteArray piece;
        more = text.Next(piece);
        if (!text.error().isEmpty()) {
            failed = true;
            error = {text.error(), 0, 0};
            break;
        }
        buffer += piece;
        if (buffer.size() > m_options.maxItemBytes) {
            failed = true;
            error = {PieceTooLarge(m_options.maxItemBytes), at.line, at.column + 1};
            break;
        }
    }
    if (rootEnded && !failed && scan > cut) {
        Place start = at;
        at.Advance(buffer.constData() + cut, scan - cut);
        submit(buffer.mid(cut, scan - cut), true, start);
    }
    while (!running.empty()) {
        collect(running.front());
        running.pop_front();
    }
    if (failed)
        return false;
    if (!rootEnded)
        return Fail(error, QStringLiteral("the guide ends inside its root element"), at.line, at.column + 1);

    // The root's end tag and what follows it: comments, processing instructions and blanks only.
    QXmlStreamReader tail;
    tail.setNamespaceProcessing(false);
    tail.addData(QStringLiteral("<tv>"));
    QStringDecoder utf8(QStringDecoder::Utf8);
    tail.addData(QString(utf8(buffer.mid(scan))));
    buffer.clear();
    for (;;) {
        const QXmlStreamReader::TokenType token = tail.readNext();
        if (token == QXmlStreamReader::EndDocument)
            return true;
        if (token != QXmlStreamReader::Invalid)
            continue;
        if (tail.error() == QXmlStreamReader::PrematureEndOfDocumentError && more) {
            QByteArray piece;
            more = text.Next(piece);
            if (!text.error().isEmpty())
                return Fail(error, text.error());
            tail.addData(QString(utf8(piece)));
            continue;
        }
        const qint64 line = tail.lineNumber(), column = tail.columnNumber();
        return Fail(error, tail.errorString(), line == 1 ? at.line : at.line + line - 1,
                    (line == 1 ? at.column + column - 4 : column) + 1);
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
            const char line[] = {char('0' + minute / 600),     char('0' + minute / 60 % 10), ':',
                                 char('0' + minute % 60 / 10), char('0' + minute % 10),      ' '};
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
