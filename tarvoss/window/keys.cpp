/*
 * Turns key presses into the actions the mouse has on lists, and controls which widgets Tab can
 * reach. Two event filters do the work: KeyHandler passes presses to a pane's handler, which can
 * use the free helpers to test the key, select the current row and place a menu. StripKeys follows
 * a widget tree as it grows and turns Tab inside it into a call to leave.
 */
#include "window/keys.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QButtonGroup>
#include <QChildEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>

#include <algorithm>

bool IsMenuKey(int key, Qt::KeyboardModifiers modifiers) {
    // The comparison is exact once the keypad flag is gone, so Ctrl+Shift+F10 does not match.
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    return (key == Qt::Key_Menu && held == Qt::NoModifier) || (key == Qt::Key_F10 && held == Qt::ShiftModifier);
}

bool IsKey(int key, Qt::KeyboardModifiers modifiers, std::initializer_list<int> keys) {
    return (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier &&
           std::find(keys.begin(), keys.end(), key) != keys.end();
}

QPoint MenuPlace(QAbstractItemView* view, const QModelIndex& index) {
    QRect item;
    if (index.isValid()) {
        view->scrollTo(index);
        // Clipping keeps the menu over the visible part: a 600-pixel row in a 200-pixel viewport
        // gives x = 99, not 299.
        item = view->visualRect(index).intersected(view->viewport()->rect());
    }
    const QPoint at = item.isEmpty() ? QPoint(0, 0) : item.center();
    return view->viewport()->mapToGlobal(at);
}

void SelectCurrent(QAbstractItemView* view) {
    const QModelIndex current = view->currentIndex();
    // A new selection makes a ListBox emit Click, so a caller must not then handle the same choice
    // twice.
    if (current.isValid() && !view->selectionModel()->isSelected(current))
        view->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
}

MenuAtItem::MenuAtItem(std::optional<QPoint>& at, QAbstractItemView* view, const QModelIndex& index) : m_at(at) {
    m_at = MenuPlace(view, index);
}

MenuAtItem::~MenuAtItem() {
    // Resets to empty rather than to an earlier value, so these objects do not nest on one
    // optional.
    m_at.reset();
}

KeyHandler::KeyHandler(QObject* parent, Handler handler) : QObject(parent), m_handler(std::move(handler)) {}

void KeyHandler::Watch(QWidget* w) {
    w->installEventFilter(this);
}

bool KeyHandler::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    const auto* key = static_cast<QKeyEvent*>(e);
    return m_handler(static_cast<QWidget*>(watched), key->key(), key->modifiers());
}

void KeepSelectedOptionTabStop(QButtonGroup* group) {
    const auto stops = [group] {
        for (QAbstractButton* b : group->buttons())
            b->setFocusPolicy(b->isChecked() ? Qt::TabFocus : Qt::NoFocus);
    };
    // A change toggles two buttons and runs this twice; each run sets the whole group, so the
    // order does not matter.
    QObject::connect(group, &QButtonGroup::buttonToggled, group, stops);
    stops();
}

namespace {

class StripKeys : public QObject {
public:
    StripKeys(QWidget* strip, std::function<void(bool)> leave) : QObject(strip), m_leave(std::move(leave)) {
        Watch(strip);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
            case QEvent::ChildAdded:
                // The child may still be under construction here. Watching it now catches children
                // it adds itself; its focus policy is checked again once polished.
                if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child()))
                    Watch(child);
                break;
            case QEvent::ChildPolished:  // the child's own constructor has set its focus policy by now
                if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child())) {
                    NoTabFocus(child);
                    WatchPage(child);
                }
                break;
            case QEvent::KeyPress: {
                const auto* key = static_cast<QKeyEvent*>(e);
                if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
                    break;
                if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                    // Shift+Tab counts as backward whether it arrives as Backtab or as Tab with
                    // Shift. Returning true keeps the focused widget from handling the key too.
                    m_leave(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
                    return true;
                }
                break;
            }
            default:
                break;
        }
        return false;
    }

private:
    void Watch(QWidget* w) {
        w->installEventFilter(this);
        NoTabFocus(w);
        for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            Watch(child);
    }
    // A page shown in a window of its own (embedded in the strip) names that window in the
    // property "stripPage"; its keys are the strip's too.
    void WatchPage(QWidget* w) {
        auto* page = qobject_cast<QWidget*>(w->property("stripPage").value<QObject*>());
        // A QPointer turns null when its page is destroyed, so a new page at the same address is
        // still watched.
        if (page && !m_pages.contains(page)) {
            m_pages.append(page);
            Watch(page);
        }
    }
    static void NoTabFocus(QWidget* w) {
        const Qt::FocusPolicy policy = w->focusPolicy();
        // StrongFocus includes ClickFocus and becomes ClickFocus; plain TabFocus becomes NoFocus.
        if (policy & Qt::TabFocus)
            w->setFocusPolicy(policy & Qt::ClickFocus ? Qt::ClickFocus : Qt::NoFocus);
    }

    std::function<void(bool)> m_leave;
    QList<QPointer<QWidget>> m_pages;
};

}  // namespace

void KeepOutOfTabOrder(QWidget* strip, std::function<void(bool forward)> leave) {
    new StripKeys(strip, std::move(leave));
}
