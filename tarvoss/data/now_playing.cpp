#include "data/now_playing.h"

#include "common/cp936.h"
#include "common/week.h"
#include "data/details.h"
#include "data/listing.h"
#include "data/reminders.h"

#include <QHash>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// Of yesterday only the last programmes matter (one may still run after midnight); of tomorrow
// only the first (the end of today's last programme and what follows it).
constexpr size_t kYesterdayKept = 3;
constexpr size_t kTomorrowKept = 2;

qsizetype LineStartBefore(const char* p, qsizetype at) {
    while (at > 0 && p[at - 1] != '\r' && p[at - 1] != '\n')
        --at;
    return at;
}

qsizetype LineEndFrom(const char* p, qsizetype at, qsizetype n) {
    // Lines are short: a plain walk beats two library calls per line.
    while (at < n && p[at] != '\r' && p[at] != '\n')
        ++at;
    return at;
}

// Where the first line at or after `from` that holds `word` (code page 936 bytes of a text with
// one encoding only) begins, or -1. A match counts only where it begins a character, so it is
// where the decoded line holds the word; CR and LF bytes never occur inside a character.
qsizetype LineHolding(const char* p, qsizetype n, qsizetype from, const QByteArray& word) {
    while (from < n) {
        const void* hit = memmem(p + from, size_t(n - from), word.constData(), size_t(word.size()));
        if (!hit)
            return -1;
        const qsizetype at = static_cast<const char*>(hit) - p;
        if (cp936::StartsCharacterAt(p, n, at))
            return LineStartBefore(p, at);
        from = at + 1;
    }
    return -1;
}

const QByteArray& DayWord(int day) {
    static const std::vector<QByteArray> words = [] {
        std::vector<QByteArray> w;
        for (const QString& name : DayNames())
            w.push_back(cp936::Encode(name));
        return w;
    }();
    return words.at(size_t(day));
}

struct LineAt {
    qsizetype begin;
    qsizetype length;
    qint32 start;
};

// The programme lines of day sections `from`..`to` (0..6) of one listing's bytes, timed from the
// week's Monday: the sections as the day reader finds them, each line's start on its section's
// day, a day later for every step back in time (lines after midnight stand below the evening's).
// Only the lines kept are decoded: the rest of the week is never turned into text.
void ReadDays(const char* p, qsizetype n, int from, int to, int today, std::vector<NowPlaying::Programme>& programmes,
              QString& text) {
    using Programme = NowPlaying::Programme;
    static thread_local std::vector<LineAt> lines;
    const size_t first = programmes.size();
    for (int d = from; d <= to; ++d) {
        const qsizetype begin = LineHolding(p, n, 0, DayWord(d));
        if (begin < 0)
            continue;
        // The section's first line may itself hold the next day's word: the end is looked for after it.
        const qsizetype headingEnd = LineEndFrom(p, begin, n);
        qsizetype end = LineHolding(p, n, headingEnd, DayWord(d + 1));
        if (end < 0)
            end = n;
        lines.clear();
        int shift = 0, previous = -1;
        for (qsizetype at = begin; at < end;) {
            const qsizetype lineEnd = LineEndFrom(p, at, end);
            const int minute = MinuteOfDay(p + at, lineEnd - at);
            if (minute >= 0) {
                if (previous >= 0 && minute < previous)
                    ++shift;
                previous = minute;
                lines.push_back({at, lineEnd - at, qint32((d + shift) * 1440 + minute)});
            }
            at = lineEnd + 1;
        }
        size_t keepFrom = 0, keepTo = lines.size();
        if (d < today && lines.size() > kYesterdayKept)
            keepFrom = lines.size() - kYesterdayKept;
        if (d > today)
            keepTo = std::min(lines.size(), kTomorrowKept);
        for (size_t i = keepFrom; i < keepTo; ++i) {
            const qsizetype at = text.size();
            text.resize(at + lines[i].length);
            const qsizetype units =
                cp936::DecodeInto(p + lines[i].begin, lines[i].length, reinterpret_cast<char16_t*>(text.data() + at));
            text.resize(at + units);
            programmes.push_back({lines[i].start, -1, qint32(at), qint32(units), qint8(d)});
        }
    }
    // Sections out of order (a listing's own oddity) still make one timeline.
    std::stable_sort(programmes.begin() + qsizetype(first), programmes.end(),
                     [](const Programme& a, const Programme& b) { return a.start < b.start; });
}

}  // namespace

QList<NowPlayingChannel> TreeChannels(const QList<ChannelNode>& nodes) {
    QList<NowPlayingChannel> out;
    for (const ChannelNode& n : nodes)
        if (!n.parentKey.isEmpty())
            out.append({n.text, n.tag});
    return out;
}

QList<NowPlayingChannel> FavouriteChannels(const QStringList& records) {
    QList<NowPlayingChannel> out;
    for (const QString& r : records) {
        const std::optional<FavouriteFields> f = ParseFavourite(r);
        if (f && f->index)
            out.append({TrimSpaces(f->name), *f->index});
    }
    return out;
}

void NowPlaying::Build(const QString& weekFolder, QDate monday, const QList<NowPlayingChannel>& channels,
                       const QDateTime& now, DetailsStore* details) {
    m_channels.clear();
    m_channels.reserve(size_t(channels.size()));
    m_programmes.clear();
    m_text.clear();
    m_monday = monday;
    m_today = now.date();
    const int today = monday.isValid() ? int(monday.daysTo(m_today)) : -1;
    const bool thisWeek = today >= 0 && today <= 6;
    std::shared_ptr<const WeekListing> listing;
    if (thisWeek && !weekFolder.isEmpty())
        listing = WeekListing::Snapshot(weekFolder);
    if (details)
        details->SetWeekFolder(weekFolder);
    const bool withDetails = details && thisWeek && details->HasDetails();

    // Each file once, however many channels find it (the same name twice, or names that find one file).
    std::vector<qsizetype> files;
    std::vector<int> slotOf;  // per channel: its file's place in `files`, or -1
    slotOf.reserve(size_t(channels.size()));
    QHash<qsizetype, int> slotFor;
    for (const NowPlayingChannel& ch : channels) {
        const qsizetype file = listing ? listing->FindIndex(TrimSpaces(ch.name)) : -1;
        int slot = -1;
        if (file >= 0) {
            const auto seen = slotFor.constFind(file);
            if (seen != slotFor.cend()) {
                slot = *seen;
            } else {
                slot = int(files.size());
                files.push_back(file);
                slotFor.insert(file, slot);
            }
        }
        slotOf.push_back(slot);
    }

    // The files are read side by side, in parts of consecutive files, each part into its own
    // programmes and text; the parts are then put end to end in file order.
    struct Part {
        std::vector<Programme> programmes;
        QString text;
    };
    struct Range {
        qint32 first = 0;
        qint32 count = 0;
    };
    std::vector<Range> ranges(files.size());
    const int from = std::max(0, today - 1), to = std::min(6, today + 1);
    const auto readPart = [&](size_t begin, size_t end, Part& part) {
        QByteArray bytes;
        for (size_t f = begin; f < end; ++f) {
            const qsizetype file = files[f];
            ranges[f].first = qint32(part.programmes.size());
            const bool read = listing->Folder()
                                  ? listing->Folder()->Read(listing->FileName(file), bytes)
                                  : ReadListingBytesInto(weekFolder + u'/' + listing->Names().at(file), bytes);
            if (read)
                ReadDays(bytes.constData(), bytes.size(), from, to, today, part.programmes, part.text);
            ranges[f].count = qint32(part.programmes.size()) - ranges[f].first;
        }
    };
    constexpr size_t kFilesPerPart = 128;
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t partCount = std::clamp<size_t>((files.size() + kFilesPerPart - 1) / kFilesPerPart, 1, cores);
    std::vector<Part> parts(partCount);
    std::vector<size_t> partStart(partCount + 1);
    for (size_t i = 0; i <= partCount; ++i)
        partStart[i] = files.size() * i / partCount;
    {
        std::vector<std::thread> workers;
        for (size_t i = 1; i < partCount; ++i)
            workers.emplace_back(readPart, partStart[i], partStart[i + 1], std::ref(parts[i]));
        readPart(partStart[0], partStart[1], parts[0]);
        for (std::thread& w : workers)
            w.join();
    }
    size_t programmes = 0;
    qsizetype units = 0;
    for (const Part& part : parts) {
        programmes += part.programmes.size();
        units += part.text.size();
    }
    m_programmes.reserve(programmes);
    m_text.reserve(units);
    for (size_t i = 0; i < partCount; ++i) {
        const qint32 first = qint32(m_programmes.size()), textAt = qint32(m_text.size());
        for (Programme p : parts[i].programmes) {
            p.textAt += textAt;
            m_programmes.push_back(p);
        }
        m_text += parts[i].text;
        for (size_t f = partStart[i]; f < partStart[i + 1]; ++f)
            ranges[f].first += first;
    }

    // The end of each programme: its stop from the details, else the next start.
    for (size_t f = 0; f < files.size(); ++f) {
        Programme* p = m_programmes.data() + ranges[f].first;
        const qint32 count = ranges[f].count;
        for (qint32 i = 0; i + 1 < count; ++i)
            p[i].end = p[i + 1].start;
        if (!withDetails || count == 0)
            continue;
        QHash<int, QDateTime> stops;
        for (const auto& [key, stop] : details->Stops(listing->Names().at(files[f]), from, to))
            stops.insert(key, stop);
        for (qint32 i = 0; i < count; ++i) {
            const auto stop = stops.constFind(p[i].day * 1440 + p[i].start % 1440);
            if (stop == stops.cend())
                continue;
            const qint64 minutes = QDateTime(monday, QTime(0, 0)).secsTo(*stop) / 60;
            if (minutes > p[i].start)
                p[i].end = qint32(minutes);
        }
    }
    for (qsizetype i = 0; i < channels.size(); ++i) {
        Channel c;
        c.channel = channels.at(i);
        if (const int slot = slotOf[size_t(i)]; slot >= 0) {
            c.first = ranges[size_t(slot)].first;
            c.count = ranges[size_t(slot)].count;
        }
        m_channels.push_back(std::move(c));
    }
    Tick(now);
}

void NowPlaying::Place(Channel& c) const {
    c.onAir = -1;
    c.next = -1;
    const qint64 nowMinute = m_nowSecs >= 0 ? m_nowSecs / 60 : -1;
    const Programme* first = m_programmes.data() + c.first;
    const Programme* last = first + c.count;
    // The last programme that has begun.
    const Programme* after =
        std::upper_bound(first, last, nowMinute, [](qint64 minute, const Programme& q) { return minute < q.start; });
    const int begun = int(after - first) - 1;
    if (begun >= 0) {
        // A programme with no known end (the listing's last) runs to the end of its day.
        const Programme& q = first[begun];
        const qint64 end = q.end >= 0 ? q.end : (q.start / 1440 + 1) * 1440;
        if (nowMinute < end)
            c.onAir = begun;
    }
    if (begun + 1 < c.count)
        c.next = begun + 1;
}

QList<int> NowPlaying::Tick(const QDateTime& now) {
    m_nowSecs =
        m_monday.isValid() ? m_monday.daysTo(now.date()) * 86400 + now.time().msecsSinceStartOfDay() / 1000 : -1;
    QList<int> changed;
    for (size_t i = 0; i < m_channels.size(); ++i) {
        Channel& c = m_channels[i];
        const int onAir = c.onAir, next = c.next;
        Place(c);
        if (c.onAir != onAir || c.next != next)
            changed.append(int(i));
    }
    return changed;
}

const NowPlaying::Programme* NowPlaying::OnAir(int i) const {
    const Channel& c = m_channels.at(size_t(i));
    return c.onAir >= 0 ? &m_programmes[size_t(c.first + c.onAir)] : nullptr;
}

const NowPlaying::Programme* NowPlaying::Next(int i) const {
    const Channel& c = m_channels.at(size_t(i));
    return c.next >= 0 ? &m_programmes[size_t(c.first + c.next)] : nullptr;
}

int NowPlaying::Percent(int i) const {
    const Programme* p = OnAir(i);
    if (!p || p->end <= p->start)
        return -1;
    const qint64 run = m_nowSecs - qint64(p->start) * 60, length = qint64(p->end - p->start) * 60;
    return int(std::clamp<qint64>(run * 100 / length, 0, 100));
}

QDateTime NowPlaying::At(qint32 minute) const {
    return QDateTime(m_monday.addDays(minute / 1440), QTime((minute % 1440) / 60, minute % 60));
}

QString NowPlaying::NextReminderRecord(int i) const {
    const Programme* p = Next(i);
    const QString line = p ? Line(*p) : QString();
    if (!IsProgrammeLine(line))
        return {};
    const NowPlayingChannel& c = ChannelAt(i);
    return MakeReminderRecord(DateText(At(p->start).date()), line, c.name, c.index);
}
