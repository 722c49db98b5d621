#pragma once

#include "data/listing_time.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>

// The programme details of a week, as the XMLTV conversion keeps them beside the listing files
// (kDetailsFileName in the week folder), and what the guide shows of a schedule line with or
// without them. A week from a ZIP archive has no details file; its lines still get their time
// range from the listing.

struct ProgrammeDetails {
    QString start;   // "HH:MM", as the line begins
    QDateTime stop;  // local time; invalid when the guide gave none
    QString title;
    QString subTitle;
    QString description;
    QStringList categories;
    QString episodeNs;        // xmltv_ns: "season.episode.part", each zero-based, "n/total" allowed
    QString episodeOnscreen;  // as the broadcaster writes it
    QString rating;
    QString starRating;
    bool isNew = false;
    bool premiere = false;
    bool previouslyShown = false;
    QString icon;  // an address; never fetched here
};

struct ChannelDetails {
    QString id;
    QString name;
    QString icon;
};

// Reads one week folder's details file: read-only, one query per lookup, one connection per week
// folder. The connection is opened at the first lookup and opened again when the folder, or the
// file in it (a new week swapped in under the same name), changes. A file that is missing, cannot
// be opened or belongs to another week (its 'week' entry names another folder) gives no details.
class DetailsStore {
public:
    DetailsStore();
    ~DetailsStore();
    DetailsStore(const DetailsStore&) = delete;
    DetailsStore& operator=(const DetailsStore&) = delete;

    void SetWeekFolder(const QString& weekFolder);
    const QString& WeekFolder() const { return m_weekFolder; }
    // Whether the week has a readable details file (opens it when needed).
    bool HasDetails();

    // The programme of the listing file `listingFile` (its name in the week folder, ".txt" or
    // not) on day `day` (0 Monday … 6 Sunday) starting at `start` ("HH:MM"). Of several at the
    // same start, the one whose title is `title` when there is one, else the first stored.
    std::optional<ProgrammeDetails> Find(const QString& listingFile, int day, const QString& start,
                                         const QString& title = QString());
    // The stop times of one file's programmes on days from..to, keyed by day * 1440 + start's minute.
    QList<std::pair<int, QDateTime>> Stops(const QString& listingFile, int fromDay, int toDay);
    std::optional<ChannelDetails> Channel(const QString& listingFile);

private:
    bool Open();
    void Close();

    QString m_weekFolder;
    QString m_connection;  // the connection's name, "" while none is open
    struct Identity;
    std::unique_ptr<Identity> m_identity;  // of the file the connection has open
    bool m_missing = false;                // the last try found no usable file
};

// The file key the details use: the listing file's name without ".txt".
QString DetailsFileKey(const QString& listingFile);

// What the guide shows of one schedule line.
struct ProgrammeInfo {
    QString line;   // the row's text
    QString start;  // "HH:MM", "" when the row is no programme line
    QString title;  // the line after its time, trimmed
    int day = -1;   // 0 Monday … 6 Sunday, -1 when not known
    QDate date;     // the day's date, when the week is known
    // The end: the details' stop when they have one, else the next programme line's start in the
    // same day section (the next day when it is earlier than the start). Invalid when neither.
    QDateTime startAt;
    QDateTime endAt;
    QString end;  // "HH:MM" of endAt, "" when unknown
    std::optional<ProgrammeDetails> details;

    int Minutes() const { return startAt.isValid() && endAt.isValid() ? int(startAt.secsTo(endAt) / 60) : -1; }
};

// The schedule row `row` of `rows` as built for tab `tab` (1 the week, 2..8 one day), in the week
// whose Monday is `monday` (invalid when unknown), with the details of `listingFile` from `store`
// (either may be null or empty: no details).
ProgrammeInfo DescribeScheduleRow(const QStringList& rows, int row, int tab, QDate monday, DetailsStore* store,
                                  const QString& listingFile);

// "第2季 第5集" from the details' episode numbers: the on-screen text when there is one, else
// xmltv_ns read one-based; "" when neither says anything.
QString EpisodeText(const QString& episodeNs, const QString& onscreen);
// "19:30–20:15（45分钟）", "19:30 起" without an end, "" without a start.
QString TimeRangeText(const ProgrammeInfo& info);
// The plain-text summary used as the line's tooltip: time range, title, sub-title, episode,
// categories and the start of the description.
QString ProgrammeSummary(const ProgrammeInfo& info);
