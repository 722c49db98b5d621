#include "window/desktop.h"
#include "window/frmMain.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

int frmMain::ShowPopupMenu(const QList<MenuEntry>& entries, const QString& name) {
    const QPoint pos = MenuAt.value_or(QCursor::pos());  // where the button was released
    QMenu menu(this);
    menu.setObjectName(name);
    menu.setWindowTitle(name);  // never shown: a pop-up menu has no title bar
    for (const MenuEntry& e : entries) {
        if (e.command == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* a = menu.addAction(e.caption);
        a->setData(e.command);
    }
    return static_cast<qint16>(desktop().TrackMenu(menu, pos));
}

int frmMain::AddReminderMenu() {
    return ShowPopupMenu({{1, QStringLiteral("加入提醒")}}, QStringLiteral("AddReminderMenu"));
}

int frmMain::AddFavouriteMenu() {
    return ShowPopupMenu({{1, QStringLiteral("加入收藏")}}, QStringLiteral("AddFavouriteMenu"));
}

int frmMain::FavouritesMenu() {
    return ShowPopupMenu({{1, QStringLiteral("删除收藏")}, {2, QStringLiteral("全部删除")}},
                         QStringLiteral("FavouritesMenu"));
}

int frmMain::RemindersMenu() {
    return ShowPopupMenu({{1, QStringLiteral("删除提醒")}, {2, QStringLiteral("全部删除")}},
                         QStringLiteral("RemindersMenu"));
}

int frmMain::TrayMenu() {
    return ShowPopupMenu({{1, QStringLiteral("显示主窗口")},
                          {2, QStringLiteral("隐藏主窗口")},
                          {0, QString()},
                          {3, QStringLiteral("立即更新")},
                          {0, QString()},
                          {4, QStringLiteral("退出程序")}},
                         QStringLiteral("TrayMenu"));
}
