#pragma once

#include "data/search.h"

#include <QString>
#include <QStringList>

#include <memory>

struct ChannelPlan;

// What the search of the guide's window keeps from one search to the next: the last results,
// whose memory the next search writes into once nobody shows them any more, and the channels of
// an all-channel search as worked out for the current readings of config.ini and the week folder.
class SearchSession {
public:
    SearchSession();
    ~SearchSession();
    SearchSession(const SearchSession&) = delete;
    SearchSession& operator=(const SearchSession&) = delete;

    // The records of `text` in every channel of section [1] that has a name and a file, in
    // section order.
    std::shared_ptr<const RecordList> SearchAll(const QString& settingsPath, const QString& weekFolder,
                                                const QString& text);
    // The records of `text` in the favourites' channels, in list order; a favourite whose index
    // is no number is left out, and a record names its channel by GetTvName of the index.
    std::shared_ptr<const RecordList> SearchFavourites(const QString& settingsPath, const QString& weekFolder,
                                                       const QStringList& favourites, const QString& text);

    // The same with options (the two above are these with none).
    std::shared_ptr<const RecordList> SearchAll(const QString& settingsPath, const QString& weekFolder,
                                                const QString& text, const SearchOptions& options);
    std::shared_ptr<const RecordList> SearchFavourites(const QString& settingsPath, const QString& weekFolder,
                                                       const QStringList& favourites, const QString& text,
                                                       const SearchOptions& options);
    // What an all-channel search reads, for one run elsewhere (AsyncSearch): the week's reading
    // and the channels' jobs in section order.
    struct AllChannels {
        std::shared_ptr<const WeekListing> listing;
        QList<SearchJob> jobs;
    };
    AllChannels PlanAll(const QString& settingsPath, const QString& weekFolder);

private:
    std::shared_ptr<RecordList> Results();

    std::shared_ptr<RecordList> m_lastResults;
    std::shared_ptr<ChannelPlan> m_channelPlan;
};

// One channel's records as the search's result text (ResultText), as SearchTvList gives them.
QString SearchTvList(const QString& settingsPath, const QString& weekFolder, const QString& tvname, int tv,
                     const QString& tvs);
