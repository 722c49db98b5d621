#pragma once

#include <QObject>

class QSystemTrayIcon;
class QTimer;
class QWidget;

// The icon in the notification area: a left double-click asks for the window, a right-button
// release opens the tray menu, whose commands it hands on as signals. Once removed (at the
// exit) a late event asks for nothing.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    // `window` owns the tray menu.
    explicit TrayIcon(QWidget* window);

    // Shown as soon as a notification area is there (tried again every two seconds until then);
    // added once for the whole run.
    void AddTrayIcon();
    void RemoveTrayIcon();
    // The icon sits in a notification area now, so a hidden window can be brought back by it.
    bool Shown() const;
    const QSystemTrayIcon* Icon() const { return m_icon; }

    void TrayIcon_DoubleClick();
    void TrayIcon_RightButtonUp();
    void TrayCommand(int command);

signals:
    void ShowRequested();      // a double-click, "显示主窗口"
    void HideRequested();      // "隐藏主窗口"
    void UpdateRequested();    // "立即更新"
    void QuitRequested();      // "退出程序"
    void SettingsRequested();  // "设置"

private:
    QWidget* m_window;
    bool m_removed = false;
    QSystemTrayIcon* m_icon = nullptr;
    QTimer* trayRetry = nullptr;
};
