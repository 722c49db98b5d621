#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <memory>
#include <optional>

struct GuideSetup;
struct ProgrammeInfo;
class DetailsStore;
class DetailsWindow;
class ScheduleDelegate;
class ChannelPane;
class ListBox;
class NowPlayingView;
class QPushButton;
class QTabBar;
class QWidget;

// The day tabs (TabStrip1) and the schedule list (lstTV): the listing of the current channel for
// the tab chosen, the programme on air, the rebuild once a new week has arrived. It owns the tab
// and the channel the list was built for; the channel to show it reads from the channel pane.
class SchedulePane : public QObject {
    Q_OBJECT
public:
    SchedulePane(const GuideSetup& setup, const ChannelPane& channels, QWidget* window);
    ~SchedulePane() override;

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

    // The selected line's details in the details window (Return or a double-click on it); false
    // when the line is no programme line.
    bool OpenDetails();
    // What the guide shows of lstTV's row `row`: its time range, and the details when the week has them.
    ProgrammeInfo DescribeRow(int row);
    ScheduleDelegate* Marks() const { return m_marks; }
    DetailsWindow* Details() const { return m_detailsWindow; }

    // "正在播出": the channels the channel pane lists, in a window of its own, following the clock.
    void ShowNowPlaying();
    NowPlayingView* NowPlaying() const { return m_nowPlaying; }
    // Its button, for the window to place.
    QPushButton* NowPlayingButton() const { return cmdNowPlaying; }
    // Today's tab shown with `line` selected (the on-air line in view when `line` is "" or not there).
    void ShowTodayLine(const QString& line);

    QList<QWidget*> TabStops() const;
    std::optional<QPoint> MenuAt() const { return m_menuAt; }

signals:
    void OnAirChanged(const QString& line);
    // "加入提醒" chosen on a programme line.
    void ReminderRequested(const QString& record);
    // A row of 正在播出 chosen: the channel's index and name, and the line on air.
    void NowPlayingChosen(int channel, const QString& name, const QString& line);

private:
    bool ListKey(QWidget* list, int key, Qt::KeyboardModifiers modifiers);
    QString RowTip(int row);
    void RefreshNowPlaying();

    const GuideSetup& m_setup;
    const ChannelPane& m_channels;
    QWidget* m_window;
    int m_currentTab = 0;
    int m_shownChannel = -1;
    QString m_shownChannelName;  // the name the schedule list was last built for
    QString m_onAir;
    bool m_updatedWeekPending = false;
    std::optional<QPoint> m_menuAt;
    QString m_shownFile;  // the listing file the list was built from ("" when none)
    std::unique_ptr<DetailsStore> m_details;
    ScheduleDelegate* m_marks = nullptr;
    DetailsWindow* m_detailsWindow = nullptr;  // made at the first use
    NowPlayingView* m_nowPlaying = nullptr;    // made at the first use
    QPushButton* cmdNowPlaying = nullptr;

    ListBox* lstTV = nullptr;
    QWidget* TabStrip1 = nullptr;
    QTabBar* TabBar = nullptr;  // the tabs of TabStrip1
};
