#pragma once

#include <QString>
#include <QStringList>

// What the start-up works out once: where the files are and which week is shown. The window
// owns it; the panes read it through a const reference.
struct GuideSetup {
    QString ProgramDir;
    QString SettingsPath;
    QStringList DayNames;
    QString WeekStart;
    QString WeekFolder;
};
