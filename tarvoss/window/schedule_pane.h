#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <optional>

struct GuideSetup;
class ChannelPane;
class ListBox;
class QTabBar;
class QWidget;

// The day tabs (TabStrip1) and the schedule list (lstTV): the listing of the current channel for
// the tab chosen, the programme on air, the rebuild once a new week has arrived. It owns the tab
// and the channel the list was built for; the channel to show it reads from the channel pane.
class SchedulePane : public QObject {
    Q_OBJECT
public:
    SchedulePane(const GuideSetup& setup, const ChannelPane& channels, QWidget* window);

    // Start-up: the tab to show first (1 the week, 2..8 Monday..Sunday), before anything is shown;
    // then that tab selected without a click (the first RefreshTvList builds it).
    void Begin(int tab);
    void SelectStartTab();

    // The tab now selected, 1..8, and a choice of one as a click on it.
    int SelectedTab() const;
    void SelectTab(int tab);
    // What the list was last built for.
    int CurrentTab() const { return m_currentTab; }
    int ShownChannel() const { return m_shownChannel; }
    const QString& ShownChannelName() const { return m_shownChannelName; }
    // The programme on air as panel 2 shows it ("" for none).
    const QString& OnAir() const { return m_onAir; }

    // Rebuilt when the tab or the current channel (its number or its name) changed.
    void RefreshTvList();
    // The schedule view of the shown tab and channel read again, e.g. once a new week has arrived.
    void RebuildTvList();
    // The programme on air now in the list as it stands (also at every alarm tick).
    void ShowOnAir();
    // After "更新成功!": rebuilt once no menu or dialog is open, keeping the selected line.
    void ShowUpdatedWeek();
    void TabStrip1_Click();

    // The day of the week (0 Monday) of lstTV's row in the week view.
    int GetTxWeek(int row) const;
    // The ReminderRecord for lstTV's selected line, "" when that line is no programme line.
    QString ReminderForSelectedLine() const;
    void lstTV_MouseUp(Qt::MouseButton button);
    // Selects the first row whose text is `line` and scrolls to it; false when no row is.
    bool SelectLine(const QString& line);

    QList<QWidget*> TabStops() const;
    std::optional<QPoint> MenuAt() const { return m_menuAt; }

signals:
    void OnAirChanged(const QString& line);
    // "加入提醒" chosen on a programme line.
    void ReminderRequested(const QString& record);

private:
    bool ListKey(QWidget* list, int key, Qt::KeyboardModifiers modifiers);

    const GuideSetup& m_setup;
    const ChannelPane& m_channels;
    QWidget* m_window;
    int m_currentTab = 0;
    int m_shownChannel = -1;
    QString m_shownChannelName;  // the name the schedule list was last built for
    QString m_onAir;
    bool m_updatedWeekPending = false;
    std::optional<QPoint> m_menuAt;

    ListBox* lstTV = nullptr;
    QWidget* TabStrip1 = nullptr;
    QTabBar* TabBar = nullptr;  // the tabs of TabStrip1
};
