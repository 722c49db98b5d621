// Writes a large, realistic week for the benchmarks, always the same for the same arguments:
//   <out>/big/config.ini            1,000 channels in 20 groups, 200 favourites, 1,000 reminders
//   <out>/big/kvet/<week>/*.txt     one listing per channel, seven day sections of ~40 programmes
//   <out>/empty/config.ini          no channels at all (the start-up baseline)
//   <out>/week.zip                  the week's listings as the weekly archive
//   <out>/download.zip              a 20 MB archive for the download comparison
// Usage: bench_gen <out> [yyyy-M-d of the Monday, default 2008-1-14]

#include "cp936.h"
#include "week.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <zip.h>

#include <cstdio>
#include <random>

namespace {

constexpr int kGroups = 20;
constexpr int kChannels = 1000;
constexpr int kFavourites = 200;
constexpr int kReminders = 1000;
constexpr qint64 kDownloadBytes = 20 * 1024 * 1024;

const QStringList kDayNames = {QStringLiteral("星期一"), QStringLiteral("星期二"), QStringLiteral("星期三"),
                               QStringLiteral("星期四"), QStringLiteral("星期五"), QStringLiteral("星期六"),
                               QStringLiteral("星期日")};
const QStringList kPlaces = {
    QStringLiteral("北京"), QStringLiteral("上海"), QStringLiteral("天津"), QStringLiteral("重庆"),
    QStringLiteral("湖南"), QStringLiteral("浙江"), QStringLiteral("江苏"), QStringLiteral("广东"),
    QStringLiteral("山东"), QStringLiteral("四川"), QStringLiteral("湖北"), QStringLiteral("河南"),
    QStringLiteral("黑龙江"), QStringLiteral("内蒙古"), QStringLiteral("云南"), QStringLiteral("贵州"),
    QStringLiteral("福建"), QStringLiteral("安徽"), QStringLiteral("陕西"), QStringLiteral("辽宁")};
const QStringList kKinds = {QStringLiteral("卫视"), QStringLiteral("新闻"), QStringLiteral("体育"),
                            QStringLiteral("影视"), QStringLiteral("少儿"), QStringLiteral("公共"),
                            QStringLiteral("都市"), QStringLiteral("经济"), QStringLiteral("科教"),
                            QStringLiteral("生活")};
// Title parts; "新闻" (the benchmark's search word) is in a realistic share of them.
const QStringList kPrefixes = {QStringLiteral("电视剧："), QStringLiteral("电影："), QStringLiteral("纪录片："),
                               QStringLiteral("动画片："), QStringLiteral("综艺："), QString(), QString(),
                               QString(), QString(), QString()};
const QStringList kTitles = {
    QStringLiteral("朝闻天下"), QStringLiteral("新闻30分"), QStringLiteral("今日说法"), QStringLiteral("焦点访谈"),
    QStringLiteral("新闻联播"), QStringLiteral("天气预报"), QStringLiteral("山河岁月"), QStringLiteral("动画城"),
    QStringLiteral("体育世界"), QStringLiteral("足球之夜"), QStringLiteral("大河之旁"), QStringLiteral("综艺大观"),
    QStringLiteral("晚间报道"), QStringLiteral("经济半小时"), QStringLiteral("百家讲坛"), QStringLiteral("戏曲天地"),
    QStringLiteral("音乐之声"), QStringLiteral("健康之路"), QStringLiteral("走近科学"), QStringLiteral("远方的家"),
    QStringLiteral("午夜剧场"), QStringLiteral("法治在线"), QStringLiteral("探索发现"), QStringLiteral("人与自然"),
    QStringLiteral("正大综艺"), QStringLiteral("开心辞典"), QStringLiteral("同一首歌"), QStringLiteral("艺术人生"),
    QStringLiteral("中华医药"), QStringLiteral("今日关注"), QStringLiteral("东方时空"), QStringLiteral("午间新闻")};
const QStringList kSuffixes = {QStringLiteral("（重播）"), QStringLiteral("（直播）"), QStringLiteral("精选"),
                               QStringLiteral("特别节目"), QStringLiteral("第%1集"), QStringLiteral("(%1)"),
                               QString(), QString(), QString(), QString(), QString(), QString()};

// Every name ends in its own three digits, so no channel's name is contained in another's file.
QString ChannelName(int k) {
    return kPlaces[k % kPlaces.size()] + kKinds[(k / kPlaces.size()) % kKinds.size()] +
           QStringLiteral("%1").arg(k, 3, 10, QLatin1Char('0'));
}

template <class T>
const T& Pick(std::mt19937& rnd, const QList<T>& list) {
    return list[std::uniform_int_distribution<qsizetype>(0, list.size() - 1)(rnd)];
}

QString Listing(int k, QDate monday) {
    std::mt19937 rnd(1000 + k);
    QStringList lines;
    lines << QStringLiteral("%1 节目表").arg(ChannelName(k)) << QString();
    for (int day = 0; day < 7; ++day) {
        lines << DateText(monday.addDays(day)) + u' ' + kDayNames[day];
        int minute = 5 * 60 + std::uniform_int_distribution<int>(0, 30)(rnd);
        for (int n = 0; n < 40 && minute < 24 * 60; ++n) {
            QString title = Pick(rnd, kPrefixes) + Pick(rnd, kTitles);
            QString suffix = Pick(rnd, kSuffixes);
            if (suffix.contains(u'%'))
                suffix = suffix.arg(std::uniform_int_distribution<int>(1, 40)(rnd));
            lines << QStringLiteral("%1:%2 %3%4")
                         .arg(minute / 60, 2, 10, QLatin1Char('0'))
                         .arg(minute % 60, 2, 10, QLatin1Char('0'))
                         .arg(title, suffix);
            minute += std::uniform_int_distribution<int>(1, 4)(rnd) * 5 + 10;
        }
        lines << QString();
    }
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString Config(QDate monday) {
    std::mt19937 rnd(7);
    QStringList lines;
    lines << QStringLiteral("[0]") << QStringLiteral("num=%1").arg(kGroups);
    for (int g = 0; g < kGroups; ++g)
        lines << QStringLiteral("%1=%2频道").arg(g).arg(kPlaces[g]);
    lines << QStringLiteral("[1]") << QStringLiteral("num=%1").arg(kChannels);
    for (int k = 0; k < kChannels; ++k)
        lines << QStringLiteral("%1=%2,%3").arg(k).arg(k % kGroups).arg(ChannelName(k));
    lines << QStringLiteral("[sc]") << QStringLiteral("num=%1").arg(kFavourites);
    for (int i = 0; i < kFavourites; ++i) {
        const int k = (i * 37) % kChannels;
        lines << QStringLiteral("%1=%2%3,%4").arg(i).arg(ChannelName(k), QString(39, u' ')).arg(k);
    }
    lines << QStringLiteral("[tx]") << QStringLiteral("num=%1").arg(kReminders);
    for (int i = 0; i < kReminders; ++i) {
        const int k = std::uniform_int_distribution<int>(0, kChannels - 1)(rnd);
        const int minute = std::uniform_int_distribution<int>(6 * 60, 23 * 60)(rnd);
        lines << QStringLiteral("%1=%2,%3:%4 %5,%6,%7")
                     .arg(i)
                     .arg(DateText(monday.addDays(i % 7)))
                     .arg(minute / 60, 2, 10, QLatin1Char('0'))
                     .arg(minute % 60, 2, 10, QLatin1Char('0'))
                     .arg(Pick(rnd, kTitles), ChannelName(k))
                     .arg(k);
    }
    lines << QStringLiteral("[system]") << QStringLiteral("sc=0") << QStringLiteral("downloading=0");
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Adds `bytes` as entry `name` (GBK, no UTF-8 flag), deflated or stored.
bool AddEntry(zip_t* za, const QByteArray& name, const QByteArray& bytes, bool deflate) {
    void* copy = malloc(bytes.size() ? bytes.size() : 1);
    memcpy(copy, bytes.constData(), bytes.size());
    zip_source_t* src = zip_source_buffer(za, copy, bytes.size(), 1);
    if (!src)
        return false;
    const zip_int64_t index = zip_file_add(za, name.constData(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(src);
        return false;
    }
    zip_set_file_compression(za, index, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    zip_file_set_mtime(za, index, 1200000000, 0);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_gen OUT [MONDAY yyyy-M-d]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString weekStart = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("2008-1-14");
    const QDate monday = QDate::fromString(weekStart, QStringLiteral("yyyy-M-d"));
    if (!monday.isValid() || monday.dayOfWeek() != 1) {
        std::fprintf(stderr, "bench_gen: %s is not a Monday\n", argv[2]);
        return 2;
    }
    QDir(out).removeRecursively();
    const QString week = out + QStringLiteral("/big/kvet/") + weekStart;
    bool ok = WriteFile(out + QStringLiteral("/big/config.ini"), cp936::Encode(Config(monday)));
    ok = ok && WriteFile(out + QStringLiteral("/empty/config.ini"), QByteArray());
    ok = ok && QDir().mkpath(out + QStringLiteral("/empty/kvet/") + weekStart);

    int error = 0;
    zip_t* week_zip = zip_open(QFile::encodeName(out + QStringLiteral("/week.zip")).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    zip_t* big_zip = zip_open(QFile::encodeName(out + QStringLiteral("/download.zip")).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!week_zip || !big_zip) {
        std::fprintf(stderr, "bench_gen: cannot create archives\n");
        return 1;
    }
    qint64 stored = 0;
    for (int k = 0; k < kChannels; ++k) {
        const QString name = ChannelName(k) + QStringLiteral(".txt");
        const QByteArray bytes = cp936::Encode(Listing(k, monday));
        ok = ok && WriteFile(week + u'/' + name, bytes);
        // The weekly archive keeps a folder part in every name, as a packer run from above would.
        ok = ok && AddEntry(week_zip, cp936::Encode(weekStart + u'/' + name), bytes, true);
        ok = ok && AddEntry(big_zip, cp936::Encode(name), bytes, false);
        stored += bytes.size();
    }
    // Fill the download archive up to its size with incompressible data.
    std::mt19937_64 rnd(42);
    QByteArray filler(qMax<qint64>(0, kDownloadBytes - stored - 200 * 1024), Qt::Uninitialized);
    for (qsizetype i = 0; i + 8 <= filler.size(); i += 8) {
        const quint64 v = rnd();
        memcpy(filler.data() + i, &v, 8);
    }
    ok = ok && AddEntry(big_zip, QByteArrayLiteral("filler.bin"), filler, false);
    if (zip_close(week_zip) != 0 || zip_close(big_zip) != 0)
        ok = false;
    if (!ok) {
        std::fprintf(stderr, "bench_gen: writing %s failed\n", argv[1]);
        return 1;
    }
    std::printf("%s\n", qPrintable(week));
    return 0;
}
