#include "window/frmMain.h"

#include "window/addresses.h"
#include "window/channel_pane.h"
#include "window/desktop.h"
#include "window/guide_style.h"
#include "window/keys.h"
#include "window/lifetime.h"
#include "window/listbox.h"
#include "window/record_delegate.h"
#include "window/reminder_pane.h"
#include "window/schedule_pane.h"
#include "window/search_pane.h"
#include "window/tray_icon.h"
#include "window/update_watch.h"
#include "common/settings.h"
#include "common/week.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

frmMain::frmMain(const QString& programDir, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    m_setup.ProgramDir = programDir;
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Vindla"));
    setWindowIcon(ProgramIcon());
    setFont(DefaultGuideFont());
    setFixedSize(Px(12960), Px(9615));
    BuildControls();
    ConnectPanes();
    SetTabOrder();
    StartSplash();
}

frmMain::~frmMain() = default;

void frmMain::BuildControls() {
    SB = new QStatusBar(this);
    SB->setObjectName(QStringLiteral("SB"));
    SB->setSizeGripEnabled(false);
    Place(SB, 0, 9240, 12960, 375);
    const int panelWidths[2] = {2880, 5000};
    for (int i = 0; i < 2; ++i) {
        SBPanel[i] = new QLabel(SB);
        SBPanel[i]->setObjectName(QStringLiteral("SBPanel%1").arg(i + 1));
        SBPanel[i]->setFixedWidth(Px(panelWidths[i]));
        SBPanel[i]->setFrameShape(QFrame::Panel);
        SBPanel[i]->setFrameShadow(QFrame::Sunken);
        SBPanel[i]->setTextFormat(Qt::PlainText);  // channel names and programme lines are text, not markup
        SB->addWidget(SBPanel[i]);
    }

    Frame2 = new QWidget(this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Place(Frame2, 9480, 960, 3255, 375);
    opt1[0] = OptionButton(QStringLiteral("opt1(0)"), QStringLiteral("提醒"), Frame2);
    Place(opt1[0], 0, 0, 855, 375);
    cmdHide = new QPushButton(QStringLiteral("隐藏"), Frame2);
    cmdHide->setObjectName(QStringLiteral("cmdHide"));
    Place(cmdHide, 1200, 0, 855, 375);
    opt1[1] = OptionButton(QStringLiteral("opt1(1)"), QStringLiteral("搜索"), Frame2);
    Place(opt1[1], 2400, 0, 855, 375);
    opt1Group = new QButtonGroup(this);
    opt1Group->addButton(opt1[0], 0);
    opt1Group->addButton(opt1[1], 1);

    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Place(Picture1, 12120, 9480, 375, 615);
    Picture1->hide();

    m_channels = new ChannelPane(m_setup, this);
    m_schedule = new SchedulePane(m_setup, *m_channels, this);

    webads = new QWidget(this);
    webads->setObjectName(QStringLiteral("webads"));
    Place(webads, 0, 0, 13560, 900);
    desktop().PrepareWebViewHost(webads);

    m_reminders = new ReminderPane(this);
    m_search = new SearchPane(m_setup, this);
    m_tray = new TrayIcon(this);
    m_updates = new UpdateWatch(m_setup, this);

    // A control higher in the layout table lies above the ones below it.
    const char* const topToBottom[] = {"SB",    "Frame2", "Frame1", "Picture1", "lstTV", "TabStrip1", "TVList",
                                       "lstSC", "webads", "lstTX",  "lstSL",    "txtSL", "cmdSL"};
    for (auto it = std::crbegin(topToBottom); it != std::crend(topToBottom); ++it)
        if (QWidget* w = findChild<QWidget*>(QLatin1String(*it), Qt::FindDirectChildrenOnly))
            w->raise();
}

// Every connection between the panes, and between the panes and the window.
void frmMain::ConnectPanes() {
    connect(cmdHide, &QPushButton::clicked, this, &frmMain::cmdHide_Click);
    connect(opt1Group, &QButtonGroup::idClicked, this, &frmMain::opt1_Click);

    connect(m_channels, &ChannelPane::ChannelChosen, this, [this](const QString& name) {
        m_schedule->RefreshTvList();
        SetPanel(1, name);
    });
    connect(m_schedule, &SchedulePane::OnAirChanged, this, [this](const QString& line) { SetPanel(2, line); });
    connect(m_schedule, &SchedulePane::ReminderRequested, m_reminders, &ReminderPane::AddReminder);
    connect(m_search, &SearchPane::ReminderRequested, m_reminders, &ReminderPane::AddReminder);
    connect(m_reminders, &ReminderPane::Dropped, this,
            [this] { m_reminders->AddReminder(m_schedule->ReminderForSelectedLine()); });
    connect(m_reminders, &ReminderPane::Tick, m_schedule, &SchedulePane::ShowOnAir);
    // A row of 正在播出 chosen: that channel on today's tab, the line on air selected.
    connect(m_schedule, &SchedulePane::NowPlayingChosen, this,
            [this](int channel, const QString& name, const QString& line) {
                m_channels->ChooseChannel(channel, name);
                m_schedule->ShowTodayLine(line);
                raise();
                activateWindow();
            });
    // Reminders, search results and favourites drawn in columns; the items' texts stay the records.
    for (const char* name : {"lstTX", "lstSL", "lstSC"})
        if (auto* list = findChild<ListBox*>(QLatin1String(name), Qt::FindDirectChildrenOnly)) {
            list->setItemDelegate(new RecordDelegate(list));
            // The rows are as wide as the list and cut their titles: laid out again when a scroll
            // bar takes room, never scrolled sideways.
            list->setResizeMode(QListView::Adjust);
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        }
    m_search->SetScopeSource([this] {
        SearchScope scope;
        scope.favouritesOnly = m_channels->ShowsFavourites();
        if (scope.favouritesOnly)
            scope.favourites = m_channels->FavouriteRecords();
        return scope;
    });

    connect(m_tray, &TrayIcon::ShowRequested, this, &frmMain::ShowMainWindow);
    connect(m_tray, &TrayIcon::HideRequested, this, &frmMain::HideMainWindow);
    connect(m_tray, &TrayIcon::UpdateRequested, this, &frmMain::AskForUpdate);
    connect(m_tray, &TrayIcon::QuitRequested, this, &frmMain::AskToQuit);
    connect(m_updates, &UpdateWatch::StatusText, this, [this](const QString& text) { SetPanel(1, text); });
    // The new week is shown at once, not only at the next tab chosen.
    connect(m_updates, &UpdateWatch::WeekArrived, m_schedule, &SchedulePane::ShowUpdatedWeek);
}

void frmMain::SetTabOrder() {
    // Tab goes left to right, top to bottom; hidden controls drop out by themselves.
    QList<QWidget*> order = m_channels->TabStops() + m_schedule->TabStops();
    order << opt1[0] << cmdHide << opt1[1];
    order << m_reminders->TabStops() << m_search->TabStops();
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
    // Of each option pair only the selected one is a stop; set after the order, which leaves out
    // controls that are no stop.
    m_channels->KeepOptionTabStop();
    KeepSelectedOptionTabStop(opt1Group);
    // Tab in the advertisement strip goes on to the window's controls at once.
    KeepOutOfTabOrder(webads, [this](bool forward) { focusNextPrevChild(forward); });
}

void frmMain::StartSplash() {
    m_splashProcess = desktop().StartProgram(m_setup.ProgramDir + QStringLiteral("/orrinsplash.dll"));
}

void frmMain::EndSplash() {
    if (m_splashProcess)
        desktop().EndProgram(m_splashProcess);
    m_splashProcess = 0;
}

void frmMain::Form_Load() {
    if (m_loaded)
        return;
    m_loaded = true;
    const QDate today = desktop().Now().date();
    m_setup.SettingsPath = m_setup.ProgramDir + QStringLiteral("/config.ini");  // 1
    m_setup.DayNames = ::DayNames();                                            // 2
    m_schedule->Begin(CurrentTabFor(today));                                    // 3, 4
    QDir().mkpath(KvetFolder(m_setup.ProgramDir));                              // 5
    m_setup.WeekStart = WeekStartFor(today);                                    // 6
    m_setup.WeekFolder = WeekFolderFor(m_setup.ProgramDir, m_setup.WeekStart);  // 7
    m_channels->FillChannelTree();                                              // 8
    m_channels->LoadFavourites();                                               // 9
    m_reminders->LoadReminders(m_setup.SettingsPath);                           // 10
    m_tray->AddTrayIcon();                                                      // 11
    opt1[0]->setChecked(true);                                                  // 12
    opt1_Click(0);
    m_schedule->SelectStartTab();                // 13: not a click; step 15 builds
    m_channels->RestoreViewMode();               // 14
    m_schedule->RefreshTvList();                 // 15
    if (!QFileInfo::exists(m_setup.WeekFolder))  // 16
        m_updates->DownLoadTV();
    EndSplash();  // 17
    // 18: once the window is up, so that the browser engine's start never delays it.
    QTimer::singleShot(0, this, &frmMain::LoadAdvertisement);
    m_reminders->StartAlarm(desktop().Now());
}

void frmMain::LoadAdvertisement() {
    if (m_unloaded || webView)
        return;
    webView = desktop().CreateWebView(webads, QUrl(AdvertisementAddress()));
    if (webView) {
        webView->setGeometry(0, 0, webads->width(), webads->height());
        webView->show();
    }
}

void frmMain::Form_Unload() {
    if (m_unloaded)
        return;
    m_unloaded = true;
    m_tray->RemoveTrayIcon();
    if (m_loaded)
        WriteSet();
    m_reminders->StopAlarm();
    m_updates->Stop();
    hide();
    NoteMainWindowUnloaded();
    EndProgramIfNoWindowLeft();
}

void frmMain::closeEvent(QCloseEvent* e) {
    // The window has no close button: a close comes from the platform (log-off, a window
    // manager's close) and unloads the window as the exit command does.
    if (!ConfirmClose()) {
        e->ignore();
        return;
    }
    Form_Unload();
    e->accept();
}

void frmMain::cmdHide_Click() {
    HideMainWindow();
}

void frmMain::opt1_Click(int index) {
    m_reminders->SetVisible(index == 0);
    m_search->SetVisible(index != 0);
}

void frmMain::AskForUpdate() {
    if (!QFileInfo::exists(m_setup.WeekFolder) ||
        desktop().AskYesNo(this, QStringLiteral("您的电脑里已经有本周的电视节目了,您还要更新吗?")))
        m_updates->DownLoadTV();
}

void frmMain::AskToQuit() {
    if (desktop().AskOkCancel(this, QStringLiteral("你确定要退出程序吗?")))
        Form_Unload();
}

void frmMain::WriteSet() {
    QList<SettingWrite> writes;
    const auto list = [&writes](const QString& section, const QStringList& records) {
        writes.append({section, QStringLiteral("num"), QString::number(records.size())});
        for (qsizetype i = 0; i < records.size(); ++i)
            writes.append({section, QString::number(i), records.at(i)});
    };
    list(QStringLiteral("sc"), m_channels->FavouriteRecords());
    list(QStringLiteral("tx"), m_reminders->ReminderRecords());
    writes.append({QStringLiteral("system"), QStringLiteral("sc"),
                   m_channels->ShowsFavourites() ? QStringLiteral("1") : QStringLiteral("0")});
    WriteSettings(m_setup.SettingsPath, writes);
}

void frmMain::SetPanel(int panel, const QString& text) {
    // A programme line of megabytes would take the panel seconds to lay out; it shows a few
    // dozen characters anyway.
    if (panel >= 1 && panel <= 2)
        SBPanel[panel - 1]->setText(text.size() > ListBox::kMaxDrawnChars ? text.left(ListBox::kMaxDrawnChars) : text);
}

QString frmMain::PanelText(int panel) const {
    return panel >= 1 && panel <= 2 ? SBPanel[panel - 1]->text() : QString();
}
