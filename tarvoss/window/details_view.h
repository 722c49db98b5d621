#pragma once

#include "data/details.h"

#include <QDialog>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The details of one programme: time range and duration, title, sub-title, episode, categories,
// flags (新节目 / 首播 / 重播), rating and the description. Everything is plain text; every part
// is readable and selectable by keyboard, and named for assistive technology.
class DetailsView : public QWidget {
    Q_OBJECT
public:
    explicit DetailsView(QWidget* parent = nullptr);

    void Show(const ProgrammeInfo& info);
    void Clear();

    // The parts, for tests and tools that look (object names as in the constructor).
    QLabel* timeLabel = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* subTitleLabel = nullptr;
    QLabel* episodeLabel = nullptr;
    QLabel* categoriesLabel = nullptr;
    QLabel* flagsLabel = nullptr;
    QPlainTextEdit* descriptionText = nullptr;
};

// The details view in a window of its own, opened by Return or a double-click on a schedule line;
// Escape or "关闭" closes it. One window is kept and shown again for the next line.
class DetailsWindow : public QDialog {
    Q_OBJECT
public:
    explicit DetailsWindow(QWidget* parent = nullptr);

    // Shows `info` in the window, brought up in front of `parent`'s window, not modal.
    void ShowProgramme(const ProgrammeInfo& info);
    DetailsView* View() const { return m_view; }

private:
    DetailsView* m_view;
    QPushButton* m_close;
};
