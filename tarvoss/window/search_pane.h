#pragma once

#include "data/search_session.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct GuideSetup;
class AsyncSearch;
class ListBox;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QWidget;

// What a search covers, as the window gives it: every channel, or the favourites' channels.
struct SearchScope {
    bool favouritesOnly = false;
    QStringList favourites;  // the favourites' records, when favouritesOnly
};

// The programme search: the search box (txtSL), its button (cmdSL, the default button) and the
// results (lstSL). It is told its scope at each search by the window.
class SearchPane : public QObject {
    Q_OBJECT
public:
    SearchPane(const GuideSetup& setup, QWidget* window);

    void SetScopeSource(std::function<SearchScope()> scope);

    // One channel's records of `tvs` as the search's result text.
    QString SearchTvList(const QString& tvname, int tv, const QString& tvs) const;
    void cmdSL_Click();
    void lstSL_DblClick();
    void lstSL_MouseUp(Qt::MouseButton button);

    // The options as the check boxes beside the search box set them (all off: the plain search).
    SearchOptions Options() const;
    // An all-channel search of at least this many channels runs off the UI thread, the results
    // shown when it is done; a search started meanwhile supersedes it.
    void SetAsyncFrom(int channels) { m_asyncFrom = channels; }
    bool Searching() const { return m_pending != 0; }

    void SetVisible(bool on);
    QList<QWidget*> TabStops() const;
    std::optional<QPoint> MenuAt() const { return m_menuAt; }

signals:
    // "加入提醒" chosen on a result.
    void ReminderRequested(const QString& record);

private:
    bool ListKey(QWidget* list, int key, Qt::KeyboardModifiers modifiers);
    void UpdateOptions();
    void ShowResults(std::shared_ptr<const RecordList> results);

    const GuideSetup& m_setup;
    QWidget* m_window;
    std::function<SearchScope()> m_scope;
    SearchSession m_session;
    std::optional<QPoint> m_menuAt;
    AsyncSearch* m_async = nullptr;
    quint64 m_pending = 0;  // the running search's number, 0 for none
    int m_asyncFrom = 200;

    ListBox* lstSL = nullptr;
    QLineEdit* txtSL = nullptr;
    QPushButton* cmdSL = nullptr;
    QCheckBox* chkSLFold = nullptr;
    QCheckBox* chkSLDetails = nullptr;
};
