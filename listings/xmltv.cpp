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
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <memory>

#include <cerrno>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <sqlite3.h>

namespace listings {

namespace {

using namespace xmltv_detail;

constexpr qsizetype kMaxTextChars = 4096;          // a title or name longer than this is cut
constexpr qsizetype kMaxDescriptionChars = 32768;  // and a description longer than this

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

// The details a programme carries besides its title, packed as UTF-8 fields (in DetailField
// order) separated by the unit separator, which XML text can never hold.
enum DetailField {
    kSubTitle,
    kDescription,
    kCategories,
    kEpisodeNs,
    kEpisodeOnscreen,
    kRating,
    kStarRating,
    kIcon,
    kFlags
};
constexpr char kFieldSeparator = '\x1F';
enum DetailFlag { kNew = 1, kPremiere = 2, kPreviouslyShown = 4 };

// What one <channel> or <programme> element said.
struct ChannelRecord {
    QString id;
    QString name;
    QString icon;
};
enum class ProgrammeState : quint8 { InWeek, Outside, Malformed };
struct ProgrammeRecord {
    QString channel;
    QString title;
    qint64 start = 0;
    qint64 stopLocal = WeekChannel::kNoStop;
    int minuteOfWeek = 0;
    ProgrammeState state = ProgrammeState::Malformed;
    QByteArray details;  // empty when the programme has none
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
// the root, and the texts and marks inside those.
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
                if (m_capture != Capture::None && m_text.size() < m_limit)
                    m_text.append(m_xml.text().left(m_limit - m_text.size()));
                break;
            default:
                break;
        }
    }

private:
    // The elements whose text is kept, and which value of a programme each fills.
    enum class Capture { None, Name, Title, SubTitle, Description, Category, EpisodeNs, EpisodeOnscreen, Rating, Star };

    void StartElement() {
        const QStringView name = m_xml.name();
        if (m_depth == 2) {
            StartItem(name);
            return;
        }
        if (m_in == In::Nothing || m_capture != Capture::None)
            return;
        if (m_depth == 3)
            StartField(name);
        else if (m_depth == 4 && name == u"value" && (m_parent == Capture::Rating || m_parent == Capture::Star))
            Begin(m_parent);
    }

    void StartItem(QStringView name) {
        for (auto& list : m_texts)
            list.clear();
        m_flags = 0;
        m_icon.clear();
        m_parent = Capture::None;
        const QXmlStreamAttributes attributes = m_xml.attributes();
        if (name == u"channel") {
            m_in = In::Channel;
            m_channelId = attributes.value(QLatin1String("id")).trimmed().toString();
        } else if (name == u"programme") {
            m_in = In::Programme;
            m_programmeStart = attributes.value(QLatin1String("start")).toString();
            m_programmeStop = attributes.value(QLatin1String("stop")).toString();
            m_programmeChannel = attributes.value(QLatin1String("channel")).trimmed().toString();
        } else {
            m_in = In::Nothing;
        }
    }

    void StartField(QStringView name) {
        m_parent = Capture::None;
        if (name == u"icon") {
            if (m_icon.isEmpty())
                m_icon = m_xml.attributes().value(QLatin1String("src")).trimmed().left(kMaxTextChars).toString();
            return;
        }
        if (m_in == In::Channel) {
            if (name == u"display-name")
                Begin(Capture::Name);
            return;
        }
        if (name == u"title") {
            Begin(Capture::Title);
        } else if (name == u"sub-title") {
            Begin(Capture::SubTitle);
        } else if (name == u"desc") {
            Begin(Capture::Description);
        } else if (name == u"category") {
            Begin(Capture::Category);
        } else if (name == u"episode-num") {
            const QStringView system = m_xml.attributes().value(QLatin1String("system"));
            if (system == u"xmltv_ns")
                Begin(Capture::EpisodeNs);
            else if (system == u"onscreen")
                Begin(Capture::EpisodeOnscreen);
        } else if (name == u"rating") {
            m_parent = Capture::Rating;
        } else if (name == u"star-rating") {
            m_parent = Capture::Star;
        } else if (name == u"new") {
            m_flags |= kNew;
        } else if (name == u"premiere") {
            m_flags |= kPremiere;
        } else if (name == u"previously-shown") {
            m_flags |= kPreviouslyShown;
        }
    }

    void Begin(Capture what) {
        m_capture = what;
        m_captureDepth = m_depth;
        m_capturePreferred = IsPreferredLang(m_xml.attributes().value(QLatin1String("lang")));
        m_limit = what == Capture::Description ? kMaxDescriptionChars : kMaxTextChars;
        m_text.clear();
    }

    void EndElement(Records& out) {
        if (m_capture != Capture::None && m_depth == m_captureDepth) {
            QString text = m_capture == Capture::Description ? m_text.trimmed() : m_text.simplified();
            m_texts[int(m_capture)].append({m_capturePreferred, std::move(text)});
            m_capture = Capture::None;
            return;
        }
        if (m_depth == 3)
            m_parent = Capture::None;
        if (m_depth != 2)
            return;
        if (m_in == In::Channel && !m_channelId.isEmpty())
            out.channels.append({m_channelId, Choose(m_texts[int(Capture::Name)]), m_icon});
        else if (m_in == In::Programme)
            out.programmes.append(Programme());
        m_in = In::Nothing;
    }

    ProgrammeRecord Programme() {
        ProgrammeRecord p;
        p.title = Choose(m_texts[int(Capture::Title)]);
        p.channel = m_programmeChannel;
        if (!p.channel.isEmpty() && !p.title.isEmpty() && ParseXmltvTime(m_programmeStart, p.start)) {
            const qint64 local = m_clock.Local(p.start) - m_mondayLocal;
            p.state = local < 0 || local >= 7 * 86400 ? ProgrammeState::Outside : ProgrammeState::InWeek;
            p.minuteOfWeek = int(local / 60);
            qint64 stop = 0;
            if (p.state == ProgrammeState::InWeek && ParseXmltvTime(m_programmeStop, stop) && stop > p.start)
                p.stopLocal = m_clock.Local(stop);
            if (p.state == ProgrammeState::InWeek)
                p.details = Details();
        }
        return p;
    }

    // The programme's details packed, or nothing when it has none.
    QByteArray Details() const {
        QString fields[kFlags];
        fields[kSubTitle] = Choose(m_texts[int(Capture::SubTitle)]);
        fields[kDescription] = Choose(m_texts[int(Capture::Description)]);
        fields[kCategories] = Categories();
        fields[kEpisodeNs] = Choose(m_texts[int(Capture::EpisodeNs)]);
        fields[kEpisodeOnscreen] = Choose(m_texts[int(Capture::EpisodeOnscreen)]);
        fields[kRating] = Choose(m_texts[int(Capture::Rating)]);
        fields[kStarRating] = Choose(m_texts[int(Capture::Star)]);
        fields[kIcon] = m_icon;
        bool any = m_flags != 0;
        for (const QString& f : fields)
            any = any || !f.isEmpty();
        if (!any)
            return QByteArray();
        QByteArray packed;
        for (const QString& f : fields) {
            packed += f.toUtf8();
            packed += kFieldSeparator;
        }
        packed += char('0' + m_flags);
        return packed;
    }

    // The categories in the preferred language when there are any, else all of them; each once.
    QString Categories() const {
        const QList<LangText>& all = m_texts[int(Capture::Category)];
        const bool preferred = std::any_of(all.begin(), all.end(), [](const LangText& t) { return t.preferred; });
        QStringList kept;
        for (const LangText& t : all)
            if (!t.text.isEmpty() && (t.preferred || !preferred) && !kept.contains(t.text))
                kept.append(t.text);
        return kept.join(u'\n');
    }

    QXmlStreamReader& m_xml;
    ZoneClock m_clock;
    qint64 m_mondayLocal = 0;
    int m_depth = 0;
    enum class In { Nothing, Channel, Programme } m_in = In::Nothing;
    Capture m_capture = Capture::None;
    Capture m_parent = Capture::None;  // the <rating> or <star-rating> whose <value> is read
    int m_captureDepth = 0;
    bool m_capturePreferred = false;
    qsizetype m_limit = kMaxTextChars;
    QString m_text;
    QList<LangText> m_texts[int(Capture::Star) + 1];
    int m_flags = 0;
    QString m_icon;
    QString m_channelId;
    QString m_programmeChannel;
    QString m_programmeStart;
    QString m_programmeStop;
};

// The listing file names, each channel's own, and the name config.ini lists it by: the guide's
// lookup (an exact file name first; "cctv-" before a digit dropped) takes that name to that file.
class FileNamer {
public:
    void Name(WeekChannel& out) {
        QString stem = SafeFileStem(out.name);
        if (stem.isEmpty())
            stem = SafeFileStem(out.id);
        if (stem.isEmpty())
            stem = QStringLiteral("channel");
        // The guide reads a channel's name up to a comma: a full-width one reads back whole.
        stem.replace(u',', u'，');
        // A lookup drops "cctv-" before a digit, so such a channel's file is named without it.
        const QString dropped = LookupPrefix(stem);
        QString file = stem.mid(dropped.size());
        // Unique also where the file system ignores case; "~" sorts after ".", so the first
        // channel of a name keeps the file a looser lookup finds first. Each stem remembers its
        // last number, so a thousand channels of one name are named in linear time.
        if (m_used.contains(file.toLower())) {
            int& n = m_next[file.toLower()];
            QString numbered;
            do
                numbered = file + u'~' + QString::number(n = std::max(n, 1) + 1);
            while (m_used.contains(numbered.toLower()));
            file = numbered;
        }
        m_used.insert(file.toLower());
        out.fileName = file + QStringLiteral(".txt");
        out.listedName = dropped + file;
    }

private:
    // "cctv-" when the guide's lookup drops it from this name.
    static QString LookupPrefix(const QString& name) {
        if (name.size() >= 6 && name.startsWith(QLatin1String("cctv-")) && name[5].unicode() >= 47 &&
            name[5].unicode() <= 58)
            return name.left(5);
        return QString();
    }

    QSet<QString> m_used;
    QHash<QString, int> m_next;
};

// One channel's week as it is written: its programmes' indexes refer to its own titles and details.
struct ChannelWeek {
    WeekChannel channel;
    QList<QByteArray> titles;
    QList<QByteArray> details;
};
using ChannelSink = std::function<bool(ChannelWeek& week, QString& error)>;

// A programme held until its channel is written: its line's title and its details, packed.
struct Pending {
    qint64 start = 0;
    qint64 stopLocal = WeekChannel::kNoStop;
    int minuteOfWeek = 0;
    QByteArray title;  // code page 936, as the line has it
    QByteArray details;
};

// Where a run of a channel's programmes lies in the spill file.
struct Spilled {
    qint64 offset;
    qint64 size;
};

struct RawChannel {
    QString id;
    QString name;
    QString icon;
    bool described = false;
    qint64 order = 0;
    QList<Pending> programmes;  // those not spilled yet, in document order
    QList<Spilled> spilled;     // the earlier ones, in document order
};

// The programmes that would not fit in memory: a file without a name, so that the system takes
// it away however the process ends, and nothing of it is ever left behind.
class SpillFile {
public:
    ~SpillFile() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Append(const QByteArray& bytes, qint64& offset, QString& error) {
        if (m_fd < 0 && !Open(error))
            return false;
        offset = m_size;
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::pwrite(m_fd, bytes.constData() + done, size_t(bytes.size() - done), m_size + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = QStringLiteral("cannot spill programmes to the temporary folder: ") + qt_error_string(errno);
                return false;
            }
            done += n;
        }
        m_size += bytes.size();
        return true;
    }
    bool Read(const Spilled& where, QByteArray& bytes, QString& error) const {
        bytes.resize(where.size);
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::pread(m_fd, bytes.data() + done, size_t(bytes.size() - done), where.offset + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = QStringLiteral("cannot read spilled programmes back: ") + qt_error_string(errno);
                return false;
            }
            done += n;
        }
        return true;
    }

private:
    bool Open(QString& error) {
        const QByteArray folder = QFile::encodeName(QDir::tempPath());
        m_fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_fd < 0) {  // a file system without nameless files: a named one, unlinked at once
            QByteArray name = folder + "/weekpack-spill-XXXXXX";
            m_fd = ::mkostemp(name.data(), O_CLOEXEC);
            if (m_fd >= 0)
                ::unlink(name.constData());
        }
        if (m_fd < 0)
            error = QStringLiteral("cannot make a spill file in %1: %2").arg(QDir::tempPath(), qt_error_string(errno));
        return m_fd >= 0;
    }

    int m_fd = -1;
    qint64 m_size = 0;
};

void PutInt(QByteArray& out, qint64 v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
qint64 TakeInt(const char*& p) {
    qint64 v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
}

// The records of the whole guide, in document order, made into the week channel by channel.
// Programmes are held until they take more than the spill budget, then written out to a spill
// file channel by channel and read back when their channel is written, so a guide of any size
// takes a bounded amount of memory; with or without spilling the week is the same.
class Collector {
public:
    Collector(WeekGuide& guide, qint64 spillBytes) : m_guide(guide), m_spillBytes(std::max<qint64>(spillBytes, 0)) {}

    bool Add(Records& records) {
        for (ChannelRecord& c : records.channels) {
            RawChannel& channel = ChannelFor(c.id);
            if (!channel.described) {  // the first description of an id counts
                channel.described = true;
                channel.order = m_order++;
                channel.name = std::move(c.name);
                channel.icon = std::move(c.icon);
            }
        }
        for (ProgrammeRecord& p : records.programmes)
            AddProgramme(p);
        records = Records();
        return m_error.isEmpty() && (m_held <= m_spillBytes || Spill());
    }

    // Hands each channel's week to `sink`, in the order of the guide; false when a spill could
    // not be read back or the sink failed.
    bool Finish(const ChannelSink& sink, QString& error);

    const QString& error() const { return m_error; }

private:
    void AddProgramme(ProgrammeRecord& p) {
        if (p.state == ProgrammeState::Malformed) {
            ++m_guide.malformed;
            return;
        }
        // A guide lists a channel's programmes one after the other: the last channel is asked first.
        if (m_last < 0 || m_channels[m_last].id != p.channel)
            m_last = IndexFor(p.channel);
        RawChannel& channel = m_channels[m_last];
        if (p.state == ProgrammeState::Outside) {
            ++m_guide.programmesOutside;
            return;
        }
        // Titles repeat: the programmes held share each one's bytes.
        auto it = m_titles.constFind(p.title);
        if (it == m_titles.constEnd()) {
            if (m_titles.size() >= 65536)
                m_titles.clear();
            it = m_titles.insert(p.title, cp936::Encode(WithoutDayWords(p.title)));
            m_held += it->size() + 2 * p.title.size();
        }
        m_held += qint64(sizeof(Pending)) + p.details.size();
        channel.programmes.append({p.start, p.stopLocal, p.minuteOfWeek, *it, std::move(p.details)});
    }

    // Writes every channel's held programmes to the spill file.
    bool Spill() {
        QByteArray out;
        for (RawChannel& c : m_channels) {
            if (c.programmes.isEmpty())
                continue;
            out.clear();
            for (const Pending& p : std::as_const(c.programmes)) {
                PutInt(out, p.start);
                PutInt(out, p.stopLocal);
                PutInt(out, p.minuteOfWeek);
                PutInt(out, p.title.size());
                PutInt(out, p.details.size());
                out += p.title;
                out += p.details;
            }
            qint64 offset = 0;
            if (!m_spill.Append(out, offset, m_error))
                return false;
            c.spilled.append({offset, out.size()});
            c.programmes = {};
        }
        m_held = 0;
        m_titles.clear();
        return true;
    }

    bool TakeBack(RawChannel& c, QList<Pending>& all, QString& error) {
        for (const Spilled& s : std::as_const(c.spilled)) {
            QByteArray bytes;
            if (!m_spill.Read(s, bytes, error))
                return false;
            const char* p = bytes.constData();
            const char* end = p + bytes.size();
            while (end - p >= 40) {
                Pending r;
                r.start = TakeInt(p);
                r.stopLocal = TakeInt(p);
                r.minuteOfWeek = int(TakeInt(p));
                const qint64 titleSize = TakeInt(p), detailsSize = TakeInt(p);
                r.title = QByteArray(p, titleSize);
                r.details = QByteArray(p + titleSize, detailsSize);
                p += titleSize + detailsSize;
                all.append(std::move(r));
            }
        }
        c.spilled = {};
        all.append(std::move(c.programmes));
        c.programmes = {};
        return true;
    }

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
    ChannelWeek Programmes(QList<Pending>& all);

    WeekGuide& m_guide;
    qint64 m_spillBytes;
    qint64 m_held = 0;
    SpillFile m_spill;
    QString m_error;
    QList<RawChannel> m_channels;
    QHash<QString, int> m_byId;
    QHash<QString, QByteArray> m_titles;
    qint64 m_order = 0;
    int m_last = -1;
};

bool Collector::Finish(const ChannelSink& sink, QString& error) {
    // Described channels in document order, then the ids only programmes name, as first seen.
    for (RawChannel& c : m_channels) {
        if (!c.described)
            c.order = m_order++;
    }
    std::stable_sort(m_channels.begin(), m_channels.end(),
                     [](const RawChannel& a, const RawChannel& b) { return a.order < b.order; });
    FileNamer namer;
    for (RawChannel& c : m_channels) {
        WeekChannel out;
        out.id = c.id;
        out.name = c.name.isEmpty() ? c.id : c.name;
        out.icon = c.icon;
        namer.Name(out);
        QList<Pending> all;
        if (!TakeBack(c, all, error))
            return false;
        ChannelWeek week = Programmes(all);
        out.programmes = std::move(week.channel.programmes);
        week.channel = std::move(out);
        m_guide.programmesInWeek += week.channel.programmes.size();
        if (!sink(week, error))
            return false;
    }
    m_channels = {};
    return true;
}

// The channel's programmes in the order of their times on the zone's clock (a clock set back
// repeats an hour, which stays in the day it is in), exact duplicates once.
ChannelWeek Collector::Programmes(QList<Pending>& all) {
    std::stable_sort(all.begin(), all.end(), [](const Pending& a, const Pending& b) {
        return a.minuteOfWeek != b.minuteOfWeek ? a.minuteOfWeek < b.minuteOfWeek : a.start < b.start;
    });
    ChannelWeek week;
    QList<WeekChannel::Programme>& kept = week.channel.programmes;
    kept.reserve(all.size());
    // Exact duplicates (same start and title) once; they stand in one run of equal starts.
    qsizetype runStart = 0;
    for (Pending& p : all) {
        if (!kept.isEmpty() && kept.last().start != p.start)
            runStart = kept.size();
        bool duplicate = false;
        for (qsizetype k = runStart; k < kept.size(); ++k) {
            if (week.titles[kept[k].title] == p.title) {
                duplicate = true;
                break;
            }
        }
        if (duplicate) {
            ++m_guide.duplicates;
            continue;
        }
        int details = -1;
        if (!p.details.isEmpty()) {
            details = int(week.details.size());
            week.details.append(std::move(p.details));
        }
        kept.append({p.start, p.stopLocal, p.minuteOfWeek, int(week.titles.size()), details});
        week.titles.append(std::move(p.title));
    }
    all = {};
    return week;
}

// ---- pieces parsed side by side ----------------------------------------------------------------

// The guide's beginning up to the end of the root's start tag, as each piece is parsed behind it,
// and where in the document it ends.
struct Head {
    QString text;
    Place end;
};

struct BatchResult {
    Records records;
    bool failed = false;
    QXmlStreamReader::Error error = QXmlStreamReader::NoError;
    QString message;
    qint64 line = 0;
    qint64 column = 0;
};

// A place the reader gave inside `head` + piece, as a place in the document: the piece starts at
// `at`.
void PlaceInDocument(const Head& head, const Place& at, qint64 line, qint64 column, qint64& docLine,
                     qint64& docColumn) {
    if (line == head.end.line) {
        docLine = at.line;
        docColumn = at.column + column - head.end.column + 1;
    } else {
        docLine = at.line + line - head.end.line;
        docColumn = column + 1;
    }
}

// The head, then blanks up to the place `at` in the document: text parsed behind it stands at the
// line and column it has in the document. The XML reader's place for some errors depends on the
// lines around them, so a failed piece is parsed again behind this to report what a reading of
// the whole document reports.
QString PaddedHead(const Head& head, const Place& at) {
    QString padded = head.text;
    if (at.line == head.end.line) {
        padded += QString(qMax<qint64>(at.column - head.end.column, 0), u' ');
    } else {
        padded += QString(at.line - head.end.line, u'\n');
        padded += QString(at.column, u' ');
    }
    return padded;
}

// The first error of `text` as the XML reader reports it, false when there is none.
bool FirstError(const QString& text, QXmlStreamReader::Error& error, QString& message, qint64& line, qint64& column) {
    QXmlStreamReader xml;
    xml.setNamespaceProcessing(false);
    xml.addData(text);
    while (!xml.atEnd())
        xml.readNext();
    if (!xml.hasError())
        return false;
    error = xml.error();
    message = xml.errorString();
    line = xml.lineNumber();
    column = xml.columnNumber() + 1;
    return true;
}

// One piece of the root's content parsed on its own, behind the guide's own head: a piece cut right
// after a tag that closes one of the root's children is well-formed exactly when the document is
// there, and its errors are the errors a reading of the whole document meets first.
BatchResult ParseBatch(const Head& head, const QByteArray& body, bool closeRoot, Place at,
                       const ConvertOptions& options) {
    BatchResult result;
    QXmlStreamReader xml;
    xml.setNamespaceProcessing(false);
    xml.addData(head.text + QString::fromUtf8(body) + (closeRoot ? QStringLiteral("</tv>") : QString()));
    ElementReader elements(xml, options);
    bool inRoot = false;
    for (;;) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndDocument)
            return result;
        if (token == QXmlStreamReader::Invalid) {
            result.failed = true;
            result.error = xml.error();
            result.message = xml.errorString();
            PlaceInDocument(head, at, xml.lineNumber(), xml.columnNumber(), result.line, result.column);
            FirstError(
                PaddedHead(head, at) + QString::fromUtf8(body) + (closeRoot ? QStringLiteral("</tv>") : QString()),
                result.error, result.message, result.line, result.column);
            return result;
        }
        // The head's own tokens were checked when it was read.
        if (inRoot)
            elements.Token(token, result.records);
        else if (token == QXmlStreamReader::StartElement)
            inRoot = true, elements.Token(token, result.records);
    }
}

int WorkerCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::clamp(cpus, 1, 8);
}

// Cuts the root's content into pieces right after tags that close one of the root's children, as
// the text comes in. Only markup is looked at: what the pieces are made of is the reader's to judge.
class PieceCutter {
public:
    enum class Step { Piece, NeedMore, RootEnded };

    // The next thing in `buffer` from where the scan stopped: a piece of at least `minimum` bytes
    // ends at `cut` .. scan, more text is needed, or the root's end tag starts at scan.
    Step Scan(const QByteArray& buffer, bool more, qsizetype minimum) {
        const qsizetype n = buffer.size();
        const char* b = buffer.constData();
        while (m_scan < n) {
            const void* lt = std::memchr(b + m_scan, '<', size_t(n - m_scan));
            if (!lt) {
                m_scan = n;
                break;
            }
            const qsizetype i = static_cast<const char*>(lt) - b;
            if (i + 9 > n && more) {
                m_scan = i;
                return Step::NeedMore;
            }
            bool closesChild = false;
            const qsizetype end = MarkupEnd(buffer, i, closesChild);
            if (end == kRootEnd) {
                m_scan = i;
                return Step::RootEnded;
            }
            if (end < 0) {
                m_scan = i;
                return Step::NeedMore;
            }
            m_scan = end;
            if (closesChild && m_scan - m_cut >= minimum)
                return Step::Piece;
        }
        return Step::NeedMore;
    }

    qsizetype cut() const { return m_cut; }
    qsizetype scan() const { return m_scan; }
    void CutHere() { m_cut = m_scan; }
    // The buffer lost its first `n` bytes (all before the cut).
    void Dropped(qsizetype n) {
        m_scan -= n;
        m_cut -= n;
    }

private:
    static constexpr qsizetype kRootEnd = -2;

    // The end of the markup at `i` (-1 when it does not end in the buffer yet), and whether it
    // closes one of the root's children; kRootEnd for the root's end tag.
    qsizetype MarkupEnd(const QByteArray& buffer, qsizetype i, bool& closesChild) {
        const qsizetype n = buffer.size();
        const char* b = buffer.constData();
        const char c = i + 1 < n ? b[i + 1] : 0;
        qsizetype end;
        if (c == '!' && buffer.mid(i, 4) == "<!--") {
            end = buffer.indexOf("-->", i + 4);
            return end < 0 ? -1 : end + 3;
        }
        if (c == '!' && buffer.mid(i, 9) == "<![CDATA[") {
            end = buffer.indexOf("]]>", i + 9);
            return end < 0 ? -1 : end + 3;
        }
        if (c == '?') {
            end = buffer.indexOf("?>", i + 2);
            return end < 0 ? -1 : end + 2;
        }
        if (c == '/') {
            if (m_depth == 0)
                return kRootEnd;
            end = buffer.indexOf('>', i);
            if (end < 0)
                return -1;
            closesChild = --m_depth == 0;
            return end + 1;
        }
        const qsizetype k = TagEnd(b, i + 1, n);
        if (k >= n)
            return -1;
        if (b[k - 1] != '/')
            ++m_depth;
        else
            closesChild = m_depth == 0;
        return k + 1;
    }

    qsizetype m_scan = 0;
    qsizetype m_cut = 0;
    int m_depth = 0;
};

class Reader {
public:
    Reader(const ConvertOptions& options, WeekGuide& guide, const ChannelSink& sink)
        : m_options(options), m_guide(guide), m_sink(sink), m_collector(guide, options.spillBytes) {}

    bool Run(QIODevice& in, ConvertError& error) {
        GuideInput input(in, m_options);
        TextInput text(input);
        if (!(m_options.batchBytes > 0 ? RunParallel(text, error) : RunSequential(text, QByteArray(), error)))
            return false;
        QString message;
        if (!m_collector.Finish(m_sink, message))
            return Fail(error, message);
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
    static bool TextFailed(const TextInput& text, ConvertError& error) {
        return Fail(error, text.error(), text.errorLine(), text.errorColumn());
    }

    bool RunParallel(TextInput& text, ConvertError& error);
    bool RunSequential(TextInput& text, const QByteArray& already, ConvertError& error);
    bool ReadHead(TextInput& text, QByteArray& buffer, Head& head, bool& more);
    bool ReadTail(TextInput& text, Head head, QByteArray rest, Place at, bool more, ConvertError& error);

    const ConvertOptions& m_options;
    WeekGuide& m_guide;
    const ChannelSink& m_sink;
    Collector m_collector;
};

bool Reader::RunSequential(TextInput& text, const QByteArray& already, ConvertError& error) {
    QXmlStreamReader xml;
    xml.setNamespaceProcessing(false);
    ElementReader elements(xml, m_options);
    Records records;
    qsizetype sinceToken = already.size();
    xml.addData(QString::fromUtf8(already));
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
                        return TextFailed(text, error);
                    // At the end: the reader's place now is where a piece read in one go ends too.
                    if (piece.isEmpty())
                        return sawRoot ? Fail(error, xml.errorString(), xml.lineNumber(), xml.columnNumber() + 1)
                                       : Fail(error, QStringLiteral("not an XMLTV guide: no document"));
                    sinceToken += piece.size();
                    if (sinceToken > m_options.maxItemBytes)
                        return Fail(error, PieceTooLarge(m_options.maxItemBytes), xml.lineNumber(),
                                    xml.columnNumber() + 1);
                    xml.addData(QString::fromUtf8(piece));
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
            case QXmlStreamReader::EndDocument: {
                if (!m_collector.Add(records))
                    return Fail(error, m_collector.error());
                Head empty{QStringLiteral("<tv/>"), Place()};
                empty.end.column = 5;
                return !more || ReadTail(text, empty, QByteArray(), text.place(), more, error);
            }
            default:
                break;
        }
        elements.Token(token, records);
        if (records.programmes.size() >= 4096 && !m_collector.Add(records))
            return Fail(error, m_collector.error());
    }
}

// Reads the guide up to the end of the root's start tag, checked by the XML reader itself. False
// when the guide is not one to cut into pieces (an error before the root, entities, another root,
// an empty root): the sequential reading then says what is wrong, and where.
bool Reader::ReadHead(TextInput& text, QByteArray& buffer, Head& head, bool& more) {
    QXmlStreamReader xml;
    xml.setNamespaceProcessing(false);
    QString decoded;
    for (;;) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::Invalid) {
            if (xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || !more || buffer.size() > (4 << 20))
                return false;
            QByteArray piece;
            more = text.Next(piece);
            if (!text.error().isEmpty())
                return false;
            buffer += piece;
            const QString added = QString::fromUtf8(piece);
            decoded += added;
            xml.addData(added);
            continue;
        }
        if (token == QXmlStreamReader::EndDocument)
            return false;
        if (token == QXmlStreamReader::DTD && !xml.entityDeclarations().isEmpty())
            return false;
        if (token == QXmlStreamReader::StartElement) {
            const qsizetype end = qsizetype(xml.characterOffset());
            if (xml.name() != u"tv" || end <= 0 || end > decoded.size() || decoded[end - 1] != u'>' ||
                (end >= 2 && decoded[end - 2] == u'/'))
                return false;
            head.text = decoded.left(end);
            const QByteArray bytes = head.text.toUtf8();
            head.end.Advance(bytes.constData(), bytes.size());
            buffer.remove(0, bytes.size());
            return true;
        }
    }
}

bool Reader::RunParallel(TextInput& text, ConvertError& error) {
    QByteArray buffer;
    Head head;
    bool more = true;
    if (!ReadHead(text, buffer, head, more))
        return RunSequential(text, buffer, error);

    Place at = head.end;
    const int workers = WorkerCount();
    std::deque<std::future<BatchResult>> running;
    bool failed = false;
    // A failure of the text itself counts only where the pieces before it are well-formed.
    bool textFailed = false;
    const auto collect = [&](std::future<BatchResult>& f) {
        BatchResult r = f.get();
        if (failed)
            return;
        if (r.failed) {
            failed = true;
            error = {r.message, r.line, r.column};
            if (textFailed && r.error == QXmlStreamReader::PrematureEndOfDocumentError)
                TextFailed(text, error);
            return;
        }
        if (!m_collector.Add(r.records)) {
            failed = true;
            error = {m_collector.error(), 0, 0};
        }
    };
    const auto submit = [&](QByteArray body, bool closeRoot, Place start) {
        running.push_back(std::async(std::launch::async, ParseBatch, std::cref(head), std::move(body), closeRoot, start,
                                     std::cref(m_options)));
        while (qsizetype(running.size()) > workers) {
            collect(running.front());
            running.pop_front();
        }
    };

    PieceCutter cutter;
    bool rootEnded = false;
    while (!failed) {
        const PieceCutter::Step step = cutter.Scan(buffer, more, m_options.batchBytes);
        if (step == PieceCutter::Step::RootEnded) {
            rootEnded = true;
            break;
        }
        if (step == PieceCutter::Step::Piece) {
            const Place start = at;
            at.Advance(buffer.constData() + cutter.cut(), cutter.scan() - cutter.cut());
            submit(buffer.mid(cutter.cut(), cutter.scan() - cutter.cut()), true, start);
            cutter.CutHere();
            continue;
        }
        if (!more) {
            // Cut short inside the root: the last piece tells where, as a whole reading would.
            textFailed = !text.error().isEmpty();
            submit(buffer.mid(cutter.cut()), false, at);
            break;
        }
        // Keep only what is not cut off yet, then read on.
        buffer.remove(0, cutter.cut());
        cutter.Dropped(cutter.cut());
        QByteArray piece;
        more = text.Next(piece);
        buffer += piece;
        if (buffer.size() > m_options.maxItemBytes) {
            failed = true;
            error = {PieceTooLarge(m_options.maxItemBytes), at.line, at.column + 1};
        }
    }
    if (rootEnded && !failed && cutter.scan() > cutter.cut()) {
        const Place start = at;
        at.Advance(buffer.constData() + cutter.cut(), cutter.scan() - cutter.cut());
        submit(buffer.mid(cutter.cut(), cutter.scan() - cutter.cut()), true, start);
    }
    while (!running.empty()) {
        collect(running.front());
        running.pop_front();
    }
    if (failed)
        return false;
    if (!rootEnded)
        return Fail(error, QStringLiteral("the guide ends inside its root element"), at.line, at.column + 1);
    return ReadTail(text, head, buffer.mid(cutter.scan()), at, more, error);
}

// The root's end tag and what follows it: comments, processing instructions and blanks only. The
// XML reader says a document is over whenever its text runs out after the root, so what comes
// later is checked in turn, as if after an empty root.
bool Reader::ReadTail(TextInput& text, Head head, QByteArray rest, Place at, bool more, ConvertError& error) {
    for (;;) {
        QXmlStreamReader tail;
        tail.setNamespaceProcessing(false);
        QString fed = QString::fromUtf8(rest);  // what follows the head, for the error's place
        tail.addData(head.text + fed);
        rest.clear();
        for (;;) {
            const QXmlStreamReader::TokenType token = tail.readNext();
            if (token == QXmlStreamReader::EndDocument)
                break;
            if (token != QXmlStreamReader::Invalid)
                continue;
            if (tail.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
                if (!text.error().isEmpty())
                    return TextFailed(text, error);
                if (more) {
                    QByteArray piece;
                    more = text.Next(piece);
                    if (!text.error().isEmpty())
                        return TextFailed(text, error);
                    if (!piece.isEmpty()) {
                        const QString added = QString::fromUtf8(piece);
                        fed += added;
                        tail.addData(added);
                        continue;
                    }
                }
            }
            qint64 line = 0, column = 0;
            PlaceInDocument(head, at, tail.lineNumber(), tail.columnNumber(), line, column);
            QXmlStreamReader::Error kind = tail.error();
            QString message = tail.errorString();
            FirstError(PaddedHead(head, at) + fed, kind, message, line, column);
            return Fail(error, message, line, column);
        }
        if (!more)
            return text.error().isEmpty() || TextFailed(text, error);
        at = text.place();
        more = text.Next(rest);
        if (!text.error().isEmpty())
            return TextFailed(text, error);
        if (rest.isEmpty())
            return true;
        head.text = QStringLiteral("<tv/>");
        head.end = Place();
        head.end.column = 5;
    }
}

// Civil date of a day count since 1970-01-01 (the inverse of DaysFromCivil).
void CivilFromDays(qint64 z, int& y, int& m, int& d) {
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const int doe = int(z - era * 146097);
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int(yoe + era * 400) + (m <= 2);
}

// "yyyy-MM-dd HH:mm" of seconds since the epoch on the zone's clock.
QByteArray LocalText(qint64 local) {
    const qint64 days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    const int minute = int((local - days * 86400) / 60);
    int y, m, d;
    CivilFromDays(days, y, m, d);
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", y, m, d, minute / 60, minute % 60);
    return QByteArray(buf, n);
}

QByteArray HourMinute(int minuteOfWeek) {
    const int m = minuteOfWeek % 1440;
    const char text[] = {char('0' + m / 600), char('0' + m / 60 % 10), ':', char('0' + m % 60 / 10),
                         char('0' + m % 10)};
    return QByteArray(text, sizeof text);
}

// A connection of its own for each writing, closed and forgotten when it ends.
class DetailsDatabase {
public:
    explicit DetailsDatabase(const QString& path)
        : m_name(QStringLiteral("tarvoss-details-%1").arg(quintptr(this), 0, 16)) {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(path);
    }
    ~DetailsDatabase() {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase& db() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// A prepared statement, finalised when it goes.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { m_ok = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) == SQLITE_OK; }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return m_ok; }
    // Binds UTF-8 text; empty text as NULL when `nullIfEmpty`.
    void Text(int i, const char* p, qsizetype n, bool nullIfEmpty = true) {
        if (n == 0 && nullIfEmpty)
            sqlite3_bind_null(m_stmt, i);
        else
            sqlite3_bind_text(m_stmt, i, p, int(n), SQLITE_TRANSIENT);
    }
    void Text(int i, const QByteArray& b, bool nullIfEmpty = true) { Text(i, b.constData(), b.size(), nullIfEmpty); }
    void Int(int i, int v) { sqlite3_bind_int(m_stmt, i, v); }
    void Null(int i) { sqlite3_bind_null(m_stmt, i); }
    bool Step() {
        const int rc = sqlite3_step(m_stmt);
        sqlite3_reset(m_stmt);
        return rc == SQLITE_DONE;
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    bool m_ok = false;
};

ProgrammeDetails Unpacked(const QByteArray& packed) {
    ProgrammeDetails d;
    const QList<QByteArray> f = packed.split(kFieldSeparator);
    if (f.size() != kFlags + 1)
        return d;
    const auto text = [&f](int i) { return QString::fromUtf8(f[i]); };
    d.subTitle = text(kSubTitle);
    d.description = text(kDescription);
    d.categories = text(kCategories);
    d.episodeNs = text(kEpisodeNs);
    d.episodeOnscreen = text(kEpisodeOnscreen);
    d.rating = text(kRating);
    d.starRating = text(kStarRating);
    d.icon = text(kIcon);
    const int flags = f[kFlags].isEmpty() ? 0 : f[kFlags][0] - '0';
    d.isNew = flags & kNew;
    d.premiere = flags & kPremiere;
    d.previouslyShown = flags & kPreviouslyShown;
    return d;
}

// A channel's listing file: seven day sections, each programme's line in its day.
QByteArray ListingBytesOf(QDate monday, const QList<WeekChannel::Programme>& programmes,
                          const QList<QByteArray>& titles) {
    QByteArray out;
    out.reserve(programmes.size() * 24 + 7 * 20);
    qsizetype next = 0;
    const qsizetype n = programmes.size();
    for (int day = 0; day < 7; ++day) {
        out += cp936::Encode(DateText(monday.addDays(day)) + u' ' + DayNames()[day]);
        out += "\r\n";
        while (next < n && programmes[next].minuteOfWeek / 1440 == day) {
            const WeekChannel::Programme& p = programmes[next++];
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

bool WriteListingFile(const QString& path, const QByteArray& bytes, QString& error) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush()) {
        error = QStringLiteral("cannot write %1: %2").arg(f.fileName(), f.errorString());
        return false;
    }
    f.close();
    if (f.error() != QFileDevice::NoError) {
        error = QStringLiteral("cannot write %1: %2").arg(f.fileName(), f.errorString());
        return false;
    }
    return true;
}

// The details file, written channel by channel: Qt SQL opens it and makes the tables; the rows go
// in through the driver's own SQLite handle, as Qt's binding costs ten times what SQLite itself
// does for a week's 300,000 rows.
class DetailsWriter {
public:
    ~DetailsWriter() { Close(); }

    bool Open(const QString& folder, QDate monday, QString& error) {
        m_path = folder + u'/' + QLatin1String(kDetailsFileName);
        m_mondayLocal = QDate(1970, 1, 1).daysTo(monday) * 86400;
        QFile::remove(m_path);
        m_db = std::make_unique<DetailsDatabase>(m_path);
        QSqlDatabase& db = m_db->db();
        if (!db.open())
            return Failed(db.lastError().text(), error);
        QSqlQuery q(db);
        // Written once into a staging folder and swapped in whole: no journal is needed, and
        // nothing needs to reach the disk before the swap does.
        for (const char* statement :
             {"PRAGMA journal_mode=OFF", "PRAGMA synchronous=OFF",
              "CREATE TABLE channel(file TEXT PRIMARY KEY, id TEXT, name TEXT, icon TEXT)",
              "CREATE TABLE programme(file TEXT NOT NULL, day INTEGER NOT NULL, start TEXT NOT NULL, stop TEXT, "
              "title TEXT, sub_title TEXT, description TEXT, categories TEXT, episode_ns TEXT, episode_onscreen TEXT, "
              "rating TEXT, star_rating TEXT, is_new INTEGER, premiere INTEGER, previously_shown INTEGER, icon TEXT)",
              "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT)"}) {
            if (!q.exec(QString::fromLatin1(statement)))
                return Failed(q.lastError().text(), error);
        }
        if (!db.transaction())
            return Failed(db.lastError().text(), error);
        const QVariant handle = db.driver()->handle();
        m_sql = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
                    ? *static_cast<sqlite3* const*>(handle.constData())
                    : nullptr;
        if (!m_sql)
            return Failed(QStringLiteral("no SQLite handle"), error);
        Statement meta(m_sql, "INSERT INTO meta(key, value) VALUES('week', ?)");
        m_channel = std::make_unique<Statement>(m_sql, "INSERT INTO channel(file, id, name, icon) VALUES(?, ?, ?, ?)");
        m_programme = std::make_unique<Statement>(
            m_sql,
            "INSERT INTO programme(file, day, start, stop, title, sub_title, description, categories, episode_ns, "
            "episode_onscreen, rating, star_rating, is_new, premiere, previously_shown, icon) "
            "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        if (!meta.ok() || !m_channel->ok() || !m_programme->ok())
            return SqlFailed(error);
        meta.Text(1, WeekStartFor(monday).toUtf8());
        return meta.Step() || SqlFailed(error);
    }

    // The channel's row and its programmes' rows; `titles` and `details` are what the
    // programmes' indexes refer to.
    bool Add(const WeekChannel& c, const QList<QByteArray>& titles, const QList<QByteArray>& details, QString& error) {
        const QByteArray file = c.fileName.chopped(4).toUtf8();
        m_channel->Text(1, file, false);
        m_channel->Text(2, c.id.toUtf8(), false);
        m_channel->Text(3, c.name.toUtf8(), false);
        m_channel->Text(4, c.icon.toUtf8());
        if (!m_channel->Step())
            return SqlFailed(error);
        for (qsizetype i = 0; i < c.programmes.size(); ++i) {
            const WeekChannel::Programme& p = c.programmes[i];
            Statement& row = *m_programme;
            row.Text(1, file, false);
            row.Int(2, p.minuteOfWeek / 1440);
            row.Text(3, HourMinute(p.minuteOfWeek), false);
            if (p.stopLocal != WeekChannel::kNoStop)
                row.Text(4, LocalText(p.stopLocal));
            else if (i + 1 < c.programmes.size())
                row.Text(4, LocalText(m_mondayLocal + qint64(c.programmes[i + 1].minuteOfWeek) * 60));
            else
                row.Null(4);
            row.Text(5, cp936::Decode(titles[p.title]).toUtf8(), false);
            BindDetails(p.details >= 0 ? details[p.details] : QByteArray());
            if (!row.Step())
                return SqlFailed(error);
        }
        return true;
    }

    // The index, once the rows are in (cheaper than keeping it up while they go in); the file is
    // closed when this returns.
    bool Finish(QString& error) {
        m_channel.reset();
        m_programme.reset();
        QSqlQuery q(m_db->db());
        if (!q.exec(QStringLiteral("CREATE INDEX programme_at ON programme(file, day, start)")))
            return Failed(q.lastError().text(), error);
        if (!m_db->db().commit())
            return Failed(m_db->db().lastError().text(), error);
        q = QSqlQuery();
        Close();
        return true;
    }

private:
    // The packed details in place: sub-title to star rating, the icon, then the marks.
    void BindDetails(const QByteArray& packed) {
        Statement& row = *m_programme;
        const char* at = packed.constData();
        const char* end = at + packed.size();
        int flags = 0;
        for (int field = 0; field <= kFlags; ++field) {
            const char* sep =
                packed.isEmpty() ? end : static_cast<const char*>(std::memchr(at, kFieldSeparator, size_t(end - at)));
            if (!sep)
                sep = end;
            if (field == kFlags)
                flags = sep > at ? at[0] - '0' : 0;
            else
                row.Text(field == kIcon ? 16 : 6 + field, at, sep - at);
            at = sep < end ? sep + 1 : end;
        }
        row.Int(13, (flags & kNew) ? 1 : 0);
        row.Int(14, (flags & kPremiere) ? 1 : 0);
        row.Int(15, (flags & kPreviouslyShown) ? 1 : 0);
    }

    void Close() {
        m_channel.reset();
        m_programme.reset();
        m_db.reset();
        m_sql = nullptr;
    }
    bool Failed(const QString& why, QString& error) {
        error = QStringLiteral("cannot write %1: %2").arg(m_path, why);
        Close();
        return false;
    }
    bool SqlFailed(QString& error) { return Failed(QString::fromUtf8(sqlite3_errmsg(m_sql)), error); }

    QString m_path;
    qint64 m_mondayLocal = 0;
    std::unique_ptr<DetailsDatabase> m_db;
    sqlite3* m_sql = nullptr;
    std::unique_ptr<Statement> m_channel;
    std::unique_ptr<Statement> m_programme;
};

// Reads the guide and hands each channel's week to `sink`.
bool ReadWith(QIODevice& in, const ConvertOptions& options, WeekGuide& guide, const ChannelSink& sink,
              ConvertError& error) {
    if (!options.monday.isValid() || options.monday.dayOfWeek() != 1) {
        error.message = QStringLiteral("the week must be given by its Monday");
        return false;
    }
    Reader reader(options, guide, sink);
    return reader.Run(in, error);
}

}  // namespace

QTimeZone MachineZone() {
    QByteArray tz = qgetenv("TZ");
    if (tz.startsWith(':'))
        tz.remove(0, 1);
    if (tz.startsWith('/')) {
        // A zone file's path: the zone is named by the path below a zoneinfo folder, also where
        // the path is a link into one.
        for (const QString& path :
             {QString::fromLocal8Bit(tz), QFileInfo(QString::fromLocal8Bit(tz)).canonicalFilePath()}) {
            const qsizetype at = path.lastIndexOf(QLatin1String("/zoneinfo/"));
            if (at < 0)
                continue;
            QString id = path.mid(at + 10);
            for (const QLatin1String folder : {QLatin1String("posix/"), QLatin1String("right/")})
                if (id.startsWith(folder))
                    id = id.mid(folder.size());
            const QTimeZone zone(id.toUtf8());
            if (zone.isValid())
                return zone;
        }
    } else if (!tz.isEmpty()) {
        const QTimeZone zone(tz);
        if (zone.isValid())
            return zone;
    }
    return QTimeZone::systemTimeZone();
}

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
    // The whole week in memory: each channel's titles and details joined into the guide's own.
    QHash<QByteArray, int> titleIndex;
    const ChannelSink keep = [&guide, &titleIndex](ChannelWeek& week, QString&) {
        for (WeekChannel::Programme& p : week.channel.programmes) {
            const QByteArray& title = week.titles[p.title];
            auto it = titleIndex.constFind(title);
            if (it == titleIndex.constEnd()) {
                it = titleIndex.insert(title, int(guide.titles.size()));
                guide.titles.append(title);
            }
            p.title = *it;
            if (p.details >= 0) {
                guide.details.append(std::move(week.details[p.details]));
                p.details = int(guide.details.size()) - 1;
            }
        }
        guide.channels.append(std::move(week.channel));
        return true;
    };
    return ReadWith(in, options, guide, keep, error);
}

QByteArray WeekGuide::ListingBytes(int index) const {
    return ListingBytesOf(monday, channels[index].programmes, titles);
}

ProgrammeDetails DetailsOf(const WeekGuide& guide, const WeekChannel::Programme& programme) {
    if (programme.details < 0 || programme.details >= guide.details.size())
        return ProgrammeDetails();
    return Unpacked(guide.details[programme.details]);
}

bool WriteDetailsStore(const WeekGuide& guide, const QString& folder, QString& error) {
    DetailsWriter writer;
    if (!writer.Open(folder, guide.monday, error))
        return false;
    for (const WeekChannel& c : guide.channels)
        if (!writer.Add(c, guide.titles, guide.details, error))
            return false;
    return writer.Finish(error);
}

bool WriteListingFiles(const WeekGuide& guide, const QString& folder, QString& error) {
    for (int i = 0; i < guide.channels.size(); ++i)
        if (!WriteListingFile(folder + u'/' + guide.channels[i].fileName, guide.ListingBytes(i), error))
            return false;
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
    // Each channel goes into the staging folder as soon as it is complete (its listing file and
    // its rows of the details file), so the week is never held whole.
    WeekSwap swap(QDir::cleanPath(weekFolder));
    if (!swap.IsValid()) {
        errorNumber = swap.ErrorNumber();
        error = {swap.ErrorText(), 0, 0};
        return InstallResult::WriteFailed;
    }
    const auto writeFailed = [&](const QString& why) {
        errorNumber = EIO;
        error = {why, 0, 0};
        return InstallResult::WriteFailed;
    };
    DetailsWriter details;
    QString writeError;
    if (!details.Open(swap.StagingPath(), options.monday, writeError))
        return writeFailed(writeError);
    WeekGuide local;
    WeekGuide& guide = converted ? *converted : local;
    guide = WeekGuide();
    guide.monday = options.monday;
    bool written = true;
    const ChannelSink write = [&](ChannelWeek& week, QString& why) {
        const WeekChannel& c = week.channel;
        written = WriteListingFile(swap.StagingPath() + u'/' + c.fileName,
                                   ListingBytesOf(options.monday, c.programmes, week.titles), why) &&
                  details.Add(c, week.titles, week.details, why);
        if (!written)
            writeError = why;
        week.channel.programmes = {};  // what callers are told: the channels, not their weeks
        guide.channels.append(std::move(week.channel));
        return written;
    };
    if (!ReadWith(in, options, guide, write, error)) {
        if (!written)
            return writeFailed(writeError);
        return options.cancelled && options.cancelled() ? InstallResult::Cancelled : InstallResult::BadGuide;
    }
    if (!details.Finish(writeError))
        return writeFailed(writeError);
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
