// The guide against its peers, offscreen, on the generated week (bench_gen):
//   bench_guide search DIR REPS           cmdSL_Click for a word and for "" vs grep -F -r -c
//   bench_guide startup DIR               one start-up (a child run): prints its time
//   bench_guide startup-compare BIG EMPTY REPS
// The clock is fixed inside the generated week, so the week folder is found and no update starts.

#include "bench_util.h"

#include "cp936.h"
#include "desktop.h"
#include "frmMain.h"
#include "listbox.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QDir>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

class BenchDesktop : public Desktop {
public:
    QDateTime Now() override { return QDateTime(QDate(2008, 1, 15), QTime(20, 0, 5)); }
    int TrackMenu(QMenu&, const QPoint&) override { return 0; }
    bool AskYesNo(QWidget*, const QString&) override { return false; }
    bool AskOkCancel(QWidget*, const QString&) override { return false; }
    void Beep() override {}
    qint64 StartProgram(const QString&) override { return 0; }
    void EndProgram(qint64) override {}
    QWidget* CreateWebView(QWidget*, const QUrl&) override { return nullptr; }
    void PrepareWebViewHost(QWidget*) override {}
};

const QString kWord = QStringLiteral("新闻");

int Search(const QString& dir, int reps) {
    BenchDesktop fake;
    SetDesktop(&fake);
    frmMain form(dir);
    form.Form_Load();
    form.opt[0]->setChecked(true);
    form.opt_Click(0);

    const std::string gbk = cp936::Encode(kWord).toStdString();
    const std::string week = form.WeekFolder.toStdString();
    const std::vector<std::string> grep = {"grep", "-F", "-r", "-c", gbk, week};
    const std::vector<std::string> cLocale = {"LC_ALL=C"};

    // For a profiler: only the word search (or, with BENCH_PROFILE_SEARCH=empty, the empty one).
    if (qEnvironmentVariableIsSet("BENCH_PROFILE_SEARCH")) {
        form.txtSL->setText(qgetenv("BENCH_PROFILE_SEARCH") == "empty" ? QString() : kWord);
        for (int i = 0; i < reps; ++i)
            form.cmdSL_Click();
        return 0;
    }
    // Warm the page cache and both code paths once.
    form.txtSL->setText(kWord);
    form.cmdSL_Click();
    bench::Run(grep, cLocale);

    // The word searches alternate with grep; the empty searches come after them, so that the
    // word search never runs in a heap just churned by 281,000 freed results.
    std::vector<double> ours, peer, empty;
    int wordResults = 0, allResults = 0;
    for (int i = 0; i < reps; ++i) {
        // Each search is timed from an empty result list: emptying the last one is not its work.
        form.lstSL->Clear();
        QCoreApplication::processEvents();  // what the window does between two clicks
        form.txtSL->setText(kWord);
        const double t = bench::NowMs();
        form.cmdSL_Click();
        ours.push_back(bench::NowMs() - t);
        wordResults = form.lstSL->ListCount();
        peer.push_back(bench::Run(grep, cLocale).ms);
    }
    for (int i = 0; i < reps; ++i) {
        form.lstSL->Clear();
        QCoreApplication::processEvents();
        form.txtSL->setText(QString());
        const double t = bench::NowMs();
        form.cmdSL_Click();
        empty.push_back(bench::NowMs() - t);
        allResults = form.lstSL->ListCount();
    }
    // grep's count, as a check that both looked at the same lines.
    long grepLines = 0;
    std::istringstream counts(bench::Run(grep, cLocale, true).out);
    for (std::string line; std::getline(counts, line);)
        grepLines += std::atol(line.substr(line.rfind(':') + 1).c_str());

    const double a = bench::Median(ours), g = bench::Median(peer), b = bench::Median(empty);
    char note[160];
    std::snprintf(note, sizeof note, "%d results; grep counts %ld lines", wordResults, grepLines);
    bench::Row("(a) search a 2-char word / grep -F -r -c", a, g, 2.0, note);
    std::snprintf(note, sizeof note, "%d results", allResults);
    bench::Row("(b) empty search / (a)", b, a, 3.0, note);
    bench::Mem("(f) guide: large week, start-up and searches", bench::MaxRssKb());
    SetDesktop(nullptr);
    return wordResults > 0 ? 0 : 1;
}

int Startup(const QString& dir) {
    BenchDesktop fake;
    SetDesktop(&fake);
    const double t = bench::NowMs();
    int rows = 0;
    {
        frmMain form(dir);
        form.Form_Load();
        rows = form.lstTV->ListCount();
        std::printf("%.3f %d %ld\n", bench::NowMs() - t, rows, bench::MaxRssKb());
        std::fflush(stdout);
        // Leave without saving: the next run starts from the same file.
        std::_Exit(0);
    }
}

int StartupCompare(const char* self, const char* big, const char* empty, int reps) {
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
    char note[120];
    std::snprintf(note, sizeof note, "first view %d rows", bigRows);
    bench::Row("(c) start-up, large config.ini / empty", bench::Median(bigMs), bench::Median(emptyMs), 1.5, note);
    bench::Mem("(f) guide: start-up with the large config.ini", rss);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "C.UTF-8");
    if (argc >= 5 && !std::strcmp(argv[1], "startup-compare"))
        return StartupCompare(argv[0], argv[2], argv[3], std::atoi(argv[4]));
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    if (argc >= 4 && !std::strcmp(argv[1], "search"))
        return Search(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    if (argc >= 3 && !std::strcmp(argv[1], "startup"))
        return Startup(QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: bench_guide search DIR REPS | startup DIR | startup-compare BIG EMPTY REPS\n");
    return 2;
}
