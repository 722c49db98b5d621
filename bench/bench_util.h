#pragma once

// Small helpers shared by the benchmark programs: timing, medians, running a peer tool.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

// 1234567 as "1,234,567".
inline std::string Thousands(long n) {
    const std::string digits = std::to_string(n);
    std::string s;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && digits[i] != '-' && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-')
            s += ',';
        s += digits[i];
    }
    return s;
}

inline double NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

inline double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline long MaxRssKb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

struct RunResult {
    int status = -1;
    double ms = 0;
    long maxRssKb = 0;
    std::string out;  // standard output, when asked for
};

// Runs argv[0] (found on PATH) with `env` added to the environment; its output goes to
// /dev/null unless `capture`. The time is the wall time from spawn to exit.
inline RunResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                     bool capture = false) {
    RunResult r;
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // A variable given in `env` replaces the inherited one: the C library takes the first of two
    // equal names, so appending LC_ALL=C after an inherited LC_ALL would not take effect.
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        const std::string inherited(*e);
        const std::string name = inherited.substr(0, inherited.find('=') + 1);
        if (std::none_of(env.begin(), env.end(), [&name](const std::string& v) { return v.rfind(name, 0) == 0; }))
            envStore.push_back(inherited);
    }
    for (const auto& e : env)
        envStore.push_back(e);
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFd[2] = {-1, -1};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (capture && pipe(pipeFd) == 0) {
        posix_spawn_file_actions_adddup2(&fa, pipeFd[1], 1);
        posix_spawn_file_actions_addclose(&fa, pipeFd[0]);
    } else {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    }
    const double start = NowMs();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (pipeFd[1] >= 0)
        close(pipeFd[1]);
    if (rc != 0) {
        if (pipeFd[0] >= 0)
            close(pipeFd[0]);
        return r;
    }
    if (pipeFd[0] >= 0) {
        char buf[65536];
        ssize_t n;
        while ((n = read(pipeFd[0], buf, sizeof buf)) > 0)
            r.out.append(buf, static_cast<size_t>(n));
        close(pipeFd[0]);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    r.ms = NowMs() - start;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.maxRssKb = ru.ru_maxrss;
    return r;
}

// One line of the final table: ours against the peer, with the target ratio.
inline void Row(const char* label, double oursMs, double peerMs, double target, const char* note = "") {
    const double ratio = peerMs > 0 ? oursMs / peerMs : 0;
    std::printf("ROW|%s|%.2f|%.2f|%.2f|%.2f|%s|%s\n", label, oursMs, peerMs, ratio, target,
                ratio <= target ? "ok" : "MISSED", note);
    std::fflush(stdout);
}

// A row whose ratio is the median of the paired ratios ours[i] / peer[i] (each pair measured one
// right after the other), with their min..max; the times are the medians of each side.
inline void PairedRow(const std::string& label, const std::vector<double>& ours, const std::vector<double>& peer,
                      double target, const std::string& note = "") {
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size() && i < peer.size(); ++i)
        if (peer[i] > 0)
            ratios.push_back(ours[i] / peer[i]);
    const double ratio = Median(ratios);
    const auto [lo, hi] = ratios.empty() ? std::pair<double, double>(0, 0)
                                         : std::pair<double, double>(*std::min_element(ratios.begin(), ratios.end()),
                                                                     *std::max_element(ratios.begin(), ratios.end()));
    std::printf("ROW|%s|%.2f|%.2f|%.2f|%.2f|%s|%s|%.2f..%.2f\n", label.c_str(), Median(ours), Median(peer), ratio,
                target, ratio <= target ? "ok" : "MISSED", note.c_str(), lo, hi);
    std::fflush(stdout);
}

// A figure without a peer: a value and its unit.
inline void Figure(const std::string& label, double value, const char* unit, const std::string& note = "") {
    std::printf("FIG|%s|%.2f|%s|%s\n", label.c_str(), value, unit, note.c_str());
    std::fflush(stdout);
}

inline void Mem(const char* label, long kb, const char* note = "") {
    std::printf("MEM|%s|%ld|%s\n", label, kb, note);
    std::fflush(stdout);
}

}  // namespace bench
