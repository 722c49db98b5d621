#pragma once

#include <QString>

// What the guide says about its listings where a user looks when there are none.

// The hint in the empty area of the schedule list (drawn by the view, never a row of it): no
// week yet or no listing for this channel and day, the last update's reason when it failed, and
// where to give an address.
QString EmptyScheduleHint(const QString& settingsPath, bool weekFolderExists);

// The status bar's tooltip beside "更新失败!": why, as far as the updater said.
QString UpdateFailureTooltip(const QString& settingsPath);

// The shortcut that opens the settings window, as the hint names it.
inline constexpr char kSettingsShortcut[] = "Ctrl+,";
