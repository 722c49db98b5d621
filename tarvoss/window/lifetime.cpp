#include "window/lifetime.h"

#include "window/frmTS.h"

namespace {
std::function<void()>& Handler() {
    static std::function<void()> handler;
    return handler;
}
bool g_mainUnloaded = false;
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

void EndProgramIfNoWindowLeft() {
    if (g_mainUnloaded && !TSWindow() && Handler())
        Handler()();
}
