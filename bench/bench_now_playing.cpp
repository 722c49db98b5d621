// 正在播出 on the generated weeks (bench_gen), offscreen:
//   bench_now_playing REPS DIR...   for each program directory: the view built for every channel of
//                                   the tree against one search of all channels (新闻), the same
//                                   window; a tick a minute on, and a tick across the hour (most
//                                   channels roll over); then how the build grows from each
//                                   directory to the next against how the search grows.
// The clock is fixed inside the generated week.

#include "bench_desktop.h"
#include "bench_util.h"

#include "data/channels.h"
#include "data/now_playing.h"
#include "window/desktop.h"
#include "window/frmMain.h"
#include "window/guide_setup.h"
#include "window/guide_style.h"
#include "window/search_pane.h"
#include "window/listbox.h"
#include "window/now_playing_view.h"
#include "common/week.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const QDateTime kNow(QDate(2008, 1, 15), QTime(19, 58, 5));

using bench::Thousands;

double TimedSearch(frmMain& form) {
    form.findChild<ListBox*>(QStringLiteral("lstSL"))->Clear();
    QCoreApplication::processEvents();
    form.findChild<QLineEdit*>(QStringLiteral("txtSL"))->setText(QStringLiteral("新闻"));
    const double t = bench::NowMs();
    form.Search().cmdSL_Click();
    return bench::NowMs() - t;
}

struct Sizes {
    int channels = 0;
    double build = 0;
    double search = 0;
};

Sizes Measure(const QString& dir, int reps) {
    frmMain form(dir);
    form.Form_Load();
    form.findChild<QPushButton*>(QStringLiteral("opt(0)"))->click();
    const GuideSetup& setup = form.Setup();
    const QList<NowPlayingChannel> channels =
        TreeChannels(ChannelTreeNodes(ReadSettingList(setup.SettingsPath, QStringLiteral("0")),
                                      ReadSettingList(setup.SettingsPath, QStringLiteral("1"))));
    const QDate monday = WeekStartDate(setup.WeekStart);
    const std::string size = Thousands(channels.size()) + " ch.";

    NowPlayingView view;
    view.resize(900, 700);
    view.show();
    QCoreApplication::processEvents();
    // Warm the page cache and both sides once.
    view.SetChannels(setup.WeekFolder, monday, channels, kNow);
    TimedSearch(form);

    std::vector<double> build, search;
    for (int i = 0; i < reps; ++i) {  // alternating, so both meet the same load
        const double t = bench::NowMs();
        view.SetChannels(setup.WeekFolder, monday, channels, kNow);
        QCoreApplication::processEvents();  // the rows on screen drawn
        build.push_back(bench::NowMs() - t);
        search.push_back(TimedSearch(form));
    }
    int onAir = 0;
    for (int i = 0; i < view.Data().Count(); ++i)
        onAir += view.Data().OnAir(i) != nullptr;
    bench::PairedRow("(j) now/next build, " + size + " / one search", build, search, 1.5,
                     Thousands(onAir) + " channels on air; the search finds " +
                         Thousands(form.findChild<ListBox*>(QStringLiteral("lstSL"))->ListCount()) + " results");

    // A tick a minute on (few programmes end), and one across the hour (most do): the tick itself
    // (the data and the view's notices), and apart from it the repaint of the rows on screen.
    struct Timed {
        std::vector<double> tick, paint;
        int changed = 0;
    };
    const auto timedTick = [&](const QDateTime& at, Timed& timed) {
        double t = bench::NowMs();
        view.Tick(at);
        timed.tick.push_back(bench::NowMs() - t);
        // Drawn at once rather than at the platform's next paint time, so that only the drawing counts.
        t = bench::NowMs();
        view.Table()->viewport()->repaint();
        timed.paint.push_back(bench::NowMs() - t);
        QCoreApplication::processEvents();
        timed.changed = int(view.LastChangedRows().size());
    };
    Timed minute, hour;
    for (int i = 0; i < reps; ++i) {
        view.SetChannels(setup.WeekFolder, monday, channels, kNow);
        QCoreApplication::processEvents();
        timedTick(kNow.addSecs(60), minute);
        timedTick(kNow.addSecs(180), hour);
    }
    for (const auto& [label, timed] : {std::pair<const char*, const Timed&>{"+1 min", minute},
                                       std::pair<const char*, const Timed&>{"over the hour", hour}}) {
        bench::Figure(std::string("(j) now/next tick, ") + label + ", " + size, bench::Median(timed.tick), "ms",
                      Thousands(timed.changed) + " rows changed; target a few ms");
        bench::Figure(std::string("(j) now/next repaint, ") + label + ", " + size, bench::Median(timed.paint), "ms",
                      "the rows on screen");
    }
    return {int(channels.size()), bench::Median(build), bench::Median(search)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_now_playing REPS DIR...\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(DefaultGuideFont());  // the guide's, which finds Chinese faces first
    bench::BenchDesktop fake(kNow);
    SetDesktop(&fake);
    const int reps = std::max(1, std::atoi(argv[1]));
    std::vector<Sizes> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(Measure(QString::fromLocal8Bit(argv[i]), reps));
    for (size_t i = 1; i < sizes.size(); ++i) {
        const Sizes& a = sizes[i - 1];
        const Sizes& b = sizes[i];
        if (a.build <= 0 || a.search <= 0)
            continue;
        const double ours = b.build / a.build, peer = b.search / a.search;
        char label[160];
        std::snprintf(label, sizeof label, "(j) now/next build growth, %s -> %s ch.", Thousands(a.channels).c_str(),
                      Thousands(b.channels).c_str());
        char note[160];
        std::snprintf(note, sizeof note, "build x%.2f, search x%.2f; ratio = build's growth / search's", ours, peer);
        bench::Figure(label, peer > 0 ? ours / peer : 0, "", note);
    }
    SetDesktop(nullptr);
    return 0;
}
