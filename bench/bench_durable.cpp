// What durability costs: a config.ini rewrite (1,000 reminders) synced and renamed as the
// programs do it, against the same bytes renamed without any sync, and a week swap of 100
// channel files with its syncs. Prints FIG| lines for bench/run.sh.
//   bench_durable FOLDER REPS

#include "bench_util.h"
#include "common/settings.h"
#include "listings/weekswap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

QList<SettingWrite> Reminders(int generation) {
    QList<SettingWrite> writes{{QStringLiteral("tx"), QStringLiteral("num"), QStringLiteral("1000")}};
    for (int i = 0; i < 1000; ++i)
        writes.append({QStringLiteral("tx"), QString::number(i),
                       QStringLiteral("08/01/15,19:%1 第%2代晚间新闻,cctv-%3,%3")
                           .arg(i % 60, 2, 10, QLatin1Char('0'))
                           .arg(generation)
                           .arg(i % 16)});
    return writes;
}

// The same rewrite's bytes put in place the way a careless writer would: no sync at all.
void UnsyncedReplace(const QString& path, const QByteArray& bytes) {
    QFile out(path + QStringLiteral(".plain"));
    if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size()) {
        out.close();
        ::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(path).constData());
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_durable FOLDER REPS\n");
        return 2;
    }
    const QString folder = QFile::decodeName(argv[1]);
    const int reps = std::max(1, std::atoi(argv[2]));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + QStringLiteral("/kvet"));
    const QString config = folder + QStringLiteral("/config.ini");

    std::vector<double> durable, plain, swap;
    for (int r = 0; r < reps; ++r) {
        double t = bench::NowMs();
        if (!WriteSettings(config, Reminders(r + 1)))
            return 1;
        durable.push_back(bench::NowMs() - t);

        QFile f(config);
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray bytes = f.readAll() + "; x\r\n";
        t = bench::NowMs();
        UnsyncedReplace(config, bytes);
        plain.push_back(bench::NowMs() - t);

        listings::WeekSwap week(folder + QStringLiteral("/kvet/2008-1-14"));
        for (int c = 0; c < 100; ++c) {
            QFile channel(week.StagingPath() + QStringLiteral("/c%1.txt").arg(c));
            if (!channel.open(QIODevice::WriteOnly))
                return 1;
            channel.write(QByteArray(20000, 'x'));
        }
        t = bench::NowMs();
        if (!week.SwapIn())
            return 1;
        swap.push_back(bench::NowMs() - t);
    }
    std::printf("FIG|(h) WriteSettings, 1,000 reminders: parse, rewrite, syncs|%.2f|ms|median of %d\n",
                bench::Median(durable), reps);
    std::printf("FIG|(h) the same bytes written and renamed, no sync|%.2f|ms|what the syncs add\n",
                bench::Median(plain));
    std::printf("FIG|(h) week swap, 100 files of 20 kB, synced|%.2f|ms|files, staging and data folder\n",
                bench::Median(swap));
    QDir(folder).removeRecursively();
    return 0;
}
