#pragma once

#include <QDateTime>
#include <QList>
#include <QPoint>
#include <QString>

class QMenu;
class QSystemTrayIcon;
class QUrl;
class QWidget;

// What the guide asks of the desktop. Tests install their own (SetDesktop) to fix the clock,
// answer questions and pick menu commands; everything else stays real.
class Desktop {
public:
    virtual ~Desktop() = default;

    virtual QDateTime Now();
    // Shows the menu at `pos` and returns the chosen action's command number, 0 when dismissed.
    virtual int TrackMenu(QMenu& menu, const QPoint& pos);
    virtual bool AskYesNo(QWidget* owner, const QString& text);
    virtual bool AskOkCancel(QWidget* owner, const QString& text);
    virtual void Beep();
    // The icon sits in a notification area now, so a hidden window can be brought back by it.
    virtual bool TrayIconShown(const QSystemTrayIcon* icon);
    // Starts a program without waiting for it; its process id, or 0 when it could not start.
    virtual qint64 StartProgram(const QString& path);
    virtual bool IsRunning(qint64 pid);
    virtual void EndProgram(qint64 pid);
    // The advertisement strip's browser view inside `parent`, loading `url` once.
    virtual QWidget* CreateWebView(QWidget* parent, const QUrl& url);
    // Readies the window holding `host` for the browser view before that window is first
    // shown. The real desktop needs nothing: the view comes in a native window of its own, so
    // adding it later never makes the platform re-create the host's window.
    virtual void PrepareWebViewHost(QWidget* host);
    // The file to save to, chosen in a file dialog starting at `suggested`; "" when cancelled.
    virtual QString SaveFileName(QWidget* owner, const QString& caption, const QString& suggested,
                                 const QString& filter);
    // A message with its OK button, titled "提示" as the questions are.
    virtual void Tell(QWidget* owner, const QString& text);
};

Desktop& desktop();
// Installs `d` (not owned) for the rest of the run; nullptr restores the real desktop.
void SetDesktop(Desktop* d);
