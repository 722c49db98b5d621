#pragma once

// Shared by the window tests: a desktop whose clock, answers and menu choices the test sets.

#include "window/desktop.h"
#include "support/controls.h"
#include "support/programdir.h"

#include <QAction>
#include <QDateTime>
#include <QMenu>
#include <QStringList>

class FakeDesktop : public Desktop {
public:
    QDateTime now = QDateTime(QDate(2008, 1, 15), QTime(19, 30, 5));
    QList<int> menuChoices;         // answers for the next menus, 0 when none is left
    QList<QStringList> menusShown;  // each menu's captions, "-" for a separator
    QList<QPoint> menuPlaces;       // where each menu was to open, in screen coordinates
    QList<bool> answers;            // answers for the next questions, false when none is left
    QStringList questions;          // every question asked, in order
    int beeps = 0;
    bool trayShown = true;     // the icon sits in a notification area
    bool realPrograms = true;  // start and end programs for real
    QStringList started;       // programs asked to start when realPrograms is false
    QList<qint64> ended;       // programs asked to end
    qint64 fakePid = 0;        // what a start returns when realPrograms is false
    QStringList events;        // "start <file name> <pid>" and "end <pid>", in order
    QStringList saveNames;     // answers for the next file dialogs, "" (cancelled) when none is left
    QStringList saveDialogs;   // each file dialog as "caption|suggested file"
    QStringList told;          // every message shown with its OK button

    FakeDesktop() { SetDesktop(this); }
    ~FakeDesktop() override { SetDesktop(nullptr); }

    QDateTime Now() override { return now; }
    int TrackMenu(QMenu& menu, const QPoint& pos) override {
        menuPlaces << pos;
        QStringList captions;
        for (const QAction* a : menu.actions())
            captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
        menusShown << captions;
        return menuChoices.isEmpty() ? 0 : menuChoices.takeFirst();
    }
    bool AskYesNo(QWidget*, const QString& text) override { return Answer(text); }
    bool AskOkCancel(QWidget*, const QString& text) override { return Answer(text); }
    void Beep() override { ++beeps; }
    bool TrayIconShown(const QSystemTrayIcon*) override { return trayShown; }
    qint64 StartProgram(const QString& path) override {
        qint64 pid = fakePid;
        if (realPrograms)
            pid = Desktop::StartProgram(path);
        else
            started << path;
        events << QStringLiteral("start %1 %2").arg(QFileInfo(path).fileName()).arg(pid);
        return pid;
    }
    void EndProgram(qint64 pid) override {
        ended << pid;
        events << QStringLiteral("end %1").arg(pid);
        if (realPrograms)
            Desktop::EndProgram(pid);
    }
    QWidget* CreateWebView(QWidget*, const QUrl&) override { return nullptr; }
    void PrepareWebViewHost(QWidget*) override {}
    QString SaveFileName(QWidget*, const QString& caption, const QString& suggested, const QString&) override {
        saveDialogs << caption + u'|' + suggested;
        return saveNames.isEmpty() ? QString() : saveNames.takeFirst();
    }
    void Tell(QWidget*, const QString& text) override { told << text; }

private:
    bool Answer(const QString& text) {
        questions << text;
        return answers.isEmpty() ? false : answers.takeFirst();
    }
};
