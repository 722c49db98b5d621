#pragma once

#include <QPushButton>

class QLabel;

// What assistive technology is told about the main window beyond what Qt works out by itself.

// The roles Qt cannot tell from the widgets' classes: the option buttons are radio buttons, the
// main window is a window. Installed once, before the first window is built.
void InstallAccessibleRoles();

// A button of an option pair (所有/收藏, 提醒/搜索): drawn as a push button that stays down, but one
// of two choices, so it reads as a radio button.
class OptionPushButton : public QPushButton {
    Q_OBJECT
public:
    // Made without a parent and then placed under `parent`: the first accessible look at it (the
    // new parent's notice) then sees this class, not the QPushButton it is while being built.
    static OptionPushButton* Create(const QString& caption, QWidget* parent);

private:
    OptionPushButton() = default;
};

// A status panel's accessible name: its purpose and then what it shows, so that a change of
// the text is a change of the name, which is announced.
void SetPanelAccessibleText(QLabel* panel, const QString& purpose, const QString& text);
