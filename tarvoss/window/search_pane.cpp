#include "data/channels.h"
#include "window/frmMain.h"
#include "window/frmTS.h"
#include "window/listbox.h"
#include "data/listing.h"
#include "data/search.h"
#include "common/settings.h"

#include <QLineEdit>
#include <QPushButton>

QString frmMain::SearchTvList(const QString& tvname, int tv, const QString& tvs) {
    RecordList records;
    SearchChannel(
        *WeekListing::Snapshot(WeekFolder), WeekFolder, tvname, tv, tvs, [this, tv] { return GetTvName(tv); }, records);
    return ResultText(records);
}

namespace {

// The records of a search as the result list's rows.
class ResultRows : public ListBox::RowSource {
public:
    explicit ResultRows(std::shared_ptr<const RecordList> records) : m_records(std::move(records)) {}
    qsizetype Count() const override { return m_records->size(); }
    QString Text(qsizetype row) const override { return m_records->at(row); }
    QString Head(qsizetype row, qsizetype limit) const override { return m_records->Head(row, limit); }

private:
    std::shared_ptr<const RecordList> m_records;
};

}  // namespace

// The channels an all-channel search reads, worked out once for each reading of the settings
// file and of the week folder: a search of thousands of channels then neither looks up every
// entry of section "1" nor every file name again.
struct ChannelPlan {
    std::shared_ptr<const void> settings;
    std::shared_ptr<const WeekListing> listing;
    // In section order: those with a field 1 and a file; each with its index in section "1"
    // and its field 1, which also names its records.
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

void frmMain::cmdSL_Click() {
    lstSL->Clear();
    const QString tvs = txtSL->text();
    // One reading of the week folder serves every channel of this search.
    const auto snapshot = WeekListing::Snapshot(WeekFolder);
    const WeekListing& listing = *snapshot;
    ListingSearch search(tvs);
    std::shared_ptr<RecordList> records = std::move(m_lastResults);
    if (!records || records.use_count() != 1)  // still shown somewhere
        records = std::make_shared<RecordList>();
    records->Clear();
    RecordList& results = *records;
    if (opt[0]->isChecked()) {
        // Every core; the records come in the channels' order as one after the other would give.
        SearchFiles(listing, WeekFolder, tvs, PlanFor(m_channelPlan, SettingsPath, snapshot).channels, results);
    } else {
        for (const QString& item : lstSC->Items()) {
            const auto fields = ParseFavourite(item);
            if (fields && fields->index)  // an index that is no number cannot be searched
                search.Channel(
                    listing, WeekFolder, fields->name, *fields->index,
                    [this, tv = *fields->index] { return GetTvName(tv); }, results);
        }
    }
    results.Squeeze();
    lstSL->AddRows(std::make_shared<ResultRows>(records));
    m_lastResults = records;
}

void frmMain::opt1_Click(int index) {
    lstTX->setVisible(index == 0);
    lstSL->setVisible(index != 0);
    // Under the reminder list they cannot be seen; hidden, they are out of the Tab order too.
    txtSL->setVisible(index != 0);
    cmdSL->setVisible(index != 0);
}

void frmMain::lstSL_DblClick() {
    ShowTS(lstSL->Text());
}

void frmMain::lstSL_MouseUp(Qt::MouseButton button) {
    if (button != Qt::RightButton || lstSL->Text().isEmpty())
        return;
    if (AddReminderMenu() == 1)
        lstTX->AddItem(lstSL->Text());
}
