#pragma once

#include "window/guide_setup.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class ChannelPane;
class QButtonGroup;
class QCloseEvent;
class QLabel;
class QPushButton;
class RefreshPolicy;
class SettingsDialog;
class QStatusBar;
class ReminderPane;
class SchedulePane;
class SearchPane;
class TrayIcon;
class UpdateWatch;

// The guide's main window: the status bar, the advertisement strip and the 提醒/隐藏/搜索 row,
// the panes that own the other controls, the start-up and the exit, and every connection between
// the panes. The controls are found by their object names (the control names).
class frmMain : public QWidget {
    Q_OBJECT
public:
    // Initialisation: builds the controls and starts the splash program. `programDir` is the
    // folder of the executable (tests pass a temporary one).
    explicit frmMain(const QString& programDir, QWidget* parent = nullptr);
    ~frmMain() override;

    void Form_Load();    // the start-up sequence; shows nothing itself
    void Form_Unload();  // removes the tray icon, saves; runs once, however it is reached
    bool IsUnloaded() const { return m_unloaded; }
    // Favourites, reminders and the view mode into config.ini, in one rewrite.
    void WriteSet();

    // What the start-up worked out: where the files are, which week is shown.
    const GuideSetup& Setup() const { return m_setup; }
    qint64 SplashProcess() const { return m_splashProcess; }

    ChannelPane& Channels() { return *m_channels; }
    SchedulePane& Schedule() { return *m_schedule; }
    ReminderPane& Reminders() { return *m_reminders; }
    SearchPane& Search() { return *m_search; }
    TrayIcon& Tray() { return *m_tray; }
    UpdateWatch& Updates() { return *m_updates; }

    // Panel 1 (channel, update status) or 2 (on air) of the status bar.
    void SetPanel(int panel, const QString& text);
    QString PanelText(int panel) const;
    // What panel 1 or 2 is for, as assistive technology announces it before the panel's text.
    static QString PanelPurpose(int panel);

    void cmdHide_Click();
    void opt1_Click(int index);  // 提醒 or 搜索 in the right column

    // Hiding where no notification area could bring the window back (window_state.cpp).
    bool NotificationAreaShown() const;
    void HideMainWindow();  // hidden with the icon in a notification area, else minimised
    void ShowMainWindow();  // shown, not minimised, in front
    void ShowOnRequest();   // a second start asked for the window
    bool ConfirmClose();    // a close request from the platform: true to unload

    // "设置" (the tray, the status bar's menu, Ctrl+,): the settings window, modal to this one,
    // opened once at a time; nullptr while none is open.
    void OpenSettings();
    SettingsDialog* Settings() const;
    // The status bar's menu at `globalPos`: 设置, 立即更新, 退出程序 as the tray's menu has them.
    void SB_ContextMenu(const QPoint& globalPos);
    // What the alarm's tick asks of the refresh: a new week switched to, an update asked for.
    void CheckRefresh();
    const RefreshPolicy* Refresh() const { return m_refresh.get(); }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void BuildControls();
    void ConnectPanes();
    void SetTabOrder();
    void StartSplash();
    void EndSplash();
    void LoadAdvertisement();
    void AskForUpdate();   // "立即更新"
    void AskToQuit();      // "退出程序"
    void RequestUpdate();  // an update asked for by the refresh, its time kept in config.ini
    void ShowUpdateStatus(const QString& text);
    void RepaintScheduleHint();
    // "打开" on a reminder's notification: the window with its channel, day and line chosen.
    void OpenReminder(const QString& record);

    GuideSetup m_setup;
    qint64 m_splashProcess = 0;
    bool m_loaded = false;
    bool m_unloaded = false;

    QStatusBar* SB = nullptr;
    QLabel* SBPanel[2] = {nullptr, nullptr};
    QWidget* Frame2 = nullptr;
    QPushButton* opt1[2] = {nullptr, nullptr};
    QButtonGroup* opt1Group = nullptr;
    QPushButton* cmdHide = nullptr;
    QWidget* Picture1 = nullptr;
    QWidget* webads = nullptr;
    QWidget* webView = nullptr;  // the browser view inside webads, once loaded

    ChannelPane* m_channels = nullptr;
    SchedulePane* m_schedule = nullptr;
    ReminderPane* m_reminders = nullptr;
    SearchPane* m_search = nullptr;
    TrayIcon* m_tray = nullptr;
    UpdateWatch* m_updates = nullptr;
    std::unique_ptr<RefreshPolicy> m_refresh;
    QPointer<SettingsDialog> m_settingsDialog;
};
