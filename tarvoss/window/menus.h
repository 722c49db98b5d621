#pragma once

#include <QList>
#include <QPoint>
#include <QString>

#include <optional>

class QWidget;

// A command of a pop-up menu; command 0 stands for a separator.
struct MenuEntry {
    int command;
    QString caption;
};

// Shows the menu owned by `owner` at `at`, or at the pointer without one, and returns the chosen
// command, 0 when dismissed. `name` names the menu's window (its object name and window title),
// for tools that look; `purpose` is what assistive technology announces it as. A menu given its
// place (a key opened it at the item) starts with its first command highlighted, as the keyboard
// expects; one at the pointer starts with none.
int ShowPopupMenu(QWidget* owner, const QList<MenuEntry>& entries, const QString& name = QStringLiteral("PopupMenu"),
                  std::optional<QPoint> at = std::nullopt, const QString& purpose = QString());

int AddReminderMenu(QWidget* owner, std::optional<QPoint> at);
int AddFavouriteMenu(QWidget* owner, std::optional<QPoint> at);
int FavouritesMenu(QWidget* owner, std::optional<QPoint> at);
int RemindersMenu(QWidget* owner, std::optional<QPoint> at);
int TrayMenu(QWidget* owner);
// The status bar's menu: the tray's numbers for the same commands.
int StatusBarMenu(QWidget* owner, std::optional<QPoint> at);
