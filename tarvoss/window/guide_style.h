#pragma once

#include <QFont>
#include <QIcon>

class QPushButton;
class QString;
class QWidget;

// Fonts: the window's default and the 宋体 11.25 pt of the option buttons and tabs, each with a
// family list that prefers Simplified Chinese faces.
QFont DefaultGuideFont();
QFont SongtiFont(double pointSize, bool bold = false);
QIcon ProgramIcon();

// Pixels for a length in twips (15 twips a pixel at 96 dpi).
constexpr int Px(int twips) {
    return twips / 15;
}

// A control placed as the layout table gives it, in twips.
void Place(QWidget* w, int left, int top, int width, int height);

// One button of an option pair (所有/收藏, 提醒/搜索): checkable, in 宋体, a Tab stop while selected; a
// radio button to assistive technology.
QPushButton* OptionButton(const QString& name, const QString& caption, QWidget* parent);
