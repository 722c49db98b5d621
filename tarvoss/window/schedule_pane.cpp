#include "window/schedule_pane.h"

#include "data/reminders.h"
#include "data/schedule.h"
#include "window/channel_pane.h"
#include "window/daytabs.h"
#include "window/desktop.h"
#include "window/guide_setup.h"
#include "window/guide_style.h"
#include "window/keys.h"
#include "window/listbox.h"
#include "window/menus.h"
#include "common/week.h"

#include <QApplication>
#include <QFrame>
#include <QTimer>

#include <cstdlib>

SchedulePane::SchedulePane(const GuideSetup& setup, const ChannelPane& channels, QWidget* window)
    : QObject(window), m_setup(setup), m_channels(channels), m_window(window) {
    lstTV = new ListBox(false, window);
    lstTV->setObjectName(QStringLiteral("lstTV"));
    lstTV->setAccessibleName(QStringLiteral("节目表"));
    Place(lstTV, 2640, 1440, 6495, 7620);
    lstTV->SetDragSource(true);

    TabStrip1 = new QWidget(window);
    TabStrip1->setObjectName(QStringLiteral("TabStrip1"));
    TabStrip1->setAccessibleName(QStringLiteral("节目日期"));
    Place(TabStrip1, 2520, 960, 6735, 8295);
    TabBar = new DayTabs(TabStrip1);
    TabBar->setObjectName(QStringLiteral("TabStrip1Tabs"));
    TabBar->setAccessibleName(QStringLiteral("日期"));
    TabBar->setFont(SongtiFont(11.25));
    TabBar->setExpanding(false);
    TabBar->setUsesScrollButtons(false);
    TabBar->setDrawBase(false);
    TabBar->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 4px; min-width: 40px; }"));
    TabBar->addTab(QStringLiteral("本周"));
    for (int d = 0; d < 7; ++d)
        TabBar->addTab(::DayNames().at(d));
    TabBar->setGeometry(0, 0, TabStrip1->width(), TabBar->sizeHint().height());
    auto* page = new QFrame(TabStrip1);
    page->setFrameShape(QFrame::StyledPanel);
    page->setAccessibleName(QStringLiteral("节目表页"));
    page->setGeometry(0, TabBar->height() - 1, TabStrip1->width(), TabStrip1->height() - TabBar->height() + 1);
    page->lower();

    connect(TabBar, &QTabBar::currentChanged, this, [this] { TabStrip1_Click(); });
    // A click on the tab that is already selected is a click too (it may rebuild for a new channel).
    connect(TabBar, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index == TabBar->currentIndex())
            TabStrip1_Click();
    });
    connect(lstTV, &ListBox::MouseUp, this, &SchedulePane::lstTV_MouseUp);
    auto* keys = new KeyHandler(this, [this](QWidget* list, int key, Qt::KeyboardModifiers modifiers) {
        return ListKey(list, key, modifiers);
    });
    keys->Watch(lstTV);
}

void SchedulePane::Begin(int tab) {
    m_currentTab = tab;
    m_shownChannel = -1;
}

void SchedulePane::SelectStartTab() {
    const QSignalBlocker block(TabBar);  // not a click: the first RefreshTvList builds it
    TabBar->setCurrentIndex(m_currentTab - 1);
}

int SchedulePane::SelectedTab() const {
    return TabBar->currentIndex() + 1;
}

void SchedulePane::SelectTab(int tab) {
    if (tab < 1 || tab > 8)
        return;
    if (TabBar->currentIndex() == tab - 1)
        TabStrip1_Click();
    else
        TabBar->setCurrentIndex(tab - 1);
}

QList<QWidget*> SchedulePane::TabStops() const {
    return {TabBar, lstTV};
}

void SchedulePane::TabStrip1_Click() {
    RefreshTvList();
}

void SchedulePane::RefreshTvList() {
    const int t = SelectedTab();
    // The name is what finds the listing: another name with the same number is another listing.
    if (t == m_currentTab && m_shownChannel == m_channels.CurrentChannel() &&
        m_shownChannelName == m_channels.CurrentChannelName())
        return;
    m_currentTab = t;
    m_shownChannel = m_channels.CurrentChannel();
    m_shownChannelName = m_channels.CurrentChannelName();
    RebuildTvList();
}

void SchedulePane::RebuildTvList() {
    lstTV->Clear();
    lstTV->AddItems(ScheduleRows(m_setup.WeekFolder, m_channels.CurrentChannelName(), m_currentTab));
    m_onAir.clear();
    emit OnAirChanged(m_onAir);
    ShowOnAir();
}

void SchedulePane::ShowOnAir() {
    // What a rebuild now would show: the list stays as it is, panel 2 follows the clock.
    const QDateTime now = desktop().Now();
    const int onAir = FindOnAir(lstTV->Items(), DateText(now.date()), TimeText(now.time()));
    const QString text = onAir >= 0 ? lstTV->List(onAir) : QString();
    if (m_onAir != text) {
        m_onAir = text;
        emit OnAirChanged(m_onAir);
    }
}

// The view is rebuilt only once no menu or dialog of the guide is open: a command chosen in one
// acts on the line selected under it. The selected line stays selected when the new week has it.
void SchedulePane::ShowUpdatedWeek() {
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) {
        if (!m_updatedWeekPending) {
            m_updatedWeekPending = true;
            QTimer::singleShot(200, this, [this] {
                m_updatedWeekPending = false;
                ShowUpdatedWeek();
            });
        }
        return;
    }
    const int row = lstTV->ListIndex();
    const QString line = lstTV->Text();
    RebuildTvList();
    if (row < 0)
        return;
    // The same line nearest to where it was: a week view lists a programme line once a day.
    const QStringList items = lstTV->Items();
    int best = -1;
    for (int i = 0; i < items.size(); ++i)
        if (items[i] == line && (best < 0 || std::abs(i - row) < std::abs(best - row)))
            best = i;
    if (best >= 0)
        lstTV->SetListIndex(best);
}

int SchedulePane::GetTxWeek(int row) const {
    return TxWeek(lstTV->Items(), row);
}

QString SchedulePane::ReminderForSelectedLine() const {
    const QString line = lstTV->Text();
    if (!IsProgrammeLine(line))
        return QString();
    // The channel is the current one, which a right-click on a tree node may have changed since.
    const int channel = m_channels.CurrentChannel();
    const int offset = m_currentTab == 1 ? GetTxWeek(lstTV->ListIndex()) : m_currentTab - 2;
    return MakeReminderRecord(ReminderDate(m_setup.WeekStart, offset), line, m_channels.GetTvName(channel), channel);
}

void SchedulePane::lstTV_MouseUp(Qt::MouseButton button) {
    if (button != Qt::RightButton || !IsProgrammeLine(lstTV->Text()))
        return;
    if (AddReminderMenu(m_window, m_menuAt) != 1)
        return;
    const QString record = ReminderForSelectedLine();
    if (!record.isEmpty())
        emit ReminderRequested(record);
}

bool SchedulePane::SelectLine(const QString& line) {
    const int row = int(lstTV->Items().indexOf(line));
    if (row < 0)
        return false;
    lstTV->SetListIndex(row);
    lstTV->scrollTo(lstTV->model()->index(row, 0));
    return true;
}

bool SchedulePane::ListKey(QWidget* list, int key, Qt::KeyboardModifiers modifiers) {
    if (list != lstTV || !IsMenuKey(key, modifiers))
        return false;
    const MenuAtItem at(m_menuAt, lstTV, lstTV->model()->index(lstTV->ListIndex(), 0));
    lstTV_MouseUp(Qt::RightButton);
    return true;
}
