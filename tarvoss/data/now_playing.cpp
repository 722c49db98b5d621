#include "data/now_playing.h"

#include "common/cp936.h"
#include "common/week.h"
#include "data/details.h"
#include "data/listing.h"
#include "data/reminders.h"

#include <QHash>

#include <algorithm>
#include <memory>

namespace {

// Of yesterday only the last programmes matter (one may still run after midnight); of tomorrow
// only the first (the end of today's last programme and what follows it).
constexpr size_t kYesterdayKept = 3;
constexpr size_t kTomorrowKept = 2;

bool Holds(QStringView line, const QString& word) {
    return line.contains(word);
}

// The programme lines of day sections `from`..`to` (0..6) of one listing, timed from the week's
// Monday: the sections as the day reader finds them, each line's start on its section's day, a
// day later for every step back in time (lines after midnight stand below the evening's).
void ReadDays(QStringView text, int from, int to, int today, std::vector<NowPlaying::Programme>& out) {
    const QStringList& names = DayNames();
    enum State : char { Before, In, Done };
    State state[7] = {Before, Before, Before, Before, Before, Before, Before};
    std::vector<NowPlaying::Programme> days[7];
    int shift[7] = {0, 0, 0, 0, 0, 0, 0};
    int previous[7] = {-1, -1, -1, -1, -1, -1, -1};
    ForEachLine(text, [&](QStringView line) {
        if (IsBlankLine(line))
            return;
        // Every weekday word begins with 星: most lines need no word compared.
        const bool mayHoldDay = line.contains(u'星');
        const int minute = ListingMinute(line);
        for (int d = from; d <= to; ++d) {
            if (state[d] == Before) {
                if (!mayHoldDay || !Holds(line, names.at(d)))
                    continue;
                state[d] = In;
            } else if (state[d] == In) {
                if (mayHoldDay && Holds(line, names.at(d + 1))) {
                    state[d] = Done;
                    continue;
                }
            } else {
                continue;
            }
            if (minute < 0)
                continue;
            if (previous[d] >= 0 && minute < previous[d])
                ++shift[d];
            previous[d] = minute;
            days[d].push_back({qint32(d * 1440 + shift[d] * 1440 + minute), -1, qint8(d), line.toString()});
        }
    });
    for (int d = from; d <= to; ++d) {
        std::vector<NowPlaying::Programme>& p = days[d];
        size_t first = 0, last = p.size();
        if (d < today && p.size() > kYesterdayKept)
            first = p.size() - kYesterdayKept;
        if (d > today)
            last = std::min(p.size(), kTomorrowKept);
        for (size_t i = first; i < last; ++i)
            out.push_back(std::move(p[i]));
    }
    // Sections out of order (a listing's own oddity) still make one timeline.
    std::stable_sort(out.begin(), out.end(),
                     [](const NowPlaying::Programme& a, const NowPlaying::Programme& b) { return a.start < b.start; });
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

    // Channels that share a file (the same name twice, or names that find one file) read it once.
    QHash<qsizetype, size_t> readFor;
    QByteArray bytes;
    std::vector<char16_t> decoded;
    const int from = std::max(0, today - 1), to = std::min(6, today + 1);
    for (const NowPlayingChannel& ch : channels) {
        Channel c;
        c.channel = ch;
        const qsizetype file = listing ? listing->FindIndex(TrimSpaces(ch.name)) : -1;
        if (file >= 0) {
            if (const auto seen = readFor.constFind(file); seen != readFor.cend()) {
                c.programmes = m_channels.at(*seen).programmes;
            } else {
                const bool read = listing->Folder()
                                      ? listing->Folder()->Read(listing->FileName(file), bytes)
                                      : ReadListingBytesInto(weekFolder + u'/' + listing->Names().at(file), bytes);
                if (read) {
                    decoded.resize(size_t(bytes.size()));
                    const qsizetype n = cp936::DecodeInto(bytes.constData(), bytes.size(), decoded.data());
                    ReadDays(QStringView(decoded.data(), n), from, to, today, c.programmes);
                }
                // The end of each programme: its stop from the details, else the next start.
                QHash<int, QDateTime> stops;
                if (withDetails)
                    for (const auto& [key, stop] : details->Stops(listing->Names().at(file), from, to))
                        stops.insert(key, stop);
                for (size_t i = 0; i < c.programmes.size(); ++i) {
                    Programme& p = c.programmes[i];
                    if (i + 1 < c.programmes.size())
                        p.end = c.programmes[i + 1].start;
                    const auto stop = stops.constFind(p.day * 1440 + p.start % 1440);
                    if (stop == stops.cend())
                        continue;
                    const qint64 minutes = QDateTime(monday, QTime(0, 0)).secsTo(*stop) / 60;
                    if (minutes > p.start)
                        p.end = qint32(minutes);
                }
                readFor.insert(file, m_channels.size());
            }
        }
        m_channels.push_back(std::move(c));
    }
    Tick(now);
}

void NowPlaying::Place(Channel& c) const {
    c.onAir = -1;
    c.next = -1;
    const qint64 nowMinute = m_nowSecs >= 0 ? m_nowSecs / 60 : -1;
    const auto& p = c.programmes;
    // The last programme that has begun.
    const auto after = std::upper_bound(p.begin(), p.end(), nowMinute,
                                        [](qint64 minute, const Programme& q) { return minute < q.start; });
    const int begun = int(after - p.begin()) - 1;
    if (begun >= 0) {
        // A programme with no known end (the listing's last) runs to the end of its day.
        const Programme& q = p[size_t(begun)];
        const qint64 end = q.end >= 0 ? q.end : (q.start / 1440 + 1) * 1440;
        if (nowMinute < end)
            c.onAir = begun;
    }
    if (size_t(begun + 1) < p.size())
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
    return c.onAir >= 0 ? &c.programmes[size_t(c.onAir)] : nullptr;
}

const NowPlaying::Programme* NowPlaying::Next(int i) const {
    const Channel& c = m_channels.at(size_t(i));
    return c.next >= 0 ? &c.programmes[size_t(c.next)] : nullptr;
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
    if (!p || !IsProgrammeLine(p->line))
        return {};
    const NowPlayingChannel& c = ChannelAt(i);
    return MakeReminderRecord(DateText(At(p->start).date()), p->line, c.name, c.index);
}
