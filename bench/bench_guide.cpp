// The guide against its peers, offscreen, on the generated data (bench_gen):
//   bench_guide search DIR REPS             cmdSL_Click, warm and cold, for each word and for "" vs
//                                           grep -F -r -c and rg (default threads and -j1);
//                                           SearchTvList for each channel in turn vs cmdSL_Click with
//                                           every result's text read from the list
//   bench_guide search-sizes REPS DIR...    `search` for each program directory in its own process,
//                                           then `growth` for each directory and the next
//   bench_guide growth SMALL LARGE REPS     how our search and grep grow from SMALL's week to
//                                           LARGE's, both measured side by side
//   bench_guide exit DIR REPS               WriteSet, the save at exit, of DIR's lists
//   bench_guide startup DIR                 one start-up (a child run): process start to first paint
//   bench_guide startup-compare EMPTY REPS BIG...
//   bench_guide exit-real GUIDE DIR REPS    the real guide in DIR ended by SIGTERM: signal to its end
//   bench_guide peer-env                    the grep peer's environment and locale, as it sees them
// The clock is fixed inside the generated week, so the week folder is found and no update starts.
// grep runs with LC_ALL=C (and no other LC_ALL) as its fastest self: byte comparisons.

#include "bench_desktop.h"
#include "bench_util.h"

#include "data/channels.h"
#include "data/listing.h"
#include "data/search.h"
#include "common/cp936.h"
#include "window/desktop.h"
#include "window/frmMain.h"
#include "window/search_pane.h"
#include "window/listbox.h"
#include "common/settings.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace {

// The window's controls, found by their object names.
template <class T = ListBox>
T* Named(const frmMain& form, const QString& name) {
    return form.findChild<T*>(name);
}
ListBox* lstSL(const frmMain& form) {
    return Named(form, QStringLiteral("lstSL"));
}
ListBox* lstTX(const frmMain& form) {
    return Named(form, QStringLiteral("lstTX"));
}
ListBox* lstTV(const frmMain& form) {
    return Named(form, QStringLiteral("lstTV"));
}
QLineEdit* txtSL(const frmMain& form) {
    return Named<QLineEdit>(form, QStringLiteral("txtSL"));
}
QPushButton* opt(const frmMain& form, int index) {
    return Named<QPushButton>(form, QStringLiteral("opt(%1)").arg(index));
}

using bench::BenchDesktop;
using bench::Thousands;

struct Query {
    const char* label;  // ASCII: the table aligns bytes
    const char* word;   // the text, for the note
    QString text;
};
// A common and a rarer two-character word, a one-character word, and a word in no listing.
const std::vector<Query> kQueries = {
    {"2-char word A", "新闻", QStringLiteral("新闻")},
    {"2-char word B", "足球", QStringLiteral("足球")},
    {"1-char word", "剧", QStringLiteral("剧")},
    {"absent word", "琥珀", QStringLiteral("琥珀")},
};
const std::vector<std::string> kCLocale = {"LC_ALL=C"};

std::vector<std::string> Grep(const QString& word, const QString& folder) {
    return {"grep", "-F", "-r", "-c", cp936::Encode(word).toStdString(), folder.toStdString()};
}

// ripgrep over the same bytes: the word as a byte pattern (it takes no code page 936 text as
// such), with its default threads or with `threads`.
std::vector<std::string> Rg(const QString& word, const QString& folder, int threads = 0) {
    std::string pattern = "(?-u)";
    char hex[8];
    for (const char c : cp936::Encode(word)) {
        std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(static_cast<unsigned char>(c)));
        pattern += hex;
    }
    std::vector<std::string> argv = {"rg", "-c", "--no-messages", "--no-config"};
    if (threads > 0)
        argv.push_back("-j" + std::to_string(threads));
    argv.push_back(pattern);
    argv.push_back(folder.toStdString());
    return argv;
}

bool HaveRg() {
    static const bool have = bench::Run({"rg", "--version"}).status == 0;
    return have;
}

// Makes the week new to the guide: the week folder's time moves (to a settled time in the past),
// so the folder is listed afresh and the channel plan and the name index are built again, as for
// a week just put in place. The files stay in the page cache.
void MakeCold(const QString& weekFolder) {
    static time_t back = ::time(nullptr) - 100;
    const struct utimbuf times = {back, back};
    --back;
    ::utime(QFile::encodeName(weekFolder).constData(), &times);
}

// The lines grep counted, over all files.
long GrepLines(const std::vector<std::string>& grep) {
    long lines = 0;
    std::istringstream counts(bench::Run(grep, kCLocale, true).out);
    for (std::string line; std::getline(counts, line);)
        lines += std::atol(line.substr(line.rfind(':') + 1).c_str());
    return lines;
}

// The window loaded, with the search over all channels chosen.
void LoadForAllChannels(frmMain& form) {
    form.Form_Load();
    opt(form, 0)->click();
}

// One search, timed from an empty result list (emptying the last one is not its work), after the
// events the window handles between two clicks.
double TimedSearch(frmMain& form, const QString& text) {
    lstSL(form)->Clear();
    QCoreApplication::processEvents();
    txtSL(form)->setText(text);
    const double t = bench::NowMs();
    form.Search().cmdSL_Click();
    return bench::NowMs() - t;
}

// The first search of a guide just started on a week it has not seen (as after a new week): a
// fresh window loaded, a moment for the user to type, then the search, timed as TimedSearch.
double ColdSearch(const QString& dir, const QString& text) {
    frmMain form(dir);
    MakeCold(form.Setup().WeekFolder);
    LoadForAllChannels(form);
    const double typing = bench::NowMs();
    while (bench::NowMs() - typing < 150)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return TimedSearch(form, text);
}

// The folded search (case and width) against the default one, over the channels an all-channel
// search reads, both through SearchFiles: "新闻" folded against itself, "nba" folded against "NBA".
int FoldedRows(frmMain& form, const std::string& size, int reps = 7) {
    const auto listing = WeekListing::Snapshot(form.Setup().WeekFolder);
    QList<SearchJob> jobs;
    const QStringList channels = ReadSettingList(form.Setup().SettingsPath, QStringLiteral("1"));
    for (int k = 0; k < channels.size(); ++k)
        if (const auto name = ChannelEntryName(channels.at(k)))
            if (const qsizetype file = listing->FindIndex(TrimSpaces(*name)); file >= 0)
                jobs.append({file, k, *name});
    const SearchOptions folded{true, true, false};
    int failures = 0;
    for (const auto& [word, plain] : {std::pair{QStringLiteral("新闻"), QStringLiteral("新闻")},
                                      std::pair{QStringLiteral("nba"), QStringLiteral("NBA")}}) {
        std::vector<double> ours, peer;
        qsizetype found = 0, plainFound = 0;
        for (int i = 0; i < reps; ++i) {
            RecordList a, b;
            double t = bench::NowMs();
            SearchFiles(*listing, form.Setup().WeekFolder, word, folded, jobs, a);
            ours.push_back(bench::NowMs() - t);
            t = bench::NowMs();
            SearchFiles(*listing, form.Setup().WeekFolder, plain, jobs, b);
            peer.push_back(bench::NowMs() - t);
            found = a.size();
            plainFound = b.size();
        }
        failures += found < plainFound;
        bench::PairedRow("(j) folded \"" + word.toStdString() + "\", " + size + " / \"" + plain.toStdString() + "\"",
                         ours, peer, 2.0, Thousands(long(found)) + " / " + Thousands(long(plainFound)) + " results");
    }
    return failures;
}

int Search(const QString& dir, int reps) {
    BenchDesktop fake;
    SetDesktop(&fake);
    frmMain form(dir);
    LoadForAllChannels(form);
    const QStringList channels = ReadSettingList(form.Setup().SettingsPath, QStringLiteral("1"));
    const int count = int(channels.size());
    const std::string size = Thousands(count) + " ch.";

    // For a profiler: only the search for BENCH_PROFILE_SEARCH's text ("empty" for the empty one).
    if (qEnvironmentVariableIsSet("BENCH_PROFILE_SEARCH")) {
        const QString text = qEnvironmentVariable("BENCH_PROFILE_SEARCH");
        txtSL(form)->setText(text == QLatin1String("empty") ? QString() : text);
        const bool cold = qEnvironmentVariableIsSet("BENCH_PROFILE_COLD");  // each search a cold one
        for (int i = 0; i < reps; ++i) {
            if (cold)
                MakeCold(form.Setup().WeekFolder);
            form.Search().cmdSL_Click();
        }
        return 0;
    }
    // The same for SearchTvList called for each channel in turn with BENCH_PROFILE_CALLS's text.
    if (qEnvironmentVariableIsSet("BENCH_PROFILE_CALLS")) {
        const QString text = qEnvironmentVariable("BENCH_PROFILE_CALLS");
        qsizetype units = 0;
        for (int i = 0; i < reps; ++i)
            for (int k = 0; k < count; ++k)
                if (const auto name = ChannelEntryName(channels.at(k)))
                    units += form.Search().SearchTvList(*name, k, text).size();
        return units < 0;
    }
    // Warm the page cache and both sides once.
    TimedSearch(form, kQueries[0].text);
    bench::Run(Grep(kQueries[0].text, form.Setup().WeekFolder), kCLocale);

    int failures = 0;
    std::vector<Query> queries = kQueries;
    queries.push_back({"empty search", "", QString()});
    for (const Query& q : queries) {
        const bool empty = q.text.isEmpty();
        const auto grep = Grep(q.text, form.Setup().WeekFolder);
        const auto rg = Rg(q.text, form.Setup().WeekFolder), rg1 = Rg(q.text, form.Setup().WeekFolder, 1);
        const long rssBefore = bench::MaxRssKb();
        std::vector<double> ours, cold, peer, rgAll, rgOne;
        for (int i = 0; i < reps; ++i) {  // alternating, so all meet the same load
            ours.push_back(TimedSearch(form, q.text));
            peer.push_back(bench::Run(grep, kCLocale).ms);
            cold.push_back(ColdSearch(dir, q.text));
            if (HaveRg()) {
                rgAll.push_back(bench::Run(rg).ms);
                rgOne.push_back(bench::Run(rg1).ms);
            }
        }
        const int results = lstSL(form)->ListCount();
        const long grepped = GrepLines(grep);
        // grep also counts the lines our search never searches (date lines, the file's header).
        failures += results > grepped || (grepped > 0 && results == 0);
        const std::string what = empty ? "(b) empty search, " + size : "(a) " + std::string(q.label) + ", " + size;
        const std::string counts = (empty ? std::string() : std::string(q.word) + ": ") + Thousands(results) +
                                   " results; grep counts " + Thousands(grepped) + " lines";
        bench::PairedRow(what + " / grep", ours, peer, empty ? 1.3 : 1.5, counts);
        if (HaveRg()) {
            bench::PairedRow(what + " / rg", ours, rgAll, 1.0, "warm; rg with its default threads");
            bench::PairedRow(what + ", cold / rg", cold, rgAll, 1.0, "cold: a guide's first search on a new week");
            bench::PairedRow(what + " / rg -j1", ours, rgOne, 1.0, "warm; rg on one thread");
        }
        bench::PairedRow(what + ", cold / warm", cold, ours, 1.1, "a guide just started on a week it has not seen");
        // What one more result costs at the peak: the growth of the peak over the word searches.
        if (empty && results > 0)
            bench::Figure("(f) peak memory per result, empty search, " + size,
                          double(bench::MaxRssKb() - rssBefore) * 1024 / results, "bytes");
    }

    // SearchTvList, the per-channel search, called for each channel in turn, against the one
    // search of all channels with every result's text then read from the list (the list decodes
    // a record only when it is asked for; SearchTvList returns them all as text): what each call
    // costs on its own (it must not list the folder).
    {
        const QString& word = kQueries[0].text;
        std::vector<double> ours, peer;
        int results = 0;
        const double started = bench::NowMs();
        for (int i = 0; i < reps; ++i) {
            lstSL(form)->Clear();
            QCoreApplication::processEvents();
            const double t = bench::NowMs();
            int found = 0;
            for (int k = 0; k < count; ++k)
                if (const auto name = ChannelEntryName(channels.at(k)))
                    found += int(form.Search().SearchTvList(*name, k, word).count(QStringLiteral("\r\n")));
            ours.push_back(bench::NowMs() - t);
            const double searched = TimedSearch(form, word);
            const double read = bench::NowMs();
            qsizetype units = 0;
            for (int r = 0; r < lstSL(form)->ListCount(); ++r)
                units += lstSL(form)->List(r).size();
            peer.push_back(searched + bench::NowMs() - read);
            results = units > 0 ? found : -1;
            if (bench::NowMs() - started > 20000)  // a slow build: a few runs tell enough
                break;
        }
        failures += results != lstSL(form)->ListCount();
        bench::PairedRow("(h) SearchTvList per channel, " + size + " / (a)+text", ours, peer, 1.5,
                         "新闻: " + Thousands(results) + " results, " + std::to_string(ours.size()) + " runs");
    }
    failures += FoldedRows(form, size);
    bench::Mem(("(f) guide: start-up and searches, " + size).c_str(), bench::MaxRssKb());
    SetDesktop(nullptr);
    return failures ? 1 : 0;
}

// The floor under any search that reads the week: every file of `folder` opened, read whole and
// closed, as grep reads them (in the folder's order, one buffer), nothing searched. Its time.
double ReadFiles(const QString& folder) {
    const double t = bench::NowMs();
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = dir >= 0 ? ::fdopendir(::dup(dir)) : nullptr;
    static std::vector<char> buffer(1 << 16);
    while (const dirent* e = entries ? ::readdir(entries) : nullptr) {
        const int fd = e->d_name[0] == '.' ? -1 : ::openat(dir, e->d_name, O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            if (size_t(st.st_size) > buffer.size())
                buffer.resize(size_t(st.st_size));
            while (::read(fd, buffer.data(), buffer.size()) > 0) {
            }
        }
        if (fd >= 0)
            ::close(fd);
    }
    if (entries)
        ::closedir(entries);
    if (dir >= 0)
        ::close(dir);
    return bench::NowMs() - t;
}

// How the search grows from one week to a larger one against how grep grows, both sizes side by
// side in one process: each round times ours and grep on the smaller week, then on the larger,
// so the two sizes meet the same load. A round's figure is our growth over grep's; the row gives
// their median (1 or less: our time grows no faster than grep's). Part of grep's time is its
// start, which does not grow with the week, so its note also gives grep's growth with its start
// (the same command on an empty folder, timed in the same rounds) taken off, and the growth of
// merely reading the week's files in this process, the floor under any search that reads them.
int Growth(const QString& smallDir, const QString& largeDir, int reps) {
    BenchDesktop fake;
    SetDesktop(&fake);
    struct Week {
        std::unique_ptr<frmMain> form;
        int channels = 0;
        qint64 bytes = 0;
    };
    Week weeks[2];
    const QString dirs[2] = {smallDir, largeDir};
    for (int w = 0; w < 2; ++w) {
        weeks[w].form = std::make_unique<frmMain>(dirs[w]);
        frmMain& f = *weeks[w].form;
        LoadForAllChannels(f);
        weeks[w].channels = int(ReadSettingList(f.Setup().SettingsPath, QStringLiteral("1")).size());
        for (const QFileInfo& file : QDir(f.Setup().WeekFolder).entryInfoList(QDir::Files))
            weeks[w].bytes += file.size();
    }
    const auto timedSearch = [&weeks](int w, const QString& text) { return TimedSearch(*weeks[w].form, text); };
    QTemporaryDir empty;
    std::vector<Query> queries = kQueries;
    queries.push_back({"empty search", "", QString()});
    for (const Query& q : queries) {
        const std::vector<std::string> grep[2] = {Grep(q.text, weeks[0].form->Setup().WeekFolder),
                                                  Grep(q.text, weeks[1].form->Setup().WeekFolder)};
        for (int w = 0; w < 2; ++w) {  // warm both sides on both weeks
            timedSearch(w, q.text);
            bench::Run(grep[w], kCLocale);
        }
        const auto emptyGrep = Grep(q.text, empty.path());
        std::vector<double> ours[2], cold[2], peer[2], reading[2], starts;
        for (int i = 0; i < reps; ++i) {
            for (int w = 0; w < 2; ++w) {
                ours[w].push_back(timedSearch(w, q.text));
                cold[w].push_back(ColdSearch(dirs[w], q.text));
                peer[w].push_back(bench::Run(grep[w], kCLocale).ms);
                reading[w].push_back(ReadFiles(weeks[w].form->Setup().WeekFolder));
                starts.push_back(bench::Run(emptyGrep, kCLocale).ms);
            }
        }
        const double start = bench::Median(starts);
        const double peerGrowth = bench::Median(peer[1]) / bench::Median(peer[0]);
        const double peerWorkGrowth = (bench::Median(peer[1]) - start) / (bench::Median(peer[0]) - start);
        const double readingGrowth = bench::Median(reading[1]) / bench::Median(reading[0]);
        // Warm and cold, each against grep whole, grep less its start, and reading the files alone.
        for (const auto* side : {ours, cold}) {
            std::vector<double> relative, relativeToReading;
            for (int i = 0; i < reps; ++i) {
                const double growth = side[1][size_t(i)] / side[0][size_t(i)];
                relative.push_back(growth / (peer[1][size_t(i)] / peer[0][size_t(i)]));
                relativeToReading.push_back(growth / (reading[1][size_t(i)] / reading[0][size_t(i)]));
            }
            const double oursGrowth = bench::Median(side[1]) / bench::Median(side[0]);
            const double r = bench::Median(relative);
            const auto [lo, hi] = std::minmax_element(relative.begin(), relative.end());
            char label[160], note[320];
            std::snprintf(label, sizeof label, "(i) growth %s, %s, %s -> %s ch.", q.label,
                          side == ours ? "warm" : "cold", Thousands(weeks[0].channels).c_str(),
                          Thousands(weeks[1].channels).c_str());
            std::snprintf(note, sizeof note,
                          "data x%.2f; vs grep less its start (%.2f ms, x%.2f): %.2f; vs reading the files alone "
                          "(x%.2f): %.2f",
                          double(weeks[1].bytes) / double(weeks[0].bytes), start, peerWorkGrowth,
                          oursGrowth / peerWorkGrowth, readingGrowth, bench::Median(relativeToReading));
            std::printf("ROW|%s|x%.2f|x%.2f|%.3f|%.2f|%s|%s|%.2f..%.2f\n", label, oursGrowth, peerGrowth, r, 1.0,
                        r <= 1.0 ? "ok" : "MISSED", note, *lo, *hi);
        }
        std::fflush(stdout);
    }
    weeks[0].form.reset();
    weeks[1].form.reset();
    SetDesktop(nullptr);
    return 0;
}

// Each size in its own process (its own peak memory), then each size against the next.
int SearchSizes(const char* self, int reps, const std::vector<const char*>& dirs) {
    int rc = 0;
    for (const char* dir : dirs) {
        const auto r = bench::Run({self, "search", dir, std::to_string(reps)}, {}, true);
        rc |= r.status != 0;
        std::fputs(r.out.c_str(), stdout);
    }
    for (size_t i = 1; i < dirs.size(); ++i) {
        const auto r = bench::Run({self, "growth", dirs[i - 1], dirs[i], std::to_string(reps)}, {}, true);
        rc |= r.status != 0;
        std::fputs(r.out.c_str(), stdout);
    }
    std::fflush(stdout);
    return rc;
}

// The save at exit, WriteSet, of the lists that DIR's config.ini gives the window.
int Exit(const QString& dir, int reps) {
    BenchDesktop fake;
    SetDesktop(&fake);
    frmMain form(dir);
    form.Form_Load();
    const int reminders = lstTX(form)->ListCount();
    std::vector<double> times;
    const double started = bench::NowMs();
    for (int i = 0; i < reps; ++i) {
        const double t = bench::NowMs();
        form.WriteSet();
        times.push_back(bench::NowMs() - t);
        if (bench::NowMs() - started > 30000)  // a slow build: a few runs tell enough
            break;
    }
    const bool saved = ReadSetting(QStringLiteral("tx"), QStringLiteral("num"), QString(), form.Setup().SettingsPath) ==
                       QString::number(reminders);
    std::printf("EXIT|%d|%.3f|%zu\n", reminders, bench::Median(times), times.size());
    bench::Figure("(g) exit: WriteSet of " + Thousands(reminders) + " reminders", bench::Median(times), "ms",
                  std::to_string(times.size()) + " runs" + (saved ? "" : "; NOT SAVED"));
    SetDesktop(nullptr);
    return saved ? 0 : 1;
}

// Sees the first paint of the window it watches.
struct PaintWatch : QObject {
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        painted = painted || e->type() == QEvent::Paint;
        return false;
    }
};

double gProcessStart = 0;  // when main() began

// One start-up: from the process's start (its QApplication included) to the window's first paint.
int Startup(const QString& dir) {
    BenchDesktop fake;
    SetDesktop(&fake);
    int rows = 0;
    {
        frmMain form(dir);
        form.Form_Load();
        rows = lstTV(form)->ListCount();
        PaintWatch watch;
        form.installEventFilter(&watch);
        form.show();
        while (!watch.painted && bench::NowMs() - gProcessStart < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();  // the paint itself is done
        std::printf("%.3f %d %ld\n", bench::NowMs() - gProcessStart, rows, bench::MaxRssKb());
        std::fflush(stdout);
        // Leave without saving: the next run starts from the same file.
        std::_Exit(0);
    }
}

// Start-up to the first painted window of each BIG program directory against EMPTY's, paired.
int StartupCompare(const char* self, const char* empty, int reps, const std::vector<const char*>& bigs) {
    for (const char* big : bigs) {
        std::vector<double> bigMs, emptyMs;
        long rss = 0;
        int bigRows = 0;
        auto once = [&](const char* dir, std::vector<double>* into) {
            const auto r = bench::Run({self, "startup", dir}, {}, true);
            double ms = 0;
            int rows = 0;
            long kb = 0;
            if (r.status != 0 || std::sscanf(r.out.c_str(), "%lf %d %ld", &ms, &rows, &kb) != 3)
                return false;
            if (into) {
                into->push_back(ms);
                if (dir == big) {
                    rss = std::max(rss, kb);
                    bigRows = rows;
                }
            }
            return true;
        };
        if (!once(big, nullptr) || !once(empty, nullptr))
            return 1;
        for (int i = 0; i < reps; ++i) {
            once(big, &bigMs);
            once(empty, &emptyMs);
        }
        const int channels = int(
            ReadSettingList(QString::fromLocal8Bit(big) + QStringLiteral("/config.ini"), QStringLiteral("1")).size());
        const std::string size = Thousands(channels) + " ch.";
        bench::PairedRow("(c) start-up to first paint, " + size + " / empty", bigMs, emptyMs, 1.15,
                         "process start to the first paint; first view " + std::to_string(bigRows) + " rows");
        bench::Mem(("(f) guide: start-up, " + size).c_str(), rss);
    }
    return 0;
}

// The real guide (the built program, copied into DIR so that DIR is its program directory) asked
// to end by SIGTERM once it is up: from the signal to the process's end, its save included.
int ExitReal(const char* guide, const QString& dir, int reps) {
    const QString config = dir + QStringLiteral("/config.ini");
    const int reminders = ReadSetting(QStringLiteral("tx"), QStringLiteral("num"), QString(), config).toInt();
    std::vector<double> times;
    bool saved = true;
    for (int i = 0; i <= reps; ++i) {  // the first run warms the cache and is not counted
        const QDateTime before = QFileInfo(config).lastModified();
        // The display the caller gives (bench/run.sh: a private X server), as the guide meets it.
        std::vector<std::string> envStore;
        for (char** e = environ; *e; ++e)
            envStore.push_back(*e);
        std::vector<char*> envp;
        for (auto& e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char* args[] = {const_cast<char*>(guide), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, guide, &fa, nullptr, args, envp.data());
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0)
            return 1;
        // Up: its start-up asked for this week's listings (config.ini rewritten), then a moment more.
        const double started = bench::NowMs();
        while (QFileInfo(config).lastModified() == before && bench::NowMs() - started < 10000)
            ::usleep(20000);
        ::usleep(500000);
        const double t = bench::NowMs();
        ::kill(pid, SIGTERM);
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (bench::NowMs() - t > 20000)
                ::kill(pid, SIGKILL);
            ::usleep(200);
        }
        const double ms = bench::NowMs() - t;
        saved = saved && WIFEXITED(status) &&
                ReadSetting(QStringLiteral("tx"), QStringLiteral("num"), QString(), config).toInt() == reminders;
        if (i > 0)
            times.push_back(ms);
    }
    std::printf("EXITREAL|%d|%.3f|%zu\n", reminders, bench::Median(times), times.size());
    bench::Figure("(g) exit: SIGTERM of the real guide to its end, " + Thousands(reminders) + " reminders",
                  bench::Median(times), "ms", std::to_string(times.size()) + " runs" + (saved ? "" : "; NOT SAVED"));
    return saved ? 0 : 1;
}

// What the grep peer runs with: its LC_ALL entries (exactly one, "C", is right) and its locale.
int PeerEnv() {
    const std::string env = bench::Run({"env"}, kCLocale, true).out;
    std::istringstream lines(env);
    std::string all;
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("LC_ALL=", 0) == 0) {
            ++count;
            all += (all.empty() ? "" : " ") + line;
        }
    const std::string locale = bench::Run({"locale"}, kCLocale, true).out;
    const bool ctype =
        locale.find("LC_CTYPE=\"C\"") != std::string::npos || locale.find("LC_CTYPE=C\n") != std::string::npos;
    const bool ok = count == 1 && all == "LC_ALL=C" && ctype;
    std::printf("NOTE|grep peer's environment: %s (%d LC_ALL entr%s); its locale's LC_CTYPE is %s: %s\n", all.c_str(),
                count, count == 1 ? "y" : "ies", ctype ? "C" : "not C", ok ? "ok" : "WRONG");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    gProcessStart = bench::NowMs();
    if (argc < 2 || std::strcmp(argv[1], "exit-real"))  // the real guide runs on the caller's display
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "C.UTF-8");
    if (argc >= 5 && !std::strcmp(argv[1], "startup-compare"))
        return StartupCompare(argv[0], argv[2], std::atoi(argv[3]), std::vector<const char*>(argv + 4, argv + argc));
    if (argc >= 5 && !std::strcmp(argv[1], "exit-real"))
        return ExitReal(argv[2], QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
    if (argc >= 4 && !std::strcmp(argv[1], "search-sizes"))
        return SearchSizes(argv[0], std::atoi(argv[2]), std::vector<const char*>(argv + 3, argv + argc));
    if (argc >= 2 && !std::strcmp(argv[1], "peer-env"))
        return PeerEnv();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    if (argc >= 5 && !std::strcmp(argv[1], "growth"))
        return Growth(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
    if (argc >= 4 && !std::strcmp(argv[1], "search"))
        return Search(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    if (argc >= 4 && !std::strcmp(argv[1], "exit"))
        return Exit(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    if (argc >= 3 && !std::strcmp(argv[1], "startup"))
        return Startup(QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr,
                 "usage: bench_guide search DIR REPS | search-sizes REPS DIR... | growth SMALL LARGE REPS | "
                 "exit DIR REPS | "
                 "startup DIR | startup-compare EMPTY REPS BIG... | exit-real GUIDE DIR REPS | peer-env\n");
    return 2;
}
