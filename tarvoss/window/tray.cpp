#include "window/desktop.h"
#include "window/frmMain.h"

#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

const char* const kTrayWidgetClass = "QSystemTrayIconSys";

// The tray icon's own window, where the platform has one (X11's embedded icon): it sees the
// right button's release, which is the event that opens the tray menu, and it is named
// "TrayIcon" for tools that look for it. The toolkit reports a context request there already at
// the press; where the icon has no window of the program's (other platforms, a notification
// area reached over D-Bus) the context request alone comes, and then stands for the release.
// Watched for the whole application, so the window is found whenever the toolkit makes it.
class TrayWindowWatch : public QObject {
public:
    TrayWindowWatch(QSystemTrayIcon* icon, std::function<void()> onRelease)
        : QObject(icon), m_onRelease(std::move(onRelease)) {
        qApp->installEventFilter(this);
    }
    bool HasOwnWindow() const { return !m_window.isNull(); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
            case QEvent::Show:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
                break;
            default:
                return false;
        }
        if (!watched->isWidgetType() || !watched->inherits(kTrayWidgetClass))
            return false;
        auto* w = static_cast<QWidget*>(watched);
        if (m_window != w) {
            m_window = w;
            w->setWindowTitle(QStringLiteral("TrayIcon"));
        }
        if (e->type() == QEvent::MouseButtonRelease) {
            const auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() == Qt::RightButton && w->rect().contains(me->position().toPoint()))
                m_onRelease();
        }
        return false;
    }

private:
    std::function<void()> m_onRelease;
    QPointer<QWidget> m_window;
};

}  // namespace

void frmMain::AddTrayIcon() {
    if (TrayIcon)
        return;  // added once for the whole run
    TrayIcon = new QSystemTrayIcon(ProgramIcon(), this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->setToolTip(QStringLiteral("电视节目预告"));
    // Commands run after the tray's own event has been handled: "退出程序" takes the icon, and
    // with it the window that delivered the event, away.
    const auto later = [this](void (frmMain::*handler)()) { QTimer::singleShot(0, this, handler); };
    auto* watch = new TrayWindowWatch(TrayIcon, [later] { later(&frmMain::TrayIcon_RightButtonUp); });
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [later, watch](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick)
            later(&frmMain::TrayIcon_DoubleClick);
        else if (r == QSystemTrayIcon::Context && !watch->HasOwnWindow())
            later(&frmMain::TrayIcon_RightButtonUp);
    });

    // At log-on the notification area may not exist yet: try again until it does.
    trayRetry = new QTimer(this);
    trayRetry->setObjectName(QStringLiteral("trayRetry"));
    trayRetry->setInterval(2000);
    const auto tryShow = [this] {
        if (!TrayIcon || !QSystemTrayIcon::isSystemTrayAvailable())
            return false;
        TrayIcon->show();
        return true;
    };
    connect(trayRetry, &QTimer::timeout, this, [this, tryShow] {
        if (tryShow())
            trayRetry->stop();
    });
    if (!tryShow())
        trayRetry->start();
}

void frmMain::RemoveTrayIcon() {
    if (trayRetry)
        trayRetry->stop();
    if (TrayIcon)
        TrayIcon->hide();
}

void frmMain::TrayIcon_DoubleClick() {
    if (!IsUnloaded())  // a late event after the exit must not bring the window back
        ShowMainWindow();
}

void frmMain::TrayIcon_RightButtonUp() {
    if (IsUnloaded())
        return;
    TrayCommand(TrayMenu());
}

void frmMain::TrayCommand(int command) {
    switch (command) {
        case 1:
            ShowMainWindow();
            break;
        case 2:
            HideMainWindow();  // timers, lists and the icon stay
            break;
        case 3:
            if (!QFileInfo::exists(WeekFolder) ||
                desktop().AskYesNo(this, QStringLiteral("您的电脑里已经有本周的电视节目了,您还要更新吗?")))
                DownLoadTV();
            break;
        case 4:
            if (desktop().AskOkCancel(this, QStringLiteral("你确定要退出程序吗?")))
                Form_Unload();
            break;
        default:
            break;
    }
}

void frmMain::ShowMainWindow() {
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}
