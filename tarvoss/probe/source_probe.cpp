#include "probe/source_probe.h"

#include "common/cp936.h"
#include "common/week.h"
#include "weekfetch/fetched.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Counts the listing files of an extracted week as the guide reads them: a day heading (its
// weekday word) opens a day, "HH:MM" lines are its programmes.
void CountWeekFolder(const QString& folder, SourceProbeResult& result) {
    static const QRegularExpression programme(QStringLiteral("^\\d\\d:\\d\\d"));
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.fileName().section(u'/', -1).startsWith(u'.') || !f.open(QIODevice::ReadOnly))
            continue;
        ++result.channels;
        int day = 0;
        // A listing file is small; a huge one is no listing and is read only in part.
        const QStringList lines =
            cp936::Decode(f.read(8 << 20)).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
        for (const QString& line : lines) {
            bool heading = false;
            for (int d = 0; d < 7; ++d) {
                if (line.contains(DayNames()[d])) {
                    day = d;
                    heading = true;
                    break;
                }
            }
            if (!heading && programme.match(line).hasMatch()) {
                ++result.programmes;
                result.dayMask |= 1 << day;
            }
        }
    }
}

// The converted guide's channels and counts; its days from the listing files it wrote, since the
// streaming conversion keeps no programme once its channel's file is out.
void CountGuide(listings::WeekGuide& guide, const QString& week, SourceProbeResult& result) {
    SourceProbeResult written;
    CountWeekFolder(week, written);
    result.channels = int(guide.channels.size());
    result.programmes = guide.programmesInWeek;
    result.dayMask = written.dayMask;
    for (listings::WeekChannel& channel : guide.channels)
        channel.programmes.clear();
    guide.titles.clear();
    result.guideChannels = std::move(guide);
}

}  // namespace

SourceProbeResult ProbeSource(const QString& address, const SourceProbeOptions& options,
                              const std::function<bool()>& cancelled) {
    SourceProbeResult result;
    const auto stopped = [&] { return cancelled && cancelled(); };
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/tarvoss-probe-XXXXXX"));
    const QDate monday = options.monday.isValid() ? options.monday : WeekStartDate(WeekStartFor(QDate::currentDate()));
    // Named after the Monday, as the updater's week folder is, so the conversion dates it alike.
    const QString week = scratch.path() + QStringLiteral("/kvet/") + WeekStartFor(monday);
    if (!scratch.isValid() || !QDir().mkpath(scratch.path() + QStringLiteral("/kvet"))) {
        result.failure = FetchFailure::Of(FetchReason::WriteFailed);
        return result;
    }
    const QString file = scratch.path() + QStringLiteral("/tmp.zip");

    // The download runs its own event loop on this thread; the cancel flag is looked at from it.
    std::function<void()> stop;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (stop && stopped())
            stop();
    });
    watch.start(50);
    const bool fetched = !stopped() && weekfetch::DownloadFile(address, file, result.failure, options.limits,
                                                               [&](std::function<void()> s) { stop = std::move(s); });
    watch.stop();
    if (stopped()) {
        result.failure = FetchFailure::Of(FetchReason::Cancelled);
        return result;
    }
    if (!fetched)
        return result;

    weekfetch::UnzipOptions unzip;
    unzip.cancelled = stopped;
    weekfetch::UnzipPrompts prompts;  // nobody to ask off the guide's thread: an encrypted entry is given up
    prompts.password = [](const QString&) { return std::optional<QString>(); };
    prompts.replace = [](const QString&) { return 102; };
    weekfetch::UnpackReport report;
    int code = 0;
    try {
        code = weekfetch::UnpackDownload(file, week, prompts, unzip, &report);
    } catch (...) {
        report.failure = FetchFailure::Of(FetchReason::WriteFailed);
        code = -1;
    }
    result.kind = report.format;
    if (code != weekfetch::kUnzipOk) {
        result.failure = report.failure.failed() ? report.failure : FetchFailure::Of(FetchReason::DamagedArchive);
        return result;
    }
    if (report.format == listings::GuideFormat::Zip) {
        CountWeekFolder(week, result);
        if (result.programmes == 0)
            result.failure = FetchFailure::Of(FetchReason::NoProgrammeThisWeek);
    } else {
        CountGuide(report.guide, week, result);
    }
    return result;
}

QString DayMaskText(int dayMask) {
    static const char16_t* names[] = {u"周一", u"周二", u"周三", u"周四", u"周五", u"周六", u"周日"};
    QList<std::pair<int, int>> runs;
    for (int d = 0; d < 7; ++d) {
        if (!(dayMask & (1 << d)))
            continue;
        if (!runs.isEmpty() && runs.last().second == d - 1)
            runs.last().second = d;
        else
            runs.append({d, d});
    }
    if (runs.isEmpty())
        return QStringLiteral("无");
    QStringList parts;
    for (const auto& [from, to] : runs) {
        const QString a = QString::fromUtf16(names[from]);
        const QString b = QString::fromUtf16(names[to]);
        if (from == to)
            parts << a;
        else if (to == from + 1)
            parts << a << b;
        else
            parts << a + QStringLiteral("至") + b;
    }
    return parts.join(QStringLiteral("、"));
}

QString ProbeSummaryText(const SourceProbeResult& result) {
    if (!result.ok())
        return QStringLiteral("测试失败：") + ReasonText(result.failure);
    QString kind;
    switch (result.kind) {
        case listings::GuideFormat::Zip:
            kind = QStringLiteral("ZIP 压缩包");
            break;
        case listings::GuideFormat::Gzip:
            kind = QStringLiteral("XMLTV 节目单（gzip 压缩）");
            break;
        case listings::GuideFormat::Xml:
            kind = QStringLiteral("XMLTV 节目单");
            break;
        case listings::GuideFormat::Unknown:
            kind = QStringLiteral("未知格式");
            break;
    }
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    return QStringLiteral("测试成功：%1，%2 个频道，本周 %3 个节目，覆盖%4")
        .arg(kind, chinese.toString(result.channels), chinese.toString(result.programmes), DayMaskText(result.dayMask));
}

SourceProbe::SourceProbe(QObject* parent) : QObject(parent) {
    qRegisterMetaType<SourceProbeResult>();
}

SourceProbe::~SourceProbe() {
    Cancel();
    Join();
}

void SourceProbe::Join() {
    if (m_thread) {
        m_thread->wait();
        m_thread.reset();
    }
}

void SourceProbe::Start(const QString& address, const SourceProbeOptions& options) {
    if (m_cancel)
        m_cancel->store(true);
    Join();
    m_cancel = std::make_shared<std::atomic_bool>(false);
    m_running = true;
    const int generation = ++m_generation;
    m_thread.reset(QThread::create([this, address, options, generation, flag = m_cancel] {
        const SourceProbeResult result = ProbeSource(address, options, [flag] { return flag->load(); });
        // Handed to the probe's own thread; a probe destroyed meanwhile drops it (it joined us first).
        QMetaObject::invokeMethod(
            this,
            [this, result, generation] {
                if (generation != m_generation)
                    return;  // a later Start took over
                m_running = false;
                Join();
                emit Finished(result);
            },
            Qt::QueuedConnection);
    }));
    m_thread->start();
}

void SourceProbe::Cancel() {
    if (m_cancel)
        m_cancel->store(true);
}
