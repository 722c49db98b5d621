/*
 * Watches an X display over a connection of its own, separate from the programs being tested.
 * Questions about windows are mostly answered by reading properties through one helper, where an
 * empty list stands for no usable answer. Requests that change something end with XSync, so the
 * server has processed them on return, though other clients may react later. Bell events gather in
 * the connection's queue until they are counted.
 */
#include "support/x11probe.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {
Atom Intern(Display* d, const char* name) {
    return XInternAtom(d, name, False);
}

// A property of 32-bit items (windows, atoms, cardinals) as a list.
QList<unsigned long> Longs(Display* d, Window w, const char* property, Atom type) {
    // Stays empty when the property is missing, has another type or is not made of 32-bit items.
    QList<unsigned long> out;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The 4096 is a length in 32-bit units, so a longer list is cut off after that many items.
    if (XGetWindowProperty(d, w, Intern(d, property), 0, 4096, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data && format == 32) {
        // Xlib hands over format 32 data as an array of long, even where long has 64 bits; reading
        // it as 32-bit integers would split the items.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            out.append(items[i]);
    }
    if (data)
        XFree(data);
    return out;
}
}  // namespace

XProbe::XProbe(const QString& display) {
    m_display = XOpenDisplay(display.toLocal8Bit().constData());
    // The other methods use the connection unchecked, so callers must test ok() first.
    if (!m_display)
        return;
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(m_display, &opcode, &m_xkbEvent, &error, &major, &minor))
        XkbSelectEvents(m_display, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    // Makes the bell selection take effect before the constructor returns, so a bell rung right
    // afterwards is counted.
    XSync(m_display, False);
}

XProbe::~XProbe() {
    if (m_display)
        XCloseDisplay(m_display);
}

bool XProbe::WindowManagerRunning() const {
    return !Longs(m_display, DefaultRootWindow(m_display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).isEmpty();
}

XProbe::WmState XProbe::State(unsigned long window) const {
    const QList<unsigned long> state = Longs(m_display, window, "WM_STATE", Intern(m_display, "WM_STATE"));
    if (state.isEmpty())
        return WmState::Absent;
    // Only the first item is the state; the icon window that may follow it is ignored.
    switch (state.first()) {
        case NormalState:
            return WmState::Normal;
        case IconicState:
            return WmState::Iconic;
        default:
            return WmState::Withdrawn;
    }
}

bool XProbe::Viewable(unsigned long window) const {
    XWindowAttributes a{};
    return XGetWindowAttributes(m_display, window, &a) && a.map_state == IsViewable;
}

QList<unsigned long> XProbe::ClientsByStacking() const {
    QList<unsigned long> clients;
    // A window may list several types; one dock entry is enough to leave it out, while a window
    // with no type stays in.
    const Atom dock = Intern(m_display, "_NET_WM_WINDOW_TYPE_DOCK");
    for (const unsigned long w : Longs(m_display, DefaultRootWindow(m_display), "_NET_CLIENT_LIST_STACKING", XA_WINDOW))
        if (!Longs(m_display, w, "_NET_WM_WINDOW_TYPE", XA_ATOM).contains(dock))
            clients.append(w);
    return clients;
}

unsigned long XProbe::Cover(const QRect& rect, const QString& name) {
    const Window w = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), rect.x(), rect.y(), rect.width(),
                                         rect.height(), 0, 0, WhitePixel(m_display, DefaultScreen(m_display)));
    XStoreName(m_display, w, name.toUtf8().constData());
    XMapRaised(m_display, w);
    // The window manager may still be placing the window when this returns, so callers should wait
    // for the result they need.
    XSync(m_display, False);
    return w;
}

void XProbe::CloseRequest(unsigned long window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = Intern(m_display, "WM_PROTOCOLS");
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(Intern(m_display, "WM_DELETE_WINDOW"));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which then decides whether to close.
    XSendEvent(m_display, window, False, NoEventMask, &e);
    XSync(m_display, False);
}

int XProbe::Bells() {
    while (XPending(m_display)) {
        XEvent e;
        XNextEvent(m_display, &e);
        // All XKB events share one event code, so the subtype must be checked too; other events
        // are taken off the queue and dropped.
        if (e.type == m_xkbEvent && reinterpret_cast<XkbEvent*>(&e)->any.xkb_type == XkbBellNotify)
            ++m_bells;
    }
    // The total is never reset: readings of 2 and then 5 mean three bells in between.
    return m_bells;
}
