/*
 * Words the empty-schedule hint and the failed-update tooltip, both asking LastUpdateFailureText
 * for the reason on each call and keeping nothing between calls.
 */
#include "data/update_hint.h"

#include "common/update_reason.h"

#include <QStringList>

QString EmptyScheduleHint(const QString& settingsPath, bool weekFolderExists) {
    QStringList lines;
    lines << (weekFolderExists ? QStringLiteral("这一天没有这个频道的节目。")
                               : QStringLiteral("本周的节目表还没有下载。"));
    const QString reason = LastUpdateFailureText(settingsPath);
    // An empty reason adds no line, so the hint has two lines then and three otherwise.
    if (!reason.isEmpty())
        lines << QStringLiteral("上次更新失败：") + reason;
    lines << QStringLiteral("在“设置”中填写节目表地址（%1）").arg(QLatin1String(kSettingsShortcut));
    return lines.join(u'\n');
}

QString UpdateFailureTooltip(const QString& settingsPath) {
    const QString reason = LastUpdateFailureText(settingsPath);
    return reason.isEmpty() ? QStringLiteral("更新失败：更新程序没有说明原因") : QStringLiteral("更新失败：") + reason;
}
