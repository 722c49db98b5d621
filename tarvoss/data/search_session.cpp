#include "data/search_session.h"

#include "data/channels.h"
#include "data/listing.h"
#include "common/settings.h"

// The channels an all-channel search reads, worked out once for each reading of the settings
// file and of the week folder: a search of thousands of channels then neither looks up every
// entry of section "1" nor every file name again.
struct ChannelPlan {
    std::shared_ptr<const void> settings;
    std::shared_ptr<const WeekListing> listing;
    // In section order: those with a field 1 and a file; each with its file in listing->Names(),
    // its index in section "1" and its field 1, which also names its records.
    QList<SearchJob> channels;
};

namespace {

const ChannelPlan& PlanFor(std::shared_ptr<ChannelPlan>& kept, const QString& settingsPath,
                           const std::shared_ptr<const WeekListing>& listing) {
    auto settings = SettingsReading(settingsPath);
    if (kept && kept->settings == settings && kept->listing == listing)
        return *kept;
    kept = std::make_shared<ChannelPlan>(ChannelPlan{std::move(settings), listing, {}});
    const QStringList channels = ReadSettingList(settingsPath, QStringLiteral("1"));
    for (int k = 0; k < channels.size(); ++k) {
        std::optional<QString> name = ChannelEntryName(channels.at(k));
        if (!name)
            continue;
        const qsizetype file = listing->FindIndex(TrimSpaces(*name));
        if (file >= 0)
            kept->channels.append({file, k, std::move(*name)});
    }
    return *kept;
}

}  // namespace

SearchSession::SearchSession() = default;
SearchSession::~SearchSession() = default;

std::shared_ptr<RecordList> SearchSession::Results() {
    std::shared_ptr<RecordList> records = std::move(m_lastResults);
    if (!records || records.use_count() != 1)  // still shown somewhere
        records = std::make_shared<RecordList>();
    records->Clear();
    m_lastResults = records;
    return records;
}

std::shared_ptr<const RecordList> SearchSession::SearchAll(const QString& settingsPath, const QString& weekFolder,
                                                           const QString& text, const SearchOptions& options) {
    const auto snapshot = WeekListing::Snapshot(weekFolder);
    const std::shared_ptr<RecordList> records = Results();
    SearchFiles(*snapshot, weekFolder, text, options, PlanFor(m_channelPlan, settingsPath, snapshot).channels,
                *records);
    records->Squeeze();
    return records;
}

SearchSession::AllChannels SearchSession::PlanAll(const QString& settingsPath, const QString& weekFolder) {
    auto snapshot = WeekListing::Snapshot(weekFolder);
    QList<SearchJob> jobs = PlanFor(m_channelPlan, settingsPath, snapshot).channels;
    return {std::move(snapshot), std::move(jobs)};
}

std::shared_ptr<const RecordList> SearchSession::SearchFavourites(const QString& settingsPath,
                                                                  const QString& weekFolder,
                                                                  const QStringList& favourites, const QString& text,
                                                                  const SearchOptions& options) {
    const auto snapshot = WeekListing::Snapshot(weekFolder);
    const WeekListing& listing = *snapshot;
    ListingSearch search(text, options,
                         options.descriptions ? DetailMatches::Find(weekFolder, text, options) : nullptr);
    const std::shared_ptr<RecordList> records = Results();
    for (const QString& item : favourites) {
        const auto fields = ParseFavourite(item);
        if (fields && fields->index)
            search.Channel(
                listing, weekFolder, fields->name, *fields->index,
                [&settingsPath, tv = *fields->index] { return GetTvName(settingsPath, tv); }, *records);
    }
    records->Squeeze();
    return records;
}

std::shared_ptr<const RecordList> SearchSession::SearchAll(const QString& settingsPath, const QString& weekFolder,
                                                           const QString& text) {
    // One reading of the week folder serves every channel of this search.
    const auto snapshot = WeekListing::Snapshot(weekFolder);
    const WeekListing& listing = *snapshot;
    const std::shared_ptr<RecordList> records = Results();
    // Every core; the records come in the channels' order as one after the other would give.
    SearchFiles(listing, weekFolder, text, PlanFor(m_channelPlan, settingsPath, snapshot).channels, *records);
    records->Squeeze();
    return records;
}

std::shared_ptr<const RecordList> SearchSession::SearchFavourites(const QString& settingsPath,
                                                                  const QString& weekFolder,
                                                                  const QStringList& favourites, const QString& text) {
    const auto snapshot = WeekListing::Snapshot(weekFolder);
    const WeekListing& listing = *snapshot;
    ListingSearch search(text);
    const std::shared_ptr<RecordList> records = Results();
    for (const QString& item : favourites) {
        const auto fields = ParseFavourite(item);
        if (fields && fields->index)  // an index that is no number cannot be searched
            search.Channel(
                listing, weekFolder, fields->name, *fields->index,
                [&settingsPath, tv = *fields->index] { return GetTvName(settingsPath, tv); }, *records);
    }
    records->Squeeze();
    return records;
}

QString SearchTvList(const QString& settingsPath, const QString& weekFolder, const QString& tvname, int tv,
                     const QString& tvs) {
    RecordList records;
    SearchChannel(
        *WeekListing::Snapshot(weekFolder), weekFolder, tvname, tv, tvs,
        [&settingsPath, tv] { return GetTvName(settingsPath, tv); }, records);
    return ResultText(records);
}
