#pragma once

#include <functional>
#include <mutex>

// How a run of the updater ends when it is asked to (SIGTERM, SIGINT, SIGHUP): at once, whatever
// it is doing, with the week as it was and a failure reported.
//
// The signal is handled on a thread of its own, so it is heard while the main thread unpacks or
// waits in a prompt. That thread first asks the main thread to stop (`stop`, run on the event
// loop), which it does within moments; should the main thread not have ended within `graceMs`,
// it writes the failure itself (`reportFailure`) and ends the process. Every report and the swap
// of the week run under EndLock(), so the swap and its "ok" can never be split by a signal.
namespace weekfetch {

// Held while a report is written or the new week is swapped in.
std::mutex& EndLock();
// Set from the first termination signal on.
bool StopRequested();
// Installs the handlers; `reportFailure` is called with EndLock() held.
void InstallStopSignals(std::function<void()> stop, std::function<void()> reportFailure, int graceMs = 600);
// The main thread has ended the run: the signal thread leaves the end to it.
void NoteRunEnded();

}  // namespace weekfetch
