// Makes the XMLTV benchmark guide: a week of 1,000 channels and 280,000 programmes (about 30 MB),
// as a grabber writes it, plain and gzip-compressed.
//   bench_gen_xmltv OUT_DIR [MONDAY as yyyy-M-d, default: this week's]

#include "common/week.h"

#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <zlib.h>

#include <cstdio>

namespace {

// Builds the whole guide in one byte array, the channels first and then each channel's programmes
// in turn, and writes those same bytes twice, raw and through zlib. One generator with a fixed
// seed drives the random choices, so a given build makes the same guide for the same Monday, and
// an added title or draw can change all that follows it. Times are minutes counted from Monday
// 00:00 and become dates only in Stamp. The exit code is 2 for missing or invalid arguments and 1
// for a failed write.
const char* const kTitles[] = {"新闻联播",
                               "朝闻天下",
                               "焦点访谈",
                               "天气预报",
                               "今日说法",
                               "经济半小时",
                               "体育新闻",
                               "足球之夜",
                               "动画城",
                               "百家讲坛",
                               "戏曲天地",
                               "健康之路",
                               "走近科学",
                               "晚间新闻",
                               "新闻30分",
                               "综艺大观",
                               "午夜剧场",
                               "音乐之声",
                               "World News",
                               "Evening Movie",
                               "Documentary Hour",
                               "Kids' Corner",
                               "Premier League Live",
                               "Cooking & Travel"};
// The draws from this list and from kCategories use the literal counts 4 and 6, while kTitles is
// measured with std::size. A new entry here is not picked until its number grows too, and a
// removed one would let the draw run past the end.
const char* const kSeries[] = {"电视剧：山河岁月", "电视剧：远方的家", "纪录片：大河之旁", "Drama: The Long Road"};
const char* const kCategories[] = {"news", "sports", "movie", "series", "kids", "documentary"};

// Splits the minute into a day and a time of day: 1500 is one day and 60 minutes, so Tuesday
// 01:00.
QByteArray Stamp(QDate monday, int minuteOfWeek) {
    const QDate d = monday.addDays(minuteOfWeek / 1440);
    const int m = minuteOfWeek % 1440;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d00 +0800", d.year(), d.month(), d.day(), m / 60, m % 60);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_gen_xmltv OUT_DIR [MONDAY]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDate monday =
        argc > 2 ? WeekStartDate(QString::fromLocal8Bit(argv[2])) : WeekStartDate(WeekStartFor(QDate::currentDate()));
    if (!monday.isValid())
        return 2;
    QDir().mkpath(out);
    QRandomGenerator rnd(936);
    QByteArray doc;
    // 40 MiB, more than the guide needs, so appending does not keep moving a growing buffer.
    doc.reserve(40 << 20);
    doc +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
        "<tv source-info-name=\"bench\" generator-info-name=\"bench_gen_xmltv\">\n";
    const int channels = 1000, perChannel = 280;
    for (int c = 0; c < channels; ++c) {
        doc += "<channel id=\"c" + QByteArray::number(c) + ".cn\"><display-name lang=\"en\">Channel " +
               QByteArray::number(c) + "</display-name><display-name lang=\"zh\">频道" + QByteArray::number(c) +
               "</display-name></channel>\n";
    }
    for (int c = 0; c < channels; ++c) {
        const QByteArray id = "c" + QByteArray::number(c) + ".cn";
        int minute = int(rnd.bounded(30));
        for (int p = 0; p < perChannel; ++p) {
            // 280 programmes over the week: 36 minutes on average, some long, some short.
            const int length = 10 + int(rnd.bounded(52));
            // 10079 is Sunday 23:59, so 10050 plus 40 is cut to 10079 and no stamp falls in the
            // next week. Lengths run from 10 to 61 minutes; 280 of them take about 9,940 of the
            // 10,080 minutes, so some channels reach the end early.
            const int stop = std::min(minute + length, 7 * 1440 - 1);
            // One draw settles the shape: 0, 3, 6 and 9 have no stop, 0 and 1 are series episodes,
            // 0 also has a description, 8 and 9 have a category.
            const quint32 kind = rnd.bounded(10);
            // Compact, as many guide services write it; a third of the programmes without a stop.
            doc += "<programme start=\"" + Stamp(monday, minute) +
                   (kind % 3 ? "\" stop=\"" + Stamp(monday, stop) : QByteArray()) + "\" channel=\"" + id + "\">";
            if (kind < 2) {
                doc += "<title lang=\"zh\">" + QByteArray(kSeries[rnd.bounded(4)]) + " 第" +
                       QByteArray::number(1 + rnd.bounded(40)) + "集</title>";
            } else {
                QByteArray title = kTitles[rnd.bounded(int(std::size(kTitles)))];
                // "Cooking & Travel" would otherwise make the XML malformed.
                title.replace("&", "&amp;");
                doc += "<title lang=\"zh\">" + title + "</title>";
            }
            if (kind == 0)
                doc += "<desc lang=\"zh\">本集讲述了一个发生在小城里的故事。</desc>";
            if (kind >= 8)
                doc += "<category lang=\"en\">" + QByteArray(kCategories[rnd.bounded(6)]) + "</category>";
            doc += "</programme>\n";
            // The next programme starts where this one ends, so a missing stop can be read from
            // the next start, except at a jump.
            minute = stop;
            if (minute >= 7 * 1440 - 1)
                minute = int(rnd.bounded(7 * 1440));  // a rerun block: out of order, as guides have them
        }
    }
    doc += "</tv>\n";
    const QString plain = out + QStringLiteral("/guide.xml");
    FILE* f = std::fopen(QFile::encodeName(plain).constData(), "wb");
    if (!f || std::fwrite(doc.constData(), 1, size_t(doc.size()), f) != size_t(doc.size()))
        return 1;
    std::fclose(f);
    gzFile gz = gzopen(QFile::encodeName(plain + QStringLiteral(".gz")).constData(), "wb6");
    // gzwrite returns the uncompressed count as an int, so this comparison needs a guide below 2
    // GiB.
    if (!gz || gzwrite(gz, doc.constData(), unsigned(doc.size())) != int(doc.size()))
        return 1;
    gzclose(gz);
    std::printf("%s: %d channels, %d programmes, %lld bytes, week of %s\n", qPrintable(plain), channels,
                channels * perChannel, static_cast<long long>(doc.size()), qPrintable(WeekStartFor(monday)));
    return 0;
}
