#pragma once

#include "data/channels.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

class DetailsStore;

// "正在播出": what is on air now, and what comes next, on many channels at once. Worked out from
// the listing files (so a week from a ZIP archive has it too); a week with details adds the end
// times the listing does not give.

struct NowPlayingChannel {
    QString name;
    int index = 0;  // the channel index, as records carry it
    bool operator==(const NowPlayingChannel&) const = default;
};

// The channels of the channel tree (its channel nodes, in order) and of the favourites' records.
QList<NowPlayingChannel> TreeChannels(const QList<ChannelNode>& nodes);
QList<NowPlayingChannel> FavouriteChannels(const QStringList& records);

class NowPlaying {
public:
    struct Programme {
        qint32 start = 0;   // minutes from the week's Monday 00:00
        qint32 end = -1;    // the same; -1 when not known
        qint32 textAt = 0;  // its line in the reading's text
        qint32 textLength = 0;
        qint8 day = 0;  // the day section it is listed in (0 Monday … 6 Sunday)
    };

    // Reads, for every channel, today's day section of its listing file and the edges of
    // yesterday's and tomorrow's, then places every channel at `now`. A week folder of another
    // week than now's (`monday` is its Monday) has nothing on air.
    void Build(const QString& weekFolder, QDate monday, const QList<NowPlayingChannel>& channels, const QDateTime& now,
               DetailsStore* details = nullptr);
    // Places every channel at `now`; the channels whose programme on air or next changed, in order.
    QList<int> Tick(const QDateTime& now);
    // The day the reading was made for; a tick on another day needs a new Build.
    QDate BuiltFor() const { return m_today; }

    int Count() const { return int(m_channels.size()); }
    const NowPlayingChannel& ChannelAt(int i) const { return m_channels.at(size_t(i)).channel; }
    // The channel's programme on air and the next one at the last tick; nullptr when none.
    const Programme* OnAir(int i) const;
    const Programme* Next(int i) const;
    // How far the programme on air has run at the last tick, 0..100; -1 when its end is unknown.
    int Percent(int i) const;
    // The schedule line of a programme, as listed.
    QString Line(const Programme& p) const { return m_text.mid(p.textAt, p.textLength); }
    // A Programme's minute as a time of day, and its date.
    QDateTime At(qint32 minute) const;
    // The ReminderRecord for the channel's next programme; "" when there is none.
    QString NextReminderRecord(int i) const;

private:
    struct Channel {
        NowPlayingChannel channel;
        qint32 first = 0;  // its programmes in m_programmes, in time order
        qint32 count = 0;
        int onAir = -1;  // of its programmes
        int next = -1;
    };
    void Place(Channel& c) const;

    QDate m_monday;
    QDate m_today;
    qint64 m_nowSecs = 0;  // seconds from m_monday 00:00 at the last tick
    std::vector<Channel> m_channels;
    // Every channel's programmes, and their lines end to end: a reading of thousands of channels
    // is a few allocations, not one per line.
    std::vector<Programme> m_programmes;
    QString m_text;
};
