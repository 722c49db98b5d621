#pragma once

// The guide window's controls, found by their object names as tools and people find them:
// lstTV(w), opt(w, 1), SBPanel(w, 0) for a window `w` (a pointer, a reference or a unique_ptr).

#include "window/listbox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTimer>

#include <memory>

template <class T>
T* Control(const QObject* window, const QString& name) {
    T* c = window->findChild<T*>(name);
    if (!c)
        qFatal("no control %s", qPrintable(name));
    return c;
}

inline const QObject* AsWindow(const QObject* w) {
    return w;
}
inline const QObject* AsWindow(const QObject& w) {
    return &w;
}
template <class T>
const QObject* AsWindow(const std::unique_ptr<T>& w) {
    return w.get();
}

#define GUIDE_CONTROL(Type, function, name)                      \
    template <class W>                                           \
    Type* function(const W& w) {                                 \
        return Control<Type>(AsWindow(w), QStringLiteral(name)); \
    }

GUIDE_CONTROL(ListBox, lstTV, "lstTV")
GUIDE_CONTROL(ListBox, lstSC, "lstSC")
GUIDE_CONTROL(ListBox, lstTX, "lstTX")
GUIDE_CONTROL(ListBox, lstSL, "lstSL")
GUIDE_CONTROL(ChannelTree, TVList, "TVList")
GUIDE_CONTROL(QTabBar, TabBar, "TabStrip1Tabs")
GUIDE_CONTROL(QLineEdit, txtSL, "txtSL")
GUIDE_CONTROL(QPushButton, cmdSL, "cmdSL")
GUIDE_CONTROL(QPushButton, cmdHide, "cmdHide")
GUIDE_CONTROL(QWidget, webads, "webads")
GUIDE_CONTROL(QTimer, timTime, "timTime")
GUIDE_CONTROL(QTimer, timDownLoad, "timDownLoad")
GUIDE_CONTROL(QTimer, trayRetry, "trayRetry")
GUIDE_CONTROL(QSystemTrayIcon, trayIcon, "TrayIcon")

#undef GUIDE_CONTROL

// The option buttons 所有/收藏 (opt) and 提醒/搜索 (opt1), and the status bar's panels.
template <class W>
QPushButton* opt(const W& w, int index) {
    return Control<QPushButton>(AsWindow(w), QStringLiteral("opt(%1)").arg(index));
}
template <class W>
QPushButton* opt1(const W& w, int index) {
    return Control<QPushButton>(AsWindow(w), QStringLiteral("opt1(%1)").arg(index));
}
template <class W>
QLabel* SBPanel(const W& w, int index) {
    return Control<QLabel>(AsWindow(w), QStringLiteral("SBPanel%1").arg(index + 1));
}
