#pragma once

// What the X server knows about the windows of the programs under test: whether a window is
// mapped, what the window manager made of it, which window is on top, and the bells rung.
// Kept apart from Xlib's headers, whose macros clash with Qt's names.

#include <QList>
#include <QRect>
#include <QString>

class XProbe {
public:
    explicit XProbe(const QString& display);
    ~XProbe();
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;

    bool ok() const { return m_display != nullptr; }
    bool WindowManagerRunning() const;

    enum class WmState { Absent, Withdrawn, Normal, Iconic };
    WmState State(unsigned long window) const;  // as WM_STATE says
    bool Viewable(unsigned long window) const;  // mapped and all its ancestors too
    // The windows the window manager manages (its window list), bottom to top; docks (panels,
    // a notification area) left out, as they stay above the others.
    QList<unsigned long> ClientsByStacking() const;
    // A plain window of the test's own, managed and put above everything.
    unsigned long Cover(const QRect& rect, const QString& name);
    // What a window manager sends when the user closes a window (Alt+F4, a taskbar's close).
    void CloseRequest(unsigned long window);
    // Bells rung on this display since the probe opened, by any program.
    int Bells();

private:
    struct _XDisplay* m_display = nullptr;
    int m_xkbEvent = -1;
    int m_bells = 0;
};
