#pragma once

#include "data/search_session.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct GuideSetup;
class ListBox;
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

    void SetVisible(bool on);
    QList<QWidget*> TabStops() const;
    std::optional<QPoint> MenuAt() const { return m_menuAt; }

signals:
    // "加入提醒" chosen on a result.
    void ReminderRequested(const QString& record);

private:
    bool ListKey(QWidget* list, int key, Qt::KeyboardModifiers modifiers);

    const GuideSetup& m_setup;
    QWidget* m_window;
    std::function<SearchScope()> m_scope;
    SearchSession m_session;
    std::optional<QPoint> m_menuAt;

    ListBox* lstSL = nullptr;
    QLineEdit* txtSL = nullptr;
    QPushButton* cmdSL = nullptr;
};
