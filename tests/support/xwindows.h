#pragma once

// What a private X server shows, as a person at it would see it: its windows by name and place,
// the screen's pixels, and the pointer and keys to act on it (xdotool).

#include "support/xvfb.h"

#include <QImage>
#include <QRect>
#include <QStringList>

#include <optional>

struct XWindow {
    QString id;
    QString name;
    QRect rect;
};

inline void Xdo(const Xvfb& x, const QStringList& args) {
    x.Run(QStringLiteral("xdotool"), args);
}

inline QRect XGeometry(const Xvfb& x, const QString& id) {
    QHash<QString, int> g;
    const QString shell =
        x.Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
    for (const QString& line : shell.split(u'\n', Qt::SkipEmptyParts))
        g.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
    return QRect(g.value(QStringLiteral("X")), g.value(QStringLiteral("Y")), g.value(QStringLiteral("WIDTH")),
                 g.value(QStringLiteral("HEIGHT")));
}

// The visible windows that `xdotool search --onlyvisible <criteria>` finds, with names and places.
inline QList<XWindow> XWindows(const Xvfb& x, const QStringList& criteria) {
    QList<XWindow> found;
    const QStringList ids = x.Run(QStringLiteral("xdotool"),
                                  QStringList{QStringLiteral("search"), QStringLiteral("--onlyvisible")} + criteria)
                                .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& id : ids)
        found << XWindow{id, x.Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id}).trimmed(),
                         XGeometry(x, id)};
    return found;
}

// The guide's visible windows (its X class is the program's name).
inline QList<XWindow> GuideWindows(const Xvfb& x) {
    return XWindows(x, {QStringLiteral("--class"), QStringLiteral("tarvoss")});
}

// The one visible window with exactly this name: the guide names its windows and menus
// ("Vindla", "提示", "TrayMenu", "RemindersMenu", ...).
inline std::optional<XWindow> NamedWindow(const Xvfb& x, const QString& name) {
    for (const XWindow& w : XWindows(x, {QStringLiteral("--name"), QStringLiteral("^") + name + QStringLiteral("$")}))
        if (w.name == name)
            return w;
    return std::nullopt;
}

inline bool Shown(const Xvfb& x, const QString& name) {
    return NamedWindow(x, name).has_value();
}

// The window's type as it tells the window manager (_NET_WM_WINDOW_TYPE_DIALOG, ..._UTILITY, ...).
inline QString XWindowType(const Xvfb& x, const QString& id) {
    return x.Run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_WINDOW_TYPE")})
        .section(u'=', 1)
        .trimmed();
}

// A question box: a dialog window titled "提示" (the reminder pop-up has that title too, but it
// is no dialog).
inline std::optional<XWindow> Question(const Xvfb& x) {
    for (const XWindow& w : XWindows(x, {QStringLiteral("--name"), QStringLiteral("^提示$")}))
        if (w.name == QStringLiteral("提示") &&
            XWindowType(x, w.id).contains(QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG")))
            return w;
    return std::nullopt;
}
inline bool QuestionShown(const Xvfb& x) {
    return Question(x).has_value();
}

// The window that has the keyboard now: keys typed go there.
inline QString FocusedWindow(const Xvfb& x) {
    return x.Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed();
}

// Types `keys` into the question box once it is up and has the keyboard (a key typed before
// that goes to the window underneath); true when the box then goes away.
inline bool AnswerQuestion(const Xvfb& x, const QString& keys, int timeoutMs = 10000) {
    std::optional<XWindow> box;
    if (!WaitUntil([&] { return (box = Question(x)) && FocusedWindow(x) == box->id; }, timeoutMs))
        return false;
    x.Run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
    return WaitUntil([&] { return !QuestionShown(x); }, timeoutMs);
}

// Everything visible on the display and where the pointer is, for a failing check's message.
inline QString Describe(const Xvfb& x) {
    QStringList parts;
    for (const XWindow& w : XWindows(x, {QStringLiteral("--name"), QString()})) {
        const QString cls = x.Run(QStringLiteral("xprop"), {QStringLiteral("-id"), w.id, QStringLiteral("WM_CLASS")})
                                .section(u'=', 1)
                                .trimmed();
        const QString type = XWindowType(x, w.id).remove(QStringLiteral("_NET_WM_WINDOW_TYPE_"));
        parts << QStringLiteral("%1 \"%2\" [%3] %4 %5x%6+%7+%8")
                     .arg(w.id, w.name, cls, type)
                     .arg(w.rect.width())
                     .arg(w.rect.height())
                     .arg(w.rect.x())
                     .arg(w.rect.y());
    }
    parts << x.Run(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation")}).trimmed();
    return QStringLiteral("on screen: ") + parts.join(QStringLiteral("; "));
}

// The whole screen as it is now.
inline QImage XScreen(const Xvfb& x) {
    QProcess p;
    p.setProcessEnvironment(x.Environment());
    p.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
    }
    return QImage::fromData(p.readAllStandardOutput(), "PNG");
}

// The vertical centres of the lines of text (or highlighted rows) drawn inside `area` of the
// screen: runs of pixel rows that hold anything darker than the list's white background.
inline QList<int> TextRows(const QImage& screen, const QRect& area) {
    QList<int> centres;
    int start = -1;
    for (int y = area.top(); y <= area.bottom() + 1; ++y) {
        bool ink = false;
        if (y <= area.bottom())
            for (int x = area.left(); x <= area.right() && !ink; ++x)
                ink = qGray(screen.pixel(x, y)) < 200;
        if (ink && start < 0)
            start = y;
        if (!ink && start >= 0) {
            centres << (start + y - 1) / 2;
            start = -1;
        }
    }
    return centres;
}

// Fails the test with `what` and all that is on screen, looked at once the check has failed.
#define XVERIFY(x, condition, what)                                                                          \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            QFAIL(qPrintable(                                                                                \
                QStringLiteral("%1 (%2); %3").arg(QString(what), QStringLiteral(#condition), Describe(x)))); \
    } while (false)
