#include "window/schedule_pane.h"

#include "data/details.h"
#include "data/listing.h"
#include "data/reminders.h"
#include "data/schedule.h"
#include "window/channel_pane.h"
#include "window/daytabs.h"
#include "window/desktop.h"
#include "window/details_view.h"
#include "window/guide_setup.h"
#include "window/guide_style.h"
#include "window/keys.h"
#include "window/listbox.h"
#include "window/menus.h"
#include "window/now_playing_view.h"
#include "window/schedule_delegate.h"
#include "common/week.h"

#include <QApplication>
#include <QFrame>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

SchedulePane::SchedulePane(const GuideSetup& setup, const ChannelPane& channels, QWidget* window)
    : QObject(window), m_setup(setup), m_channels(channels), m_window(window) {
    lstTV = new ListBox(false, window);
    lstTV->setObjectName(QStringLiteral("lstTV"));
    lstTV->setAccessibleName(QStringLiteral("节目表"));
    Place(lstTV, 2640, 1440, 6495, 7620);
    lstTV->SetDragSource(true);
    m_details = std::make_unique<DetailsStore>();
    m_marks = new ScheduleDelegate(lstTV);
    m_marks->SetToolTip([this](int row) { return RowTip(row); });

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
    // Not one of the day tabs, so the tabs keep their numbers and their room; the window puts it
    // in the status bar's free right end, so no control of the window gives up room for it.
    cmdNowPlaying = new QPushButton(QStringLiteral("正在播出"), TabStrip1);
    cmdNowPlaying->setObjectName(QStringLiteral("cmdNowPlaying"));
    cmdNowPlaying->setAccessibleName(QStringLiteral("正在播出"));
    connect(cmdNowPlaying, &QPushButton::clicked, this, &SchedulePane::ShowNowPlaying);

    connect(TabBar, &QTabBar::currentChanged, this, [this] { TabStrip1_Click(); });
    // A click on the tab that is already selected is a click too (it may rebuild for a new channel).
    connect(TabBar, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index == TabBar->currentIndex())
            TabStrip1_Click();
    });
    connect(lstTV, &ListBox::MouseUp, this, &SchedulePane::lstTV_MouseUp);
    connect(lstTV, &ListBox::DblClick, this, [this] { OpenDetails(); });
    auto* keys = new KeyHandler(this, [this](QWidget* list, int key, Qt::KeyboardModifiers modifiers) {
        return ListKey(list, key, modifiers);
    });
    keys->Watch(lstTV);
}

SchedulePane::~SchedulePane() = default;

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
    return {TabBar, cmdNowPlaying, lstTV};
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
    // A tab chosen opens on what is on air now (today's tab, or today in the week view).
    m_marks->ScrollToOnAir();
}

void SchedulePane::RebuildTvList() {
    lstTV->Clear();
    lstTV->AddItems(ScheduleRows(m_setup.WeekFolder, m_channels.CurrentChannelName(), m_currentTab));
    m_shownFile = GetTvFileName(m_setup.WeekFolder, m_channels.CurrentChannelName());
    m_onAir.clear();
    emit OnAirChanged(m_onAir);
    ShowOnAir();
}

void SchedulePane::ShowOnAir() {
    // What a rebuild now would show: the list stays as it is, panel 2 follows the clock.
    const QDateTime now = desktop().Now();
    m_marks->Update(lstTV->Items(), m_currentTab, now);
    if (m_nowPlaying && m_nowPlaying->isVisible())
        m_nowPlaying->Tick(now);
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
    if (m_nowPlaying && m_nowPlaying->isVisible())
        RefreshNowPlaying();  // the new week's listings, without taking the focus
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

ProgrammeInfo SchedulePane::DescribeRow(int row) {
    // The store follows the week folder: a new week swapped in is read afresh.
    m_details->SetWeekFolder(m_setup.WeekFolder);
    return DescribeScheduleRow(lstTV->Items(), row, m_currentTab, WeekStartDate(m_setup.WeekStart), m_details.get(),
                               m_shownFile);
}

QString SchedulePane::RowTip(int row) {
    if (!IsProgrammeLine(lstTV->List(row)))
        return QString();
    const ProgrammeInfo info = DescribeRow(row);
    return info.details ? ProgrammeSummary(info) : TimeRangeText(info);
}

bool SchedulePane::OpenDetails() {
    const int row = lstTV->ListIndex();
    if (row < 0 || !IsProgrammeLine(lstTV->List(row)))
        return false;
    if (!m_detailsWindow)
        m_detailsWindow = new DetailsWindow(m_window);
    m_detailsWindow->ShowProgramme(DescribeRow(row));
    return true;
}

void SchedulePane::ShowNowPlaying() {
    if (!m_nowPlaying) {
        m_nowPlaying = new NowPlayingView(m_window);
        m_nowPlaying->setWindowFlags(Qt::Window);
        m_nowPlaying->setObjectName(QStringLiteral("frmNowPlaying"));
        m_nowPlaying->setWindowTitle(QStringLiteral("正在播出"));
        m_nowPlaying->resize(Px(9000), Px(6000));
        connect(m_nowPlaying, &NowPlayingView::RowChosen, this, &SchedulePane::NowPlayingChosen);
        connect(m_nowPlaying, &NowPlayingView::ReminderRequested, this, &SchedulePane::ReminderRequested);
    }
    // Read afresh at each opening: 所有/收藏 or the week may have changed meanwhile.
    RefreshNowPlaying();
    m_nowPlaying->show();
    m_nowPlaying->raise();
    m_nowPlaying->activateWindow();
}

bool SchedulePane::SelectLine(const QString& line) {
    const int row = int(lstTV->Items().indexOf(line));
    if (row < 0)
        return false;
    lstTV->SetListIndex(row);
    lstTV->scrollTo(lstTV->model()->index(row, 0));
    return true;
}

void SchedulePane::RefreshNowPlaying() {
    m_details->SetWeekFolder(m_setup.WeekFolder);
    m_nowPlaying->SetChannels(m_setup.WeekFolder, WeekStartDate(m_setup.WeekStart), m_channels.ShownChannels(),
                              desktop().Now(), m_details.get());
}

void SchedulePane::ShowTodayLine(const QString& line) {
    SelectTab(CurrentTabFor(desktop().Now().date()));
    if (line.isEmpty() || !SelectLine(line))
        m_marks->ScrollToOnAir();
    lstTV->setFocus();
}

bool SchedulePane::ListKey(QWidget* list, int key, Qt::KeyboardModifiers modifiers) {
    if (list != lstTV)
        return false;
    if (IsKey(key, modifiers, {Qt::Key_Return, Qt::Key_Enter}))
        return OpenDetails();
    if (!IsMenuKey(key, modifiers))
        return false;
    const MenuAtItem at(m_menuAt, lstTV, lstTV->model()->index(lstTV->ListIndex(), 0));
    lstTV_MouseUp(Qt::RightButton);
    return true;
}
