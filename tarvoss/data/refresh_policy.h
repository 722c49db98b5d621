#pragma once

#include "common/settings.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

// When the guide asks for new listings by itself, and when it notices that a new week began.
// Keys in [system]: refresh (0 never, 1 when a new week begins, 2 daily at refreshtime "HH:MM",
// 3 every refreshhours hours while the guide runs) and refreshlast (the time of the last request,
// so a daily update missed while the guide was not running comes at its next start).

enum class RefreshMode { Never = 0, NewWeek = 1, Daily = 2, EveryHours = 3 };

struct RefreshSettings {
    RefreshMode mode = RefreshMode::NewWeek;  // as the guide always did: a missing week is fetched
    QTime dailyAt{6, 0};
    int everyHours = 6;  // 1..168

    bool operator==(const RefreshSettings&) const = default;
};

inline constexpr int kMinRefreshHours = 1;
inline constexpr int kMaxRefreshHours = 168;

// What config.ini says, each value that is missing or makes no sense read as its default.
RefreshSettings ReadRefreshSettings(const QString& settingsPath);
// The writes that store `settings`, for one rewrite together with other keys.
QList<SettingWrite> RefreshSettingWrites(const RefreshSettings& settings);

// The last request's time as stored, invalid when none is.
QDateTime ReadLastUpdateRequest(const QString& settingsPath);
SettingWrite LastUpdateRequestWrite(const QDateTime& when);

class RefreshPolicy {
public:
    // `now` is the start; `lastRequest` the last request's time (invalid: none known, counted
    // from the start). The week folder of a week is looked for in `programDir`.
    RefreshPolicy(const QString& programDir, const QDateTime& now, const RefreshSettings& settings = {},
                  const QDateTime& lastRequest = {});

    void SetSettings(const RefreshSettings& settings) { m_settings = settings; }
    const RefreshSettings& Settings() const { return m_settings; }

    // The week the guide shows, as its folder name (yyyy-M-d); it moves on at Monday 00:00.
    const QString& WeekStart() const { return m_weekStart; }

    // Whether the start of the guide asks for listings (the week folder missing, unless never).
    bool UpdateAtStart(bool weekFolderExists) const;

    struct Step {
        bool weekChanged = false;  // a new week began: WeekStart() names it now
        bool update = false;       // ask for listings now
    };
    // Called now and then (each reminder check will do). A step that asks for an update counts as
    // a request made `now`.
    Step Check(const QDateTime& now);

    // Any request (the user's own included) restarts the count to the next automatic one.
    void NoteRequest(const QDateTime& now) { m_lastRequest = now; }
    const QDateTime& LastRequest() const { return m_lastRequest; }

    // When the next automatic request falls due, for the user to read; invalid when none will.
    QDateTime NextDue(const QDateTime& now) const;

private:
    bool WeekFolderExists(const QString& weekStart) const;

    QString m_programDir;
    RefreshSettings m_settings;
    QString m_weekStart;
    QDateTime m_lastRequest;
};
