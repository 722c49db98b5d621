#pragma once

// The reminder options in section "system" of config.ini. The guide reads them, the settings
// window writes them; both name them from here.

inline constexpr char kReminderSection[] = "system";

// Minutes before a programme's start at which its reminder comes; 0 (or missing) fires at the
// start minute. Whole numbers 0..kMaxRemindLead; anything else reads as 0.
inline constexpr char kRemindLeadKey[] = "remindlead";
inline constexpr int kMaxRemindLead = 1440;

// How a reminder reaches the user: 0 (or missing) the pop-up with its beep and a desktop
// notification, 1 the pop-up only, 2 the notification only (the pop-up still comes when no
// notification server takes it).
inline constexpr char kRemindKindKey[] = "remindkind";
enum class ReminderKind { Both = 0, PopupOnly = 1, NotificationOnly = 2 };

// Minutes a "稍后提醒" puts a reminder off; 1..kMaxSnoozeMinutes, default kDefaultSnoozeMinutes.
inline constexpr char kSnoozeMinutesKey[] = "snoozeminutes";
inline constexpr int kDefaultSnoozeMinutes = 5;
inline constexpr int kMaxSnoozeMinutes = 1440;

// When the guide last ended, as the local time up to which its reminders had been checked
// ("yyyy-MM-ddTHH:mm:ss" with the zone's offset). The next start sums up those due since.
inline constexpr char kLastExitKey[] = "lastexit";
