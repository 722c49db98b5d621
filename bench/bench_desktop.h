#pragma once

// The desktop the guide's benchmarks give the window: a fixed clock, no menus, questions answered
// "no", no programs started, no browser view.

#include "window/desktop.h"

#include <QDateTime>

namespace bench {

class BenchDesktop : public Desktop {
public:
    explicit BenchDesktop(QDateTime now = QDateTime(QDate(2008, 1, 15), QTime(20, 0, 5))) : m_now(std::move(now)) {}
    QDateTime Now() override { return m_now; }
    int TrackMenu(QMenu&, const QPoint&) override { return 0; }
    bool AskYesNo(QWidget*, const QString&) override { return false; }
    bool AskOkCancel(QWidget*, const QString&) override { return false; }
    void Beep() override {}
    qint64 StartProgram(const QString&) override { return 0; }
    void EndProgram(qint64) override {}
    QWidget* CreateWebView(QWidget*, const QUrl&) override { return nullptr; }
    void PrepareWebViewHost(QWidget*) override {}

private:
    QDateTime m_now;
};

}  // namespace bench
