#pragma once

#include "data/reminders.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class ChannelTree;
struct ChannelPlan;
class ListBox;
class QButtonGroup;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;
class QTabBar;
class QTimer;
class QTreeWidgetItem;
class RecordList;

// A command of a pop-up menu; command 0 stands for a separator.
struct MenuEntry {
    int command;
    QString caption;
};

// The guide's main window. Its state and controls are public: the handlers of each concern live
// in their own file (schedule_view, channel_pane, search_pane, reminders, menus, tray,
// update_watch) and the tests drive the window through them.
class frmMain : public QWidget {
    Q_OBJECT
public:
    // Initialisation: builds the controls and starts the splash program. `programDir` is the
    // folder of the executable (tests pass a temporary one).
    explicit frmMain(const QString& programDir, QWidget* parent = nullptr);
    ~frmMain() override;

    // ---- start-up and shutdown (frmMain.cpp)
    void Form_Load();    // the start-up sequence; shows nothing itself
    void Form_Unload();  // removes the tray icon, saves; runs once, however it is reached
    bool IsUnloaded() const { return m_unloaded; }
    void cmdHide_Click();
    void WriteSet();

    // ---- run-time state
    QString ProgramDir;
    QString SettingsPath;
    QStringList DayNames;
    int CurrentTab = 0;
    int ShownChannel = -1;
    QString ShownChannelName;  // the name the schedule list was last built for
    int CurrentChannel = 0;
    QString CurrentChannelName;
    QString WeekStart;
    QString WeekFolder;
    qint64 SplashProcess = 0;

    // ---- controls (object names are the control names)
    QTimer* timDownLoad = nullptr;
    QTimer* timTime = nullptr;
    QStatusBar* SB = nullptr;
    QLabel* SBPanel[2] = {nullptr, nullptr};
    QWidget* Frame1 = nullptr;
    QWidget* Frame2 = nullptr;
    QPushButton* opt[2] = {nullptr, nullptr};
    QPushButton* opt1[2] = {nullptr, nullptr};
    QButtonGroup* optGroup = nullptr;
    QButtonGroup* opt1Group = nullptr;
    QPushButton* cmdHide = nullptr;
    QWidget* Picture1 = nullptr;
    ListBox* lstTV = nullptr;
    QWidget* TabStrip1 = nullptr;
    QTabBar* TabBar = nullptr;  // the tabs of TabStrip1
    ChannelTree* TVList = nullptr;
    ListBox* lstSC = nullptr;
    QWidget* webads = nullptr;
    QWidget* webView = nullptr;  // the browser view inside webads, once loaded
    ListBox* lstTX = nullptr;
    ListBox* lstSL = nullptr;
    QLineEdit* txtSL = nullptr;
    QPushButton* cmdSL = nullptr;

    // Panel 1 or 2 of the status bar.
    void SetPanel(int panel, const QString& text);
    QString PanelText(int panel) const;
    // The tab now selected, 1..8.
    int SelectedTab() const;
    void SelectTab(int tab);  // as a click on it

    // ---- day tabs and schedule view (schedule_view.cpp)
    void RefreshTvList();
    // The schedule view of the shown tab and channel read again, e.g. once a new week has arrived.
    void RebuildTvList();
    // Panel 2: the programme on air now in the list as it stands (also at every alarm tick).
    void ShowOnAir();
    void TabStrip1_Click();

    // ---- channel tree and favourites (channel_pane.cpp)
    void FillChannelTree();
    void LoadFavourites();
    void RestoreViewMode();
    QString GetTvName(int num) const;
    static QString FavouriteRecord(const QString& name, int index);
    void TVList_MouseUp(Qt::MouseButton button);
    void lstSC_Click();
    void lstSC_MouseUp(Qt::MouseButton button);
    void opt_Click(int index);
    void DeleteFavourite();  // "删除收藏": the selected favourite, after the question

    // ---- programme search (search_pane.cpp)
    QString SearchTvList(const QString& tvname, int tv, const QString& tvs);
    void cmdSL_Click();
    void opt1_Click(int index);
    void lstSL_DblClick();
    void lstSL_MouseUp(Qt::MouseButton button);

    // ---- pop-up menus (menus.cpp)
    // Menus open at the pointer, or at MenuAt while a keyboard command has set it.
    std::optional<QPoint> MenuAt;
    // `name` names the menu's window (its object name and window title), for tools that look.
    int ShowPopupMenu(const QList<MenuEntry>& entries, const QString& name = QStringLiteral("PopupMenu"));
    int AddReminderMenu();
    int AddFavouriteMenu();
    int FavouritesMenu();
    int RemindersMenu();
    int TrayMenu();

    // ---- reminder list and alarm check (reminders.cpp)
    void LoadReminders();
    int GetTxWeek(int row) const;
    // The ReminderRecord for lstTV's selected line, "" when that line is no programme line.
    QString ReminderForSelectedLine() const;
    void lstTV_MouseUp(Qt::MouseButton button);
    void lstTX_DragDrop();
    void lstTX_MouseUp(Qt::MouseButton button);
    void lstTX_DblClick();
    void DeleteReminder();  // "删除提醒": the selected entry, after the question
    void timTime_Timer();
    AlarmCheck TxAlarm;  // remembers what fired and up to which minute it has checked

    // ---- tray icon (tray.cpp)
    QSystemTrayIcon* TrayIcon = nullptr;
    QTimer* trayRetry = nullptr;
    void AddTrayIcon();
    void RemoveTrayIcon();
    void TrayIcon_DoubleClick();
    void TrayIcon_RightButtonUp();
    void TrayCommand(int command);
    void ShowMainWindow();  // shown, not minimised, in front

    // ---- keyboard (keyboard.cpp): what the mouse does on the lists and the tree, by key
    void InstallKeyboard();
    // A key pressed in the tree or one of the lists; true when it was a command there.
    bool ListKey(QWidget* list, int key, Qt::KeyboardModifiers modifiers);
    // Tab in the advertisement strip goes on to the window's controls at once.
    void LeaveStrip(bool forward);

    // ---- hiding where no notification area could bring the window back (window_state.cpp)
    bool NotificationAreaShown() const;
    void HideMainWindow();  // hidden with the icon in a notification area, else minimised
    void ShowOnRequest();   // a second start asked for the window
    bool ConfirmClose();    // a close request from the platform: true to unload

    // ---- update request and watch (update_watch.cpp)
    QString UpdaterFile;        // the updater's executable; weekfetch.dll in ProgramDir unless main() says otherwise
    qint64 UpdaterProcess = 0;  // the updater watched: ours, or one from an earlier run
    bool UpdaterIsOurs = true;
    int UpdaterRounds = 0;
    bool UpdatedWeekPending = false;
    QString UpdateId;
    void DownLoadTV();
    void StartUpdater();
    qint64 OtherUpdater() const;
    void timDownLoad_Timer();
    void ShowUpdatedWeek();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void BuildControls();
    void ConnectHandlers();
    void StartSplash();
    void EndSplash();
    void LoadAdvertisement();

    bool m_loaded = false;
    bool m_unloaded = false;
    // The search's: the last results (shared with lstSL while it shows them; once a new search
    // has emptied the list, that search writes into the same memory), and the channels of an
    // all-channel search as worked out for the current readings of config.ini and the week folder.
    std::shared_ptr<RecordList> m_lastResults;
    std::shared_ptr<ChannelPlan> m_channelPlan;
};

// The guide's settings of the build: where the weekly archive and the advertisement page are.
QString ArchiveAddress();
// Tests point the guide at their own archive server; an empty address restores the built-in one.
void SetArchiveAddressForTests(const QString& address);
QString AdvertisementAddress();

// Fonts: the window's default and the 宋体 11.25 pt of the option buttons and tabs, each with a
// family list that prefers Simplified Chinese faces.
QFont DefaultGuideFont();
QFont SongtiFont(double pointSize, bool bold = false);
QIcon ProgramIcon();

// Pixels for a length in twips (15 twips a pixel at 96 dpi).
constexpr int Px(int twips) {
    return twips / 15;
}
