#pragma once

#include "common/update_reason.h"
#include "download/download.h"
#include "listings/xmltv.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

// The test fetch of a listings source: the address is fetched, told apart and unpacked exactly as
// the updater does it, but into a scratch folder of its own, never the week folder, and what came
// in is counted. It runs off the guide's thread.

struct SourceProbeResult {
    FetchFailure failure;  // FetchReason::None when a week of listings came in
    listings::GuideFormat kind = listings::GuideFormat::Unknown;
    int channels = 0;
    qint64 programmes = 0;  // in the week probed
    int dayMask = 0;        // the days that have a programme: bit 0 Monday … bit 6 Sunday
    // For an XMLTV guide, its channels (names and listing file names, without programmes), as
    // the channel import takes them.
    listings::WeekGuide guideChannels;

    bool ok() const { return !failure.failed(); }
};

struct SourceProbeOptions {
    QDate monday;  // the week probed; invalid: this week
    weekfetch::DownloadLimits limits;
};

// Fetches `address` and reports what it holds; blocks. `cancelled` is asked now and then (the
// download is ended within a moment of it turning true).
SourceProbeResult ProbeSource(const QString& address, const SourceProbeOptions& options,
                              const std::function<bool()>& cancelled = {});

// What the probe found, in Chinese: the kind, channels, programmes and days, or the reason.
QString ProbeSummaryText(const SourceProbeResult& result);
// "周一至周日", "周一、周三", "无" for the days of a day mask.
QString DayMaskText(int dayMask);

// ProbeSource on a thread of its own; Finished comes on the thread that made the object.
class SourceProbe : public QObject {
    Q_OBJECT
public:
    explicit SourceProbe(QObject* parent = nullptr);
    ~SourceProbe() override;

    // Starts a test fetch; one still running is cancelled first.
    void Start(const QString& address, const SourceProbeOptions& options = {});
    // Stops the running fetch; Finished then comes with FetchReason::Cancelled.
    void Cancel();
    bool IsRunning() const { return m_running; }

signals:
    void Finished(const SourceProbeResult& result);

private:
    void Join();

    std::unique_ptr<QThread> m_thread;
    std::shared_ptr<std::atomic_bool> m_cancel;
    bool m_running = false;
    int m_generation = 0;
};

Q_DECLARE_METATYPE(SourceProbeResult)
