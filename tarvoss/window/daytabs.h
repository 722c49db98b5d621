#pragma once

#include <QTabBar>
#include <QWheelEvent>

// The day tabs: a day is chosen by a click or the keyboard. A wheel notch over the tabs, which
// the toolkit would take as a change of day (and a rebuild of the schedule), does nothing.
class DayTabs : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    void wheelEvent(QWheelEvent* e) override { e->accept(); }
};
