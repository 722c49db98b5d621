/*
 * Turns termination signals into an orderly end through a pipe. The handler writes one byte, which
 * wakes a detached thread; that thread posts the stop to the Qt event loop and polls the ended
 * flag for the grace time. If the run is still not over, it reports the failure and exits itself.
 */
#include "weekfetch/ending.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace weekfetch {

namespace {

std::atomic<bool> g_stop{false};
std::atomic<bool> g_ended{false};
int g_pipe[2] = {-1, -1};

// Does no more than an async-signal-safe write(), and restores errno for the code it interrupted.
void OnSignal(int) {
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_pipe[1], &c, 1);
    errno = saved;
}

}  // namespace

std::mutex& EndLock() {
    static auto* lock = new std::mutex;  // never destroyed: the signal thread may outlive main()
    return *lock;
}

bool StopRequested() {
    return g_stop.load();
}

void NoteRunEnded() {
    g_ended.store(true);
}

void InstallStopSignals(std::function<void()> stop, std::function<void()> reportFailure, int graceMs) {
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC) != 0)
        return;
    std::thread([stop = std::move(stop), reportFailure = std::move(reportFailure), graceMs] {
        char c;
        while (::read(g_pipe[0], &c, 1) < 0 && errno == EINTR) {
        }
        // Set before the stop is posted, so work that polls StopRequested() sees it without
        // returning to the event loop.
        g_stop.store(true);
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, stop, Qt::QueuedConnection);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
        while (!g_ended.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        {
            std::lock_guard<std::mutex> hold(EndLock());
            // Asked again under the lock, since the main thread may have reported between the last
            // poll and here.
            if (!g_ended.load()) {
                reportFailure();
                ::_exit(1);
            }
        }
        // Reported already and on its way out; should the way out hang, it ends here.
        std::this_thread::sleep_for(std::chrono::milliseconds(graceMs));
        ::_exit(0);
    }).detach();
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(sig, &sa, nullptr);
}

}  // namespace weekfetch
