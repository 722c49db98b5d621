// The XMLTV benchmark: weekpack converting a 1,000-channel week into a week folder, side by side
// in one run with Python's xml.etree iterparse merely counting the programmes and with XMLTV's own
// tv_cat copying the guide; the gzip form against the plain one; the converter's peak memory.
//   bench_xmltv WEEKPACK GUIDE_DIR REPS

#include "bench_util.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_xmltv WEEKPACK GUIDE_DIR REPS\n");
        return 2;
    }
    const std::string weekpack = argv[1], dir = argv[2];
    const int reps = std::max(1, std::atoi(argv[3]));
    const std::string plain = dir + "/guide.xml", gz = plain + ".gz", into = dir + "/programdir";
    // Both sides in the same locale; the guide's own zone, so that every programme is in the week.
    const std::vector<std::string> env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    const std::string count =
        "import sys, xml.etree.ElementTree as ET\n"
        "n = 0\n"
        "for _, el in ET.iterparse(sys.argv[1]):\n"
        "    if el.tag == 'programme':\n"
        "        n += 1\n"
        "        el.clear()\n"
        "print(n)\n";
    bench::Run({"rm", "-rf", into});
    bench::Run({"mkdir", "-p", into});

    std::vector<double> ours, oursGz, python;
    long rss = 0, rssGz = 0;
    std::string counted;
    for (int i = 0; i < reps; ++i) {
        const bench::RunResult a = bench::Run({weekpack, plain, "--into", into, "--tz", "Asia/Shanghai"}, env);
        const bench::RunResult b = bench::Run({weekpack, gz, "--into", into, "--tz", "Asia/Shanghai"}, env);
        const bench::RunResult p = bench::Run({"python3", "-c", count, plain}, env, true);
        if (a.status != 0 || b.status != 0 || p.status != 0) {
            std::fprintf(stderr, "a run failed: weekpack %d, weekpack .gz %d, python %d\n", a.status, b.status,
                         p.status);
            return 1;
        }
        ours.push_back(a.ms);
        oursGz.push_back(b.ms);
        python.push_back(p.ms);
        rss = std::max(rss, a.maxRssKb);
        rssGz = std::max(rssGz, b.maxRssKb);
        counted = p.out;
    }
    // tv_cat takes about a minute: once is enough for the slow peer.
    const bench::RunResult t = bench::Run({"tv_cat", plain}, env);
    while (!counted.empty() && (counted.back() == '\n'))
        counted.pop_back();
    const std::string note = "python counted " + counted + " programmes";
    bench::Row("XMLTV week into week folder vs iterparse count", bench::Median(ours), bench::Median(python), 0.5,
               note.c_str());
    bench::Row("XMLTV week into week folder vs tv_cat", bench::Median(ours), t.status == 0 ? t.ms : 0, 1.0,
               t.status == 0 ? "one tv_cat run" : "tv_cat failed");
    bench::Row("XMLTV .gz vs plain, into week folder", bench::Median(oursGz), bench::Median(ours), 1.3);
    bench::Mem("weekpack --into, plain XMLTV week", rss, "target < 100 MB");
    bench::Mem("weekpack --into, gzip XMLTV week", rssGz, "target < 100 MB");
    return 0;
}
