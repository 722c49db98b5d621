/*
 * Builds short pop-up menus, shows them and returns the number of the chosen command. The named
 * functions hold only tables of numbers and captions; ShowPopupMenu turns a table into a menu that
 * lives for that one call. Nothing is carried out here, so the numbers a caller tests have to
 * match the table it opened: 1 adds in one menu and deletes in another.
 */
#include "window/menus.h"

#include "window/desktop.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

int ShowPopupMenu(QWidget* owner, const QList<MenuEntry>& entries, const QString& name, std::optional<QPoint> at,
                  const QString& purpose) {
    const QPoint pos = at.value_or(QCursor::pos());  // where the button was released
    // On the stack, so the menu and its actions are gone on return; only the command number leaves
    // the function.
    QMenu menu(owner);
    menu.setObjectName(name);
    menu.setWindowTitle(name);  // never shown: a pop-up menu has no title bar
    if (!purpose.isEmpty()) {
        menu.setTitle(purpose);
        menu.setAccessibleName(purpose);
    }
    QAction* first = nullptr;
    for (const MenuEntry& e : entries) {
        if (e.command == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* a = menu.addAction(e.caption);
        a->setData(e.command);
        // Separators were skipped above, so this is a real command even if a table opened with a
        // separator.
        if (!first)
            first = a;
    }
    if (at && first)
        menu.setActiveAction(first);
    // The result is cut to 16 bits, so commands have to stay at or below 32767: 65537 would become
    // 1.
    return static_cast<qint16>(desktop().TrackMenu(menu, pos));
}

int AddReminderMenu(QWidget* owner, std::optional<QPoint> at) {
    return ShowPopupMenu(owner, {{1, QStringLiteral("加入提醒")}}, QStringLiteral("AddReminderMenu"), at,
                         QStringLiteral("加入提醒"));
}

int AddFavouriteMenu(QWidget* owner, std::optional<QPoint> at) {
    return ShowPopupMenu(owner, {{1, QStringLiteral("加入收藏")}}, QStringLiteral("AddFavouriteMenu"), at,
                         QStringLiteral("加入收藏"));
}

int FavouritesMenu(QWidget* owner, std::optional<QPoint> at) {
    return ShowPopupMenu(owner, {{1, QStringLiteral("删除收藏")}, {2, QStringLiteral("全部删除")}},
                         QStringLiteral("FavouritesMenu"), at, QStringLiteral("收藏"));
}

int RemindersMenu(QWidget* owner, std::optional<QPoint> at) {
    return ShowPopupMenu(owner,
                         {{1, QStringLiteral("删除提醒")},
                          {2, QStringLiteral("全部删除")},
                          {0, QString()},
                          {3, QStringLiteral("清除过期提醒")},
                          {4, QStringLiteral("导出日历…")}},
                         QStringLiteral("RemindersMenu"), at, QStringLiteral("提醒"));
}

// Numbers identify commands, not positions: 5 stands above 4 here. StatusBarMenu repeats 3, 4 and
// 5 with the same captions, so renumber both together.
int TrayMenu(QWidget* owner) {
    return ShowPopupMenu(owner,
                         {{1, QStringLiteral("显示主窗口")},
                          {2, QStringLiteral("隐藏主窗口")},
                          {0, QString()},
                          {3, QStringLiteral("立即更新")},
                          {5, QStringLiteral("设置")},
                          {0, QString()},
                          {4, QStringLiteral("退出程序")}},
                         QStringLiteral("TrayMenu"), std::nullopt, QStringLiteral("托盘菜单"));
}

int StatusBarMenu(QWidget* owner, std::optional<QPoint> at) {
    return ShowPopupMenu(
        owner,
        {{5, QStringLiteral("设置")}, {3, QStringLiteral("立即更新")}, {0, QString()}, {4, QStringLiteral("退出程序")}},
        QStringLiteral("StatusBarMenu"), at);
}
