#pragma once

#include <functional>

// The guide ends when no window of it is left: the main window unloaded and no reminder pop-up
// open. main() installs what "end" means; tests install their own or none.
void SetProgramEndHandler(std::function<void()> handler);
void NoteMainWindowUnloaded(bool unloaded = true);
bool MainWindowUnloaded();
// The reminder pop-up tells when it opens and closes.
void NotePopupOpen(bool open);
// Ends the program when the main window is unloaded and no pop-up is open.
void EndProgramIfNoWindowLeft();
