#include "window/tray_icon.h"

#include "window/desktop.h"
#include "window/guide_style.h"
#include "window/menus.h"

#include <QApplication>
#include <QWidget>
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

TrayIcon::TrayIcon(QWidget* window) : QObject(window), m_window(window) {}

void TrayIcon::AddTrayIcon() {
    if (m_icon)
        return;  // added once for the whole run
    m_icon = new QSystemTrayIcon(ProgramIcon(), this);
    m_icon->setObjectName(QStringLiteral("TrayIcon"));
    m_icon->setToolTip(QStringLiteral("电视节目预告"));
    // Commands run after the tray's own event has been handled: "退出程序" takes the icon, and
    // with it the window that delivered the event, away.
    const auto later = [this](void (TrayIcon::*handler)()) { QTimer::singleShot(0, this, handler); };
    auto* watch = new TrayWindowWatch(m_icon, [later] { later(&TrayIcon::TrayIcon_RightButtonUp); });
    connect(m_icon, &QSystemTrayIcon::activated, this, [later, watch](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick)
            later(&TrayIcon::TrayIcon_DoubleClick);
        else if (r == QSystemTrayIcon::Context && !watch->HasOwnWindow())
            later(&TrayIcon::TrayIcon_RightButtonUp);
    });

    // At log-on the notification area may not exist yet: try again until it does.
    trayRetry = new QTimer(this);
    trayRetry->setObjectName(QStringLiteral("trayRetry"));
    trayRetry->setInterval(2000);
    const auto tryShow = [this] {
        if (!m_icon || !QSystemTrayIcon::isSystemTrayAvailable())
            return false;
        m_icon->show();
        return true;
    };
    connect(trayRetry, &QTimer::timeout, this, [this, tryShow] {
        if (tryShow())
            trayRetry->stop();
    });
    if (!tryShow())
        trayRetry->start();
}

void TrayIcon::RemoveTrayIcon() {
    m_removed = true;
    if (trayRetry)
        trayRetry->stop();
    if (m_icon)
        m_icon->hide();
}

bool TrayIcon::Shown() const {
    return desktop().TrayIconShown(m_icon);
}

void TrayIcon::TrayIcon_DoubleClick() {
    if (!m_removed)  // a late event after the exit must not bring the window back
        emit ShowRequested();
}

void TrayIcon::TrayIcon_RightButtonUp() {
    if (m_removed)
        return;
    TrayCommand(TrayMenu(m_window));
}

void TrayIcon::TrayCommand(int command) {
    switch (command) {
        case 1:
            emit ShowRequested();
            break;
        case 2:
            emit HideRequested();  // timers, lists and the icon stay
            break;
        case 3:
            emit UpdateRequested();
            break;
        case 4:
            emit QuitRequested();
            break;
        case 5:
            emit SettingsRequested();
            break;
        default:
            break;
    }
}
