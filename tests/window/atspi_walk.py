#!/usr/bin/python3
# Reads an application's windows as a screen reader does, over AT-SPI, and prints one line per
# accessible object: depth, role, name, states (tab-separated). Then prints READY and waits for
# name changes of labels, printing each as EVENT<tab>name, until one starting with the expected
# prefix (argument 2) has come or the wait (argument 3, seconds) is over.
import sys

import pyatspi
from gi.repository import GLib

app_name = sys.argv[1]
prefix = sys.argv[2] if len(sys.argv) > 2 else ""
wait = float(sys.argv[3]) if len(sys.argv) > 3 else 0


def find_app(deadline):
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == app_name and app.childCount > 0:
                return app
        if GLib.get_monotonic_time() > deadline:
            return None
        GLib.usleep(200000)


def dump(acc, depth):
    if acc is None or depth > 8:
        return
    states = acc.getState().getStates()
    names = sorted(pyatspi.stateToString(s) for s in states)
    print("%d\t%s\t%s\t%s" % (depth, acc.getRoleName(), acc.name.replace("\n", " "), ",".join(names)), flush=True)
    role = acc.getRole()
    # The rows of lists and trees: a few are enough to see what they are.
    limit = 3 if role in (pyatspi.ROLE_LIST, pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE) else 200
    for i in range(min(acc.childCount, limit)):
        dump(acc.getChildAtIndex(i), depth + 1)


app = find_app(GLib.get_monotonic_time() + 60 * 1000000)
if app is None:
    print("NOAPP", flush=True)
    sys.exit(1)
dump(app, 0)

if wait > 0:
    loop = GLib.MainLoop()

    def on_name(event):
        if event.source is not None and event.source.getRole() == pyatspi.ROLE_LABEL:
            name = event.source.name
            print("EVENT\t%s" % name, flush=True)
            if prefix and name.startswith(prefix):
                loop.quit()

    pyatspi.Registry.registerEventListener(on_name, "object:property-change:accessible-name")
    GLib.timeout_add(int(wait * 1000), loop.quit)
    GLib.timeout_add(500, lambda: print("READY", flush=True) and False)
    loop.run()
