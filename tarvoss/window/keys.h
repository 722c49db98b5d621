#pragma once

#include <QObject>
#include <QPoint>

#include <functional>
#include <initializer_list>
#include <optional>

class QAbstractItemView;
class QButtonGroup;
class QModelIndex;
class QWidget;

// What the mouse does on the tree and the lists, by key: the helpers each pane's key handler uses.

// The Menu key, or Shift+F10.
bool IsMenuKey(int key, Qt::KeyboardModifiers modifiers);
// One of `keys` without a modifier (the keypad's own flag aside).
bool IsKey(int key, Qt::KeyboardModifiers modifiers, std::initializer_list<int> keys);

// Where a menu opened by key appears: on the item, scrolled into view, or at the list's top
// left when nothing is selected.
QPoint MenuPlace(QAbstractItemView* view, const QModelIndex& index);

// Return acts on the item with the focus: one that has it without being selected yet (the list
// was just entered) is selected first, as the click would.
void SelectCurrent(QAbstractItemView* view);

// Sets `at` to the item's place while it lives: the menu a key opens appears at the item, and
// the next one at the pointer again.
class MenuAtItem {
public:
    MenuAtItem(std::optional<QPoint>& at, QAbstractItemView* view, const QModelIndex& index);
    ~MenuAtItem();
    MenuAtItem(const MenuAtItem&) = delete;
    MenuAtItem& operator=(const MenuAtItem&) = delete;

private:
    std::optional<QPoint>& m_at;
};

// Hands the key presses of the watched widgets to `handler`; a press it takes (true) goes no
// further.
class KeyHandler : public QObject {
public:
    using Handler = std::function<bool(QWidget* target, int key, Qt::KeyboardModifiers modifiers)>;
    KeyHandler(QObject* parent, Handler handler);
    void Watch(QWidget* w);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    Handler m_handler;
};

// Of an option pair only the selected button is a Tab stop (the arrows move within the pair),
// however the selection changed: Qt moves the stop for the keyboard's changes only. Set after
// the Tab order, which leaves out controls that are no Tab stop.
void KeepSelectedOptionTabStop(QButtonGroup* group);

// Keeps `strip`, and whatever is put inside it later, out of the Tab order; a click may still
// focus it, and then one Tab or Backtab calls `leave` with the direction.
void KeepOutOfTabOrder(QWidget* strip, std::function<void(bool forward)> leave);
