/*
 * Searches the week's listings for the typed text and lists the matching records. A click on cmdSL
 * asks the scope callback what to search, then either runs the search at once or, for all channels
 * with enough jobs, hands it to m_async and returns with the list empty. m_pending holds the id of
 * the search whose answer is awaited, 0 for none, and is what keeps late answers out. Both ways
 * end in a ResultRows given to lstSL, whose rows can be shown in a pop-up or requested as
 * reminders.
 */
#include "window/search_pane.h"

#include "window/frmTS.h"
#include "window/guide_setup.h"
#include "window/guide_style.h"
#include "window/keys.h"
#include "window/listbox.h"
#include "window/menus.h"
#include "common/week.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The records of a search as the result list's rows.
class ResultRows : public ListBox::RowSource {
public:
    explicit ResultRows(std::shared_ptr<const RecordList> records) : m_records(std::move(records)) {}
    qsizetype Count() const override { return m_records->size(); }
    QString Text(qsizetype row) const override { return m_records->at(row); }
    QString Head(qsizetype row, qsizetype limit) const override { return m_records->Head(row, limit); }

private:
    // Shared ownership keeps the records alive for as long as the list holds this row source; Text
    // and Head read from them when asked, so no second list of rows is built here.
    std::shared_ptr<const RecordList> m_records;
};

}  // namespace

SearchPane::SearchPane(const GuideSetup& setup, QWidget* window) : QObject(window), m_setup(setup), m_window(window) {
    lstSL = new ListBox(false, window);
    lstSL->setObjectName(QStringLiteral("lstSL"));
    lstSL->setAccessibleName(QStringLiteral("搜索结果"));
    // The numbers are left, top, width and height: the list ends at 1320 + 6900 = 8220, just above
    // the options at 8250, and its right edge, 9360 + 3495 = 12855, is also that of chkSLDetails
    // and cmdSL.
    Place(lstSL, 9360, 1320, 3495, 6900);

    // The search's options under the results, beside the search box; both off is the plain search.
    chkSLFold = new QCheckBox(QStringLiteral("忽略大小写和全半角"), window);
    chkSLFold->setObjectName(QStringLiteral("chkSLFold"));
    Place(chkSLFold, 9360, 8250, 2160, 360);
    chkSLDetails = new QCheckBox(QStringLiteral("搜索简介"), window);
    chkSLDetails->setObjectName(QStringLiteral("chkSLDetails"));
    chkSLDetails->setToolTip(QStringLiteral("本周的节目有简介时可用"));
    Place(chkSLDetails, 11580, 8250, 1275, 360);

    txtSL = new QLineEdit(window);
    txtSL->setObjectName(QStringLiteral("txtSL"));
    txtSL->setAccessibleName(QStringLiteral("搜索文字"));
    Place(txtSL, 9360, 8640, 2415, 390);

    cmdSL = new QPushButton(QStringLiteral("搜索节目"), window);
    cmdSL->setObjectName(QStringLiteral("cmdSL"));
    cmdSL->setAccessibleName(QStringLiteral("搜索节目"));
    cmdSL->setAutoDefault(false);
    Place(cmdSL, 12000, 8640, 855, 375);

    connect(cmdSL, &QPushButton::clicked, this, &SearchPane::cmdSL_Click);
    connect(lstSL, &ListBox::DblClick, this, &SearchPane::lstSL_DblClick);
    connect(lstSL, &ListBox::MouseUp, this, &SearchPane::lstSL_MouseUp);
    // Return in the search box runs the search; the button shows that it is the default.
    cmdSL->setDefault(true);
    connect(txtSL, &QLineEdit::returnPressed, cmdSL, &QPushButton::click);
    auto* keys = new KeyHandler(this, [this](QWidget* list, int key, Qt::KeyboardModifiers modifiers) {
        return ListKey(list, key, modifiers);
    });
    keys->Watch(lstSL);

    m_async = new AsyncSearch(this);
    connect(m_async, &AsyncSearch::Finished, this, [this](quint64 id, std::shared_ptr<const RecordList> records) {
        if (id != m_pending)  // superseded: its records are never shown
            return;
        m_pending = 0;
        ShowResults(std::move(records));
    });
}

SearchOptions SearchPane::Options() const {
    SearchOptions options;
    options.ignoreCase = options.foldWidth = chkSLFold->isChecked();
    // A ticked box that is disabled counts as off, so the tick can outlast a week without
    // descriptions and take effect again later.
    options.descriptions = chkSLDetails->isEnabled() && chkSLDetails->isChecked();
    return options;
}

void SearchPane::UpdateOptions() {
    // Descriptions can be searched only in a week that came with them.
    chkSLDetails->setEnabled(QFileInfo::exists(m_setup.WeekFolder + u'/' + QLatin1String(kDetailsFileName)));
}

void SearchPane::ShowResults(std::shared_ptr<const RecordList> results) {
    lstSL->Clear();
    lstSL->AddRows(std::make_shared<ResultRows>(std::move(results)));
}

void SearchPane::SetScopeSource(std::function<SearchScope()> scope) {
    // Only the callback is kept; each search calls it anew and so gets the scope of that moment.
    m_scope = std::move(scope);
}

QString SearchPane::SearchTvList(const QString& tvname, int tv, const QString& tvs) const {
    // The :: is needed: the bare name would find this three-argument member instead of the free
    // function.
    return ::SearchTvList(m_setup.SettingsPath, m_setup.WeekFolder, tvname, tv, tvs);
}

void SearchPane::cmdSL_Click() {
    lstSL->Clear();  // lets go of the last results, so this search may write into their memory
    const QString tvs = txtSL->text();
    const SearchScope scope = m_scope ? m_scope() : SearchScope();
    // Goes before Options, which reads whether chkSLDetails is enabled; the week folder may have
    // changed since the last check.
    UpdateOptions();
    const SearchOptions options = Options();
    const bool plain = !options.ignoreCase && !options.foldWidth && !options.descriptions;
    // A search started supersedes the one still running.
    m_async->Cancel();
    // An answer already on its way from the cancelled search no longer matches, even if this
    // search runs at once and gets no id.
    m_pending = 0;
    if (!scope.favouritesOnly) {
        SearchSession::AllChannels all = m_session.PlanAll(m_setup.SettingsPath, m_setup.WeekFolder);
        // With fewer jobs than m_asyncFrom the plan is dropped and SearchAll below does the work
        // before the click returns. A favourites search always takes that direct way.
        if (all.jobs.size() >= m_asyncFrom) {
            m_pending = m_async->Start(std::move(all.listing), m_setup.WeekFolder, tvs, std::move(all.jobs), options);
            return;
        }
    }
    std::shared_ptr<const RecordList> results;
    if (scope.favouritesOnly)
        results = plain ? m_session.SearchFavourites(m_setup.SettingsPath, m_setup.WeekFolder, scope.favourites, tvs)
                        : m_session.SearchFavourites(m_setup.SettingsPath, m_setup.WeekFolder, scope.favourites, tvs,
                                                     options);
    else
        results = plain ? m_session.SearchAll(m_setup.SettingsPath, m_setup.WeekFolder, tvs)
                        : m_session.SearchAll(m_setup.SettingsPath, m_setup.WeekFolder, tvs, options);
    lstSL->AddRows(std::make_shared<ResultRows>(results));
}

void SearchPane::SetVisible(bool on) {
    lstSL->setVisible(on);
    // Under the reminder list they cannot be seen; hidden, they are out of the Tab order too.
    txtSL->setVisible(on);
    cmdSL->setVisible(on);
    chkSLFold->setVisible(on);
    chkSLDetails->setVisible(on);
    // The week may have changed while the pane was hidden.
    if (on)
        UpdateOptions();
}

QList<QWidget*> SearchPane::TabStops() const {
    return {lstSL, chkSLFold, chkSLDetails, txtSL, cmdSL};
}

void SearchPane::lstSL_DblClick() {
    ShowTS(lstSL->Text());
}

void SearchPane::lstSL_MouseUp(Qt::MouseButton button) {
    if (button != Qt::RightButton || lstSL->Text().isEmpty())
        return;
    // The result line is already the record, so it is passed on as it stands.
    if (AddReminderMenu(m_window, m_menuAt) == 1)
        emit ReminderRequested(lstSL->Text());
}

bool SearchPane::ListKey(QWidget* list, int key, Qt::KeyboardModifiers modifiers) {
    if (list != lstSL)
        return false;
    if (IsMenuKey(key, modifiers)) {
        // Named so that it lasts through the call below, which hands m_menuAt to the menu.
        const MenuAtItem at(m_menuAt, lstSL, lstSL->model()->index(lstSL->ListIndex(), 0));
        lstSL_MouseUp(Qt::RightButton);
        return true;
    }
    // Return or space shows the result in the pop-up, as a double-click does.
    if (IsKey(key, modifiers, {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})) {
        SelectCurrent(lstSL);
        // In an empty list there is no row to show, but the key still counts as handled.
        if (lstSL->ListIndex() >= 0)
            lstSL_DblClick();
        return true;
    }
    return false;
}
