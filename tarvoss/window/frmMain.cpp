#include "window/frmMain.h"

#include "window/accessible.h"
#include "data/reminder_schedule.h"
#include "window/addresses.h"
#include "window/channel_pane.h"
#include "window/desktop.h"
#include "window/guide_style.h"
#include "window/keys.h"
#include "window/lifetime.h"
#include "window/listbox.h"
#include "window/menus.h"
#include "window/record_delegate.h"
#include "window/reminder_pane.h"
#include "window/schedule_pane.h"
#include "window/search_pane.h"
#include "window/settings_dialog.h"
#include "window/tray_icon.h"
#include "window/update_watch.h"
#include "common/settings.h"
#include "common/week.h"
#include "data/refresh_policy.h"
#include "data/update_hint.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

namespace {

// The schedule list's empty area says why it is empty: drawn over the viewport while the list
// has no rows, so it is no row and nothing that reads the list sees it.
class EmptyListHint : public QObject {
public:
    EmptyListHint(ListBox* list, std::function<QString()> text) : QObject(list), m_list(list), m_text(std::move(text)) {
        list->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::Paint || watched != m_list->viewport() || m_list->ListCount() > 0)
            return false;
        const QString text = m_text();
        if (text.isEmpty())
            return false;
        QPainter p(m_list->viewport());
        p.setPen(m_list->palette().color(QPalette::Disabled, QPalette::Text));
        const int margin = m_list->fontMetrics().height();
        p.drawText(m_list->viewport()->rect().adjusted(margin, margin, -margin, -margin),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
        return true;
    }

private:
    ListBox* m_list;
    std::function<QString()> m_text;
};

}  // namespace

frmMain::frmMain(const QString& programDir, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    InstallAccessibleRoles();  // before any control is looked at
    m_setup.ProgramDir = programDir;
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Vindla"));
    // The caption is the maker's name; assistive technology announces what the window is.
    setAccessibleName(QStringLiteral("电视节目预告"));
    setAccessibleDescription(QStringLiteral("Vindla"));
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
    SB->setAccessibleName(QStringLiteral("状态栏"));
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
        SetPanelAccessibleText(SBPanel[i], PanelPurpose(i + 1), QString());
    }

    Frame2 = new QWidget(this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setAccessibleName(QStringLiteral("提醒与搜索"));
    Place(Frame2, 9480, 960, 3255, 375);
    opt1[0] = OptionButton(QStringLiteral("opt1(0)"), QStringLiteral("提醒"), Frame2);
    Place(opt1[0], 0, 0, 855, 375);
    cmdHide = new QPushButton(QStringLiteral("隐藏"), Frame2);
    cmdHide->setObjectName(QStringLiteral("cmdHide"));
    cmdHide->setAccessibleName(QStringLiteral("隐藏"));
    Place(cmdHide, 1200, 0, 855, 375);
    opt1[1] = OptionButton(QStringLiteral("opt1(1)"), QStringLiteral("搜索"), Frame2);
    Place(opt1[1], 2400, 0, 855, 375);
    opt1Group = new QButtonGroup(this);
    opt1Group->addButton(opt1[0], 0);
    opt1Group->addButton(opt1[1], 1);

    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setAccessibleName(QStringLiteral("托盘图标"));
    Place(Picture1, 12120, 9480, 375, 615);
    Picture1->hide();

    m_channels = new ChannelPane(m_setup, this);
    m_schedule = new SchedulePane(m_setup, *m_channels, this);

    webads = new QWidget(this);
    webads->setObjectName(QStringLiteral("webads"));
    webads->setAccessibleName(QStringLiteral("广告"));
    Place(webads, 0, 0, 13560, 900);
    desktop().PrepareWebViewHost(webads);

    m_reminders = new ReminderPane(this);
    m_search = new SearchPane(m_setup, this);
    m_tray = new TrayIcon(this);
    m_updates = new UpdateWatch(m_setup, this);

    if (auto* lstTV = findChild<ListBox*>(QStringLiteral("lstTV"), Qt::FindDirectChildrenOnly))
        new EmptyListHint(lstTV, [this] {
            if (!m_loaded)
                return QString();
            return EmptyScheduleHint(m_setup.SettingsPath, QFileInfo::exists(m_setup.WeekFolder));
        });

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
    connect(m_reminders, &ReminderPane::OpenRequested, this, &frmMain::OpenReminder);
    // 正在播出 at the status bar's free right end.
    SB->addPermanentWidget(m_schedule->NowPlayingButton());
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
    connect(m_tray, &TrayIcon::SettingsRequested, this, &frmMain::OpenSettings);
    connect(m_updates, &UpdateWatch::StatusText, this, &frmMain::ShowUpdateStatus);
    connect(m_reminders, &ReminderPane::Tick, this, &frmMain::CheckRefresh);

    auto* settingsKey = new QShortcut(QKeySequence(QLatin1String(kSettingsShortcut)), this);
    settingsKey->setContext(Qt::WindowShortcut);
    connect(settingsKey, &QShortcut::activated, this, &frmMain::OpenSettings);
    SB->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SB, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { SB_ContextMenu(SB->mapToGlobal(pos)); });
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
    m_refresh =
        std::make_unique<RefreshPolicy>(m_setup.ProgramDir, desktop().Now(), ReadRefreshSettings(m_setup.SettingsPath),
                                        ReadLastUpdateRequest(m_setup.SettingsPath));
    m_channels->FillChannelTree();                     // 8
    m_channels->LoadFavourites();                      // 9
    m_reminders->LoadReminders(m_setup.SettingsPath);  // 10
    m_tray->AddTrayIcon();                             // 11
    opt1[0]->setChecked(true);                         // 12
    opt1_Click(0);
    m_schedule->SelectStartTab();                                         // 13: not a click; step 15 builds
    m_channels->RestoreViewMode();                                        // 14
    m_schedule->RefreshTvList();                                          // 15
    if (m_refresh->UpdateAtStart(QFileInfo::exists(m_setup.WeekFolder)))  // 16
        RequestUpdate();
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
        RequestUpdate();
}

void frmMain::RequestUpdate() {
    const QDateTime now = desktop().Now();
    if (m_refresh)
        m_refresh->NoteRequest(now);
    // The time is kept for the next start's count; if it cannot be written the update still runs.
    WriteSettings(m_setup.SettingsPath, {LastUpdateRequestWrite(now)});
    m_updates->DownLoadTV();
}

void frmMain::CheckRefresh() {
    if (!m_refresh || m_unloaded)
        return;
    const RefreshPolicy::Step step = m_refresh->Check(desktop().Now());
    if (step.weekChanged) {
        m_setup.WeekStart = m_refresh->WeekStart();
        m_setup.WeekFolder = WeekFolderFor(m_setup.ProgramDir, m_setup.WeekStart);
        // A day of the old week was shown (yesterday, Sunday): the new week opens on today, as a
        // start would; the week view stays the week view.
        const int today = CurrentTabFor(desktop().Now().date());
        const int shown = m_schedule->SelectedTab();
        if (shown >= 2 && shown != today)
            m_schedule->SelectTab(today);
        else
            m_schedule->ShowUpdatedWeek();
    }
    if (step.update)
        RequestUpdate();
}

void frmMain::ShowUpdateStatus(const QString& text) {
    SetPanel(1, text);
    // Where "更新失败!" shows, the pointer over it tells why, as far as the updater said.
    SBPanel[0]->setToolTip(text == QStringLiteral("更新失败!") ? UpdateFailureTooltip(m_setup.SettingsPath)
                                                               : QString());
    RepaintScheduleHint();  // the empty list's hint names the reason too
}

void frmMain::RepaintScheduleHint() {
    // The hint is drawn on the viewport, which a repaint of the list itself leaves as it is.
    if (auto* list = findChild<ListBox*>(QStringLiteral("lstTV"), Qt::FindDirectChildrenOnly))
        list->viewport()->update();
}

void frmMain::OpenSettings() {
    if (m_unloaded)
        return;
    if (m_settingsDialog) {
        m_settingsDialog->raise();
        m_settingsDialog->activateWindow();
        return;
    }
    auto* dialog = new SettingsDialog(m_setup.SettingsPath, QCoreApplication::applicationFilePath(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &SettingsDialog::channelsChanged, m_channels, &ChannelPane::ReloadChannelTree);
    connect(dialog, &SettingsDialog::exportCalendarRequested, m_reminders, &ReminderPane::ExportCalendar);
    connect(dialog, &SettingsDialog::settingsApplied, this, [this] {
        if (m_refresh)
            m_refresh->SetSettings(ReadRefreshSettings(m_setup.SettingsPath));
        RepaintScheduleHint();
    });
    m_settingsDialog = dialog;
    dialog->open();
}

void frmMain::SB_ContextMenu(const QPoint& globalPos) {
    // The tray's commands by the tray's numbers, so both menus run the same code.
    m_tray->TrayCommand(StatusBarMenu(this, globalPos));
}

void frmMain::AskToQuit() {
    if (desktop().AskOkCancel(this, QStringLiteral("你确定要退出程序吗?")))
        Form_Unload();
}

void frmMain::OpenReminder(const QString& record) {
    if (m_unloaded)
        return;
    ShowMainWindow();
    // Date, line, channel name, channel number: a comma in the line shifts the later fields, so
    // the number is the last field and the line all between the date and the name.
    const QStringList f = record.split(u',');
    if (f.size() < 2)
        return;
    bool numbered = false;
    const int channel = f.size() >= 4 ? f.last().toInt(&numbered) : 0;
    if (!numbered || !m_channels->ChooseChannel(channel))
        return;
    const QString line = f.mid(1, f.size() - 3).join(u',');
    const std::optional<QDateTime> start = ReminderStart(record, desktop().Now());
    const qint64 day = start ? WeekStartDate(m_setup.WeekStart).daysTo(start->date()) : -1;
    if (day < 0 || day >= 7)
        return;  // another week's programme: its channel is what this week can show
    m_schedule->SelectTab(int(day) + 2);
    m_schedule->SelectLine(line);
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
    // The channel the schedule shows, for the next start: a channel of section [1] (not a group
    // standing for one); none shown leaves the last one saved.
    const QString shown = m_schedule->ShownChannelName();
    if (!shown.isEmpty() && shown == m_channels->GetTvName(m_schedule->ShownChannel()))
        writes.append({QStringLiteral("system"), QLatin1String(ChannelPane::kLastChannelKey),
                       QString::number(m_schedule->ShownChannel())});
    // Where the next start's digest of missed reminders takes up.
    writes.append(
        {QLatin1String(kReminderSection), QLatin1String(kLastExitKey), LastExitText(m_reminders->HandledUntil())});
    WriteSettings(m_setup.SettingsPath, writes);
}

void frmMain::SetPanel(int panel, const QString& text) {
    // A programme line of megabytes would take the panel seconds to lay out; it shows a few
    // dozen characters anyway.
    if (panel < 1 || panel > 2)
        return;
    if (panel == 1)
        SBPanel[0]->setToolTip(QString());  // a reason only stands beside "更新失败!"
    SBPanel[panel - 1]->setText(text.size() > ListBox::kMaxDrawnChars ? text.left(ListBox::kMaxDrawnChars) : text);
    SetPanelAccessibleText(SBPanel[panel - 1], PanelPurpose(panel), text);
}

QString frmMain::PanelPurpose(int panel) {
    return panel == 1 ? QStringLiteral("频道") : QStringLiteral("正在播出");
}

QString frmMain::PanelText(int panel) const {
    return panel >= 1 && panel <= 2 ? SBPanel[panel - 1]->text() : QString();
}

SettingsDialog* frmMain::Settings() const {
    return m_settingsDialog.data();
}
