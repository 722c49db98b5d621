/*
 * Decides when listings are due to be requested unasked, from a mode, the time of the last request
 * and the week last seen. The readers supply a RefreshPolicy's starting values, and repeated calls
 * of Check with the current time move its state on. Check only reports that a request is due:
 * sending it, and saving the values the write helpers build, is left to the caller.
 */
#include "data/refresh_policy.h"

#include "common/week.h"

#include <QFileInfo>

namespace {

const QString kSystem = QStringLiteral("system");
const QString kRefresh = QStringLiteral("refresh");
const QString kRefreshTime = QStringLiteral("refreshtime");
const QString kRefreshHours = QStringLiteral("refreshhours");
const QString kRefreshLast = QStringLiteral("refreshlast");

}  // namespace

RefreshSettings ReadRefreshSettings(const QString& settingsPath) {
    // The values are used by position below, so the order of the keys matters. Each is checked by
    // itself: an hour count of 200 leaves the default 6 and a valid mode still counts.
    const QStringList v = ReadSettingValues(kSystem, {kRefresh, kRefreshTime, kRefreshHours}, QString(), settingsPath);
    RefreshSettings s;
    if (const std::optional<int> mode = ToWholeNumber(v[0]); mode && *mode >= 0 && *mode <= 3)
        s.mode = RefreshMode(*mode);
    if (const QTime at = QTime::fromString(v[1].trimmed(), QStringLiteral("H:mm")); at.isValid())
        s.dailyAt = at;
    if (const std::optional<int> hours = ToWholeNumber(v[2]);
        hours && *hours >= kMinRefreshHours && *hours <= kMaxRefreshHours)
        s.everyHours = *hours;
    return s;
}

QList<SettingWrite> RefreshSettingWrites(const RefreshSettings& s) {
    return {{kSystem, kRefresh, QString::number(int(s.mode))},
            {kSystem, kRefreshTime, s.dailyAt.toString(QStringLiteral("HH:mm"))},
            {kSystem, kRefreshHours, QString::number(s.everyHours)}};
}

QDateTime ReadLastUpdateRequest(const QString& settingsPath) {
    return QDateTime::fromString(ReadSetting(kSystem, kRefreshLast, QString(), settingsPath).trimmed(), Qt::ISODate);
}

SettingWrite LastUpdateRequestWrite(const QDateTime& when) {
    return {kSystem, kRefreshLast, when.toString(Qt::ISODate)};
}

// A last request that is invalid or later than now counts as made now. The week starts as now's
// own, so the first Check in that week reports no change.
RefreshPolicy::RefreshPolicy(const QString& programDir, const QDateTime& now, const RefreshSettings& settings,
                             const QDateTime& lastRequest)
    : m_programDir(programDir),
      m_settings(settings),
      m_weekStart(WeekStartFor(now.date())),
      m_lastRequest(lastRequest.isValid() && lastRequest <= now ? lastRequest : now) {}

bool RefreshPolicy::WeekFolderExists(const QString& weekStart) const {
    return QFileInfo::exists(WeekFolderFor(m_programDir, weekStart));
}

// Changes no state: a request made on this answer restarts the count only through NoteRequest.
bool RefreshPolicy::UpdateAtStart(bool weekFolderExists) const {
    return m_settings.mode != RefreshMode::Never && !weekFolderExists;
}

RefreshPolicy::Step RefreshPolicy::Check(const QDateTime& now) {
    Step step;
    // A clock set back must not hold the next request off for as long as it went back.
    if (now < m_lastRequest)
        m_lastRequest = now;
    const QString week = WeekStartFor(now.date());
    if (week != m_weekStart) {
        // Stored before the folder is looked for, so a new week is reported, and its missing
        // folder asked for, by one Check only.
        m_weekStart = week;
        step.weekChanged = true;
        step.update = m_settings.mode != RefreshMode::Never && !WeekFolderExists(week);
    }
    if (!step.update) {
        switch (m_settings.mode) {
            case RefreshMode::Daily: {
                // The latest time of day at or before now; due once when it came after the last request.
                QDateTime due(now.date(), m_settings.dailyAt);
                // With dailyAt 06:00 and now 05:00 on the 10th, due becomes 06:00 on the 9th. A
                // last request at 05:30 on the 9th then asks for an update, one at 07:00 that day
                // does not.
                if (due > now)
                    due = QDateTime(now.date().addDays(-1), m_settings.dailyAt);
                step.update = m_lastRequest < due;
                break;
            }
            case RefreshMode::EveryHours:
                step.update = now >= m_lastRequest.addSecs(qint64(m_settings.everyHours) * 3600);
                break;
            case RefreshMode::Never:
            case RefreshMode::NewWeek:
                break;
        }
    }
    if (step.update)
        m_lastRequest = now;
    return step;
}

QDateTime RefreshPolicy::NextDue(const QDateTime& now) const {
    switch (m_settings.mode) {
        case RefreshMode::Never:
            return {};
        case RefreshMode::NewWeek: {
            const QDate monday = WeekStartDate(m_weekStart).addDays(7);
            return QDateTime(monday, QTime(0, 0));
        }
        case RefreshMode::Daily: {
            QDateTime due(m_lastRequest.date(), m_settings.dailyAt);
            // Finds the first dailyAt strictly after the last request, in step with the comparison
            // in Check: a request at exactly 06:00 moves a 06:00 update to the next day. One
            // already overdue is shown as now.
            if (due <= m_lastRequest)
                due = QDateTime(m_lastRequest.date().addDays(1), m_settings.dailyAt);
            return std::max(due, now);
        }
        case RefreshMode::EveryHours:
            return std::max(m_lastRequest.addSecs(qint64(m_settings.everyHours) * 3600), now);
    }
    return {};
}
