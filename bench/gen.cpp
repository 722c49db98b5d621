// Writes a large week for the benchmarks, always the same for the same arguments (fixed seeds):
//   bench_gen OUT [MONDAY]
//     OUT/big/config.ini            1,000 channels in 20 groups, 200 favourites, 1,000 reminders
//     OUT/big/kvet/<week>/          one listing per channel (a few channels have none)
//     OUT/empty/config.ini          no channels at all (the start-up baseline)
//     OUT/week.zip                  the week's listings as the weekly archive
//     OUT/download.zip              a 20 MB archive for the download comparison
//   bench_gen --programdir DIR --channels N [--reminders R] [MONDAY]
//     DIR/config.ini and DIR/kvet/<week>/ alone, for N channels and R reminders (default 1,000)
// MONDAY is yyyy-M-d, default 2008-1-14.
//
// The data is meant to be unkind to the guide: channel names that are contained in many file
// names ("1" in 10.txt … 19.txt, "卫视" in a third of them, names that are prefixes of others),
// file names whose order has nothing to do with the channel order, programme titles of 2 to 40
// characters drawn from a broad set of characters, a quarter of the files with LF line ends only,
// a few channels without a file. Every channel that has a file finds exactly its own file under
// the lookup rule, so the search and grep read the same files.

#include "common/cp936.h"
#include "common/week.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

constexpr int kGroups = 20;
constexpr int kFavourites = 200;
constexpr qint64 kDownloadBytes = 20 * 1024 * 1024;

const QStringList kDayNames = {QStringLiteral("星期一"), QStringLiteral("星期二"), QStringLiteral("星期三"),
                               QStringLiteral("星期四"), QStringLiteral("星期五"), QStringLiteral("星期六"),
                               QStringLiteral("星期日")};
const QStringList kProvinces = {
    QStringLiteral("北京"),   QStringLiteral("上海"), QStringLiteral("天津"),   QStringLiteral("重庆"),
    QStringLiteral("河北"),   QStringLiteral("山西"), QStringLiteral("辽宁"),   QStringLiteral("吉林"),
    QStringLiteral("黑龙江"), QStringLiteral("江苏"), QStringLiteral("浙江"),   QStringLiteral("安徽"),
    QStringLiteral("福建"),   QStringLiteral("江西"), QStringLiteral("山东"),   QStringLiteral("河南"),
    QStringLiteral("湖北"),   QStringLiteral("湖南"), QStringLiteral("广东"),   QStringLiteral("海南"),
    QStringLiteral("四川"),   QStringLiteral("贵州"), QStringLiteral("云南"),   QStringLiteral("陕西"),
    QStringLiteral("甘肃"),   QStringLiteral("青海"), QStringLiteral("内蒙古"), QStringLiteral("广西"),
    QStringLiteral("西藏"),   QStringLiteral("宁夏"), QStringLiteral("新疆"),   QStringLiteral("香港"),
    QStringLiteral("澳门"),   QStringLiteral("延边")};
// Characters of made-up city names: two of them, sometimes with 市.
const QString kCityChars = QStringLiteral(
    "阳安州江山宁城平东南西北海昌德兴华源泉林沙口门岛台原丰长春通化"
    "吉武汉襄荆宜昆明贵遵义桂柳梧玉田曲靖大理丽");
// "卫视" weighs three times any other kind: it is then in about a third of the names.
const QStringList kKinds = {
    QStringLiteral("卫视"), QStringLiteral("卫视"),     QStringLiteral("卫视"), QStringLiteral("卫视高清"),
    QStringLiteral("新闻"), QStringLiteral("新闻综合"), QStringLiteral("体育"), QStringLiteral("影视"),
    QStringLiteral("少儿"), QStringLiteral("公共"),     QStringLiteral("都市"), QStringLiteral("经济"),
    QStringLiteral("科教"), QStringLiteral("生活"),     QStringLiteral("综合"), QStringLiteral("文艺"),
    QStringLiteral(""),     QStringLiteral("国际"),     QStringLiteral("电影"), QStringLiteral("戏曲")};
// Channels of the cctv- kind: their lookup texts 1 and 10 … 19 are in one another's file names.
const QStringList kCctv = {QStringLiteral("cctv-1"),  QStringLiteral("cctv-10"), QStringLiteral("cctv-11"),
                           QStringLiteral("cctv-12"), QStringLiteral("cctv-13"), QStringLiteral("cctv-14"),
                           QStringLiteral("cctv-15"), QStringLiteral("cctv-16"), QStringLiteral("cctv-17"),
                           QStringLiteral("cctv-18"), QStringLiteral("cctv-19"), QStringLiteral("cctv-5+")};
// Words of titles. 新闻 and 足球 are the benchmark's two-character words, 剧 its one-character
// word; 琥珀, its absent word, appears in none of these and in no filler character.
const QStringList kWords = {
    QStringLiteral("新闻"),     QStringLiteral("新闻联播"), QStringLiteral("足球"),   QStringLiteral("电视剧"),
    QStringLiteral("电影"),     QStringLiteral("纪录片"),   QStringLiteral("动画片"), QStringLiteral("综艺"),
    QStringLiteral("天气预报"), QStringLiteral("焦点访谈"), QStringLiteral("体育"),   QStringLiteral("篮球"),
    QStringLiteral("经济"),     QStringLiteral("法治"),     QStringLiteral("健康"),   QStringLiteral("音乐"),
    QStringLiteral("戏曲"),     QStringLiteral("少儿"),     QStringLiteral("探索"),   QStringLiteral("发现"),
    QStringLiteral("剧场"),     QStringLiteral("直播"),     QStringLiteral("重播"),   QStringLiteral("精选"),
    QStringLiteral("特别节目"), QStringLiteral("晚间"),     QStringLiteral("午间"),   QStringLiteral("早间"),
    QStringLiteral("NBA"),      QStringLiteral("CBA"),      QStringLiteral("F1"),     QStringLiteral("MTV")};
// Filler characters for the rest of a title (no 剧, 琥, 珀, 新, 闻, 足, 球).
const QString kFiller = QStringLiteral(
    "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种"
    "面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去"
    "把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但"
    "质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式"
    "活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回"
    "则任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己"
    "美再采转更单风切打白教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空"
    "元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非验连断深难近矿千周"
    "委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写存候毛亲快效斯院查"
    "江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严龙飞（）：·、，—ABCDE"
    "0123456789 ");

template <class T>
const T& Pick(std::mt19937& rnd, const QList<T>& list) {
    return list[std::uniform_int_distribution<qsizetype>(0, list.size() - 1)(rnd)];
}
QChar PickChar(std::mt19937& rnd, const QString& chars) {
    return chars[std::uniform_int_distribution<qsizetype>(0, chars.size() - 1)(rnd)];
}
int Uniform(std::mt19937& rnd, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rnd);
}

QString LookupOf(const QString& name) {
    return name.startsWith(QLatin1String("cctv-")) && name.size() >= 6 && name[5].unicode() >= 47 &&
                   name[5].unicode() <= 58
               ? name.mid(5)
               : name;
}

struct Channel {
    QString name;
    QString file;  // empty: the channel has no listing file
};

// The channels in their settings order, each with its own file (or none). A candidate is taken
// only when the lookup rule (first file name in code-unit order that holds the lookup text)
// still gives every channel taken so far, and the candidate, its own file.
QList<Channel> MakeChannels(int count) {
    std::mt19937 rnd(20080114);
    QList<Channel> taken;
    QSet<QString> names;
    const auto ruleHolds = [&taken](const Channel& c) {
        const QString lookup = LookupOf(c.name);
        for (const Channel& t : taken) {
            if (t.file.isEmpty())
                continue;
            if (t.file.contains(lookup) && (c.file.isEmpty() || t.file < c.file))
                return false;  // an earlier file would win the candidate's lookup
            if (!c.file.isEmpty() && c.file.contains(LookupOf(t.name)) && c.file < t.file)
                return false;  // the candidate's file would win an earlier channel's lookup
        }
        return true;
    };
    const int withoutFile = 1 + count / 200;
    const auto consider = [&](const QString& name, bool hasFile) {
        if (name.isEmpty() || names.contains(name))
            return;
        Channel c{name, QString()};
        if (hasFile && LookupOf(name) != name) {
            c.file = LookupOf(name) + QStringLiteral(".txt");  // 1.txt, 10.txt … 19.txt
        } else if (hasFile) {
            const int form = Uniform(rnd, 0, 19);
            c.file = form < 14   ? name + QStringLiteral(".txt")
                     : form < 17 ? name + QStringLiteral("节目表.txt")
                                 : name + QStringLiteral("_2008-1-14.txt");
        }
        if (ruleHolds(c)) {
            taken.append(c);
            names.insert(name);
        }
    };
    for (const QString& name : kCctv)
        if (taken.size() < count - withoutFile)
            consider(name, true);
    while (taken.size() < count - withoutFile) {
        QString place;
        if (Uniform(rnd, 0, 3) == 0) {
            place = Pick(rnd, kProvinces);
        } else {
            place = QString(PickChar(rnd, kCityChars)) + PickChar(rnd, kCityChars);
            if (Uniform(rnd, 0, 2) == 0)
                place += u'市';
        }
        consider(place + Pick(rnd, kKinds), true);
    }
    while (taken.size() < count)
        consider(Pick(rnd, kProvinces) + QStringLiteral("购物") + PickChar(rnd, kCityChars), false);
    // Settings order: nothing like the file names' order.
    std::shuffle(taken.begin(), taken.end(), rnd);
    return taken;
}

QString Title(std::mt19937& rnd) {
    // Mostly short titles, a third of them long: 2 to 40 characters.
    const int length = Uniform(rnd, 0, 2) ? Uniform(rnd, 2, 12) : Uniform(rnd, 13, 40);
    QString title;
    while (title.size() < length) {
        if (Uniform(rnd, 0, 2) == 0)
            title += Pick(rnd, kWords);
        else
            for (int n = Uniform(rnd, 1, 4); n > 0; --n)
                title += PickChar(rnd, kFiller);
    }
    title.truncate(length);
    return title;
}

QByteArray Listing(const Channel& c, int seed, QDate monday) {
    std::mt19937 rnd(1000 + seed);
    QStringList lines;
    lines << QStringLiteral("%1 节目表").arg(c.name) << QString();
    const bool headingApart = Uniform(rnd, 0, 2) == 0;  // "星期一" on its own line, the date below it
    for (int day = 0; day < 7; ++day) {
        if (headingApart)
            lines << kDayNames[day] << DateText(monday.addDays(day));
        else
            lines << DateText(monday.addDays(day)) + u' ' + kDayNames[day];
        int minute = 5 * 60 + Uniform(rnd, 0, 30);
        for (int n = Uniform(rnd, 20, 60); n > 0 && minute < 24 * 60; --n) {
            const QString gap = Uniform(rnd, 0, 9) ? QStringLiteral(" ") : QStringLiteral("  ");
            QString line = TimeText(QTime(minute / 60, minute % 60)) + gap + Title(rnd);
            if (Uniform(rnd, 0, 15) == 0)
                line = QStringLiteral("  ") + line + QStringLiteral("  ");  // spaces the search trims
            lines << line;
            minute += Uniform(rnd, 1, 8) * 5;
        }
        lines << QString();
    }
    const QString eol = seed % 4 == 1 ? QStringLiteral("\n") : QStringLiteral("\r\n");
    return cp936::Encode(lines.join(eol) + eol);
}

QString Config(const QList<Channel>& channels, int reminders, QDate monday) {
    std::mt19937 rnd(7);
    QStringList lines;
    lines << QStringLiteral("[0]") << QStringLiteral("num=%1").arg(kGroups);
    for (int g = 0; g < kGroups; ++g)
        lines << QStringLiteral("%1=%2频道").arg(g).arg(kProvinces[g]);
    lines << QStringLiteral("[1]") << QStringLiteral("num=%1").arg(channels.size());
    for (int k = 0; k < channels.size(); ++k)
        lines << QStringLiteral("%1=%2,%3").arg(k).arg(Uniform(rnd, 0, kGroups - 1)).arg(channels[k].name);
    const int favourites = int(qMin<qsizetype>(kFavourites, channels.size()));
    lines << QStringLiteral("[sc]") << QStringLiteral("num=%1").arg(favourites);
    for (int i = 0; i < favourites; ++i) {
        const int k = int((i * 37) % channels.size());
        lines << QStringLiteral("%1=%2%3,%4").arg(i).arg(channels[k].name, QString(39, u' ')).arg(k);
    }
    lines << QStringLiteral("[tx]") << QStringLiteral("num=%1").arg(reminders);
    for (int i = 0; i < reminders; ++i) {
        const int k = Uniform(rnd, 0, int(channels.size()) - 1);
        const int minute = Uniform(rnd, 6 * 60, 23 * 60);
        lines << QStringLiteral("%1=%2,%3 %4,%5,%6")
                     .arg(i)
                     .arg(DateText(monday.addDays(i % 7)), TimeText(QTime(minute / 60, minute % 60)), Title(rnd),
                          channels[k].name)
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

// A program directory: config.ini and the week's listing files. Calls `each` with every file.
template <class F>
bool WriteProgramDir(const QString& dir, const QString& weekStart, int channelCount, int reminders, F&& each) {
    const QDate monday = QDate::fromString(weekStart, QStringLiteral("yyyy-M-d"));
    const QList<Channel> channels = MakeChannels(channelCount);
    bool ok = WriteFile(dir + QStringLiteral("/config.ini"), cp936::Encode(Config(channels, reminders, monday)));
    const QString week = dir + QStringLiteral("/kvet/") + weekStart;
    ok = ok && QDir().mkpath(week);
    for (int k = 0; k < channels.size() && ok; ++k) {
        if (channels[k].file.isEmpty())
            continue;
        const QByteArray bytes = Listing(channels[k], k, monday);
        ok = WriteFile(week + u'/' + channels[k].file, bytes) && each(channels[k].file, bytes);
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QString out, programDir, weekStart = QStringLiteral("2008-1-14");
    int channels = 1000, reminders = 1000;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--programdir") && i + 1 < argc)
            programDir = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--channels") && i + 1 < argc)
            channels = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--reminders") && i + 1 < argc)
            reminders = std::atoi(argv[++i]);
        else if (out.isEmpty() && programDir.isEmpty() && argv[i][0] != '-')
            out = QString::fromLocal8Bit(argv[i]);
        else
            weekStart = QString::fromLocal8Bit(argv[i]);
    }
    const QDate monday = QDate::fromString(weekStart, QStringLiteral("yyyy-M-d"));
    if ((out.isEmpty() && programDir.isEmpty()) || channels < 1 || reminders < 0 || !monday.isValid() ||
        monday.dayOfWeek() != 1) {
        std::fprintf(stderr,
                     "usage: bench_gen OUT [MONDAY] | bench_gen --programdir DIR --channels N "
                     "[--reminders R] [MONDAY]   (MONDAY: yyyy-M-d of a Monday)\n");
        return 2;
    }
    if (!programDir.isEmpty()) {
        QDir(programDir).removeRecursively();
        if (!WriteProgramDir(programDir, weekStart, channels, reminders,
                             [](const QString&, const QByteArray&) { return true; })) {
            std::fprintf(stderr, "bench_gen: writing %s failed\n", qPrintable(programDir));
            return 1;
        }
        std::printf("%s\n", qPrintable(programDir));
        return 0;
    }

    QDir(out).removeRecursively();
    bool ok = WriteFile(out + QStringLiteral("/empty/config.ini"), QByteArray());
    ok = ok && QDir().mkpath(out + QStringLiteral("/empty/kvet/") + weekStart);
    int error = 0;
    zip_t* weekZip =
        zip_open(QFile::encodeName(out + QStringLiteral("/week.zip")).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    zip_t* bigZip = zip_open(QFile::encodeName(out + QStringLiteral("/download.zip")).constData(),
                             ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!weekZip || !bigZip) {
        std::fprintf(stderr, "bench_gen: cannot create archives\n");
        return 1;
    }
    qint64 stored = 0;
    ok = ok && WriteProgramDir(out + QStringLiteral("/big"), weekStart, channels, reminders,
                               [&](const QString& name, const QByteArray& bytes) {
                                   stored += bytes.size();
                                   // The weekly archive keeps a folder part in every name, as a
                                   // packer run from above would.
                                   return AddEntry(weekZip, cp936::Encode(weekStart + u'/' + name), bytes, true) &&
                                          AddEntry(bigZip, cp936::Encode(name), bytes, false);
                               });
    // Fill the download archive up to its size with incompressible data.
    std::mt19937_64 rnd(42);
    QByteArray filler(qMax<qint64>(0, kDownloadBytes - stored - 200 * 1024), Qt::Uninitialized);
    for (qsizetype i = 0; i + 8 <= filler.size(); i += 8) {
        const quint64 v = rnd();
        memcpy(filler.data() + i, &v, 8);
    }
    ok = ok && AddEntry(bigZip, QByteArrayLiteral("filler.bin"), filler, false);
    if (zip_close(weekZip) != 0 || zip_close(bigZip) != 0)
        ok = false;
    if (!ok) {
        std::fprintf(stderr, "bench_gen: writing %s failed\n", qPrintable(out));
        return 1;
    }
    std::printf("%s\n", qPrintable(out + QStringLiteral("/big/kvet/") + weekStart));
    return 0;
}
