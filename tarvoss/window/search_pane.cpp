#include "channels.h"
#include "frmMain.h"
#include "frmTS.h"
#include "listbox.h"
#include "listing.h"
#include "search.h"
#include "settings.h"

#include <QLineEdit>
#include <QPushButton>

QString frmMain::SearchTvList(const QString& tvname, int tv, const QString& tvs) {
    RecordList records;
    SearchChannel(*WeekListing::Snapshot(WeekFolder), WeekFolder, tvname, tv, tvs, [this, tv] { return GetTvName(tv); },
                  records);
    return ResultText(records);
}

namespace {
// The buffer of the last results, shared with lstSL while it shows them: once a new search has
// emptied the list, that search writes its records into the same memory.
QString& LastResults() {
    static QString buffer;
    return buffer;
}
}  // namespace

void frmMain::cmdSL_Click() {
    lstSL->Clear();
    const QString tvs = txtSL->text();
    // One reading of the week folder serves every channel of this search.
    const auto snapshot = WeekListing::Snapshot(WeekFolder);
    const WeekListing& listing = *snapshot;
    ListingSearch search(tvs);
    RecordList results;
    results.Adopt(LastResults());
    if (opt[0]->isChecked()) {
        // One reading of the channel list. Its entries also name the records: GetTvName(k) would
        // read the same entry again for every channel.
        const QStringList channels = ReadSettingList(SettingsPath, QStringLiteral("1"));
        for (int k = 0; k < channels.size(); ++k) {
            const QStringList fields = channels.at(k).split(u',');
            if (fields.size() >= 2) {
                const QString& name = fields.at(1);
                search.Channel(listing, WeekFolder, name, k, [&name] { return name; }, results);
            }
        }
    } else {
        for (const QString& item : lstSC->Items()) {
            const auto fields = ParseFavourite(item);
            if (fields && fields->index)  // an index that is no number cannot be searched
                search.Channel(listing, WeekFolder, fields->name, *fields->index,
                               [this, tv = *fields->index] { return GetTvName(tv); }, results);
        }
    }
    lstSL->AddPacked(results.Text(), results.Ends());
    LastResults() = results.Text();
}

void frmMain::opt1_Click(int index) {
    lstTX->setVisible(index == 0);
    lstSL->setVisible(index != 0);
    // Under the reminder list they cannot be seen; hidden, they are out of the Tab order too.
    txtSL->setVisible(index != 0);
    cmdSL->setVisible(index != 0);
}

void frmMain::lstSL_DblClick() { ShowTS(lstSL->Text()); }

void frmMain::lstSL_MouseUp(Qt::MouseButton button) {
    if (button != Qt::RightButton || lstSL->Text().isEmpty())
        return;
    if (AddReminderMenu() == 1)
        lstTX->AddItem(lstSL->Text());
}
