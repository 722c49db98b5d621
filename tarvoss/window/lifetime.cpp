/*
 * Holds the process-wide window state and end handler; the Note functions only record, so the end
 * check must be called after them.
 */
#include "window/lifetime.h"

namespace {
std::function<void()>& Handler() {
    static std::function<void()> handler;
    return handler;
}
bool g_mainUnloaded = false;
bool g_popupOpen = false;
}  // namespace

void SetProgramEndHandler(std::function<void()> handler) {
    Handler() = std::move(handler);
}
void NoteMainWindowUnloaded(bool unloaded) {
    g_mainUnloaded = unloaded;
}
bool MainWindowUnloaded() {
    return g_mainUnloaded;
}

void NotePopupOpen(bool open) {
    g_popupOpen = open;
}

void EndProgramIfNoWindowLeft() {
    // With no handler installed, this does nothing.
    if (g_mainUnloaded && !g_popupOpen && Handler())
        Handler()();
}
