#include "window/frmMain.h"
#include "window/listbox.h"

#include <QButtonGroup>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

namespace {

// Hands the key presses of the tree and the lists to the window's key commands.
class ListKeys : public QObject {
public:
    explicit ListKeys(frmMain* form) : QObject(form), m_form(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const auto* key = static_cast<QKeyEvent*>(e);
        return m_form->ListKey(static_cast<QWidget*>(watched), key->key(), key->modifiers());
    }

private:
    frmMain* m_form;
};

// Keeps the advertisement strip, and whatever the browser view puts inside it, out of the Tab
// order; a click may still focus it, and then one Tab leaves it.
class StripKeys : public QObject {
public:
    StripKeys(frmMain* form, QWidget* strip) : QObject(form), m_form(form) { Watch(strip); }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
            case QEvent::ChildAdded:
                if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child()))
                    Watch(child);
                break;
            case QEvent::ChildPolished:  // the child's own constructor has set its focus policy by now
                if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child()))
                    NoTabFocus(child);
                break;
            case QEvent::KeyPress: {
                const auto* key = static_cast<QKeyEvent*>(e);
                if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
                    break;
                if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                    const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
                    m_form->LeaveStrip(forward);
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
    static void NoTabFocus(QWidget* w) {
        const Qt::FocusPolicy policy = w->focusPolicy();
        if (policy & Qt::TabFocus)
            w->setFocusPolicy(policy & Qt::ClickFocus ? Qt::ClickFocus : Qt::NoFocus);
    }

    frmMain* m_form;
};

bool IsMenuKey(int key, Qt::KeyboardModifiers modifiers) {
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    return (key == Qt::Key_Menu && held == Qt::NoModifier) || (key == Qt::Key_F10 && held == Qt::ShiftModifier);
}

bool IsKey(int key, Qt::KeyboardModifiers modifiers, std::initializer_list<int> keys) {
    return (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier &&
           std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Where a menu opened by key appears: on the item, scrolled into view, or at the list's top
// left when nothing is selected.
QPoint MenuPlace(QAbstractItemView* view, const QModelIndex& index) {
    QRect item;
    if (index.isValid()) {
        view->scrollTo(index);
        item = view->visualRect(index).intersected(view->viewport()->rect());
    }
    const QPoint at = item.isEmpty() ? QPoint(0, 0) : item.center();
    return view->viewport()->mapToGlobal(at);
}

}  // namespace

void frmMain::InstallKeyboard() {
    auto* keys = new ListKeys(this);
    for (QWidget* list : {static_cast<QWidget*>(TVList), static_cast<QWidget*>(lstTV), static_cast<QWidget*>(lstSC),
                          static_cast<QWidget*>(lstTX), static_cast<QWidget*>(lstSL)})
        list->installEventFilter(keys);
    new StripKeys(this, webads);

    // Return in the search box runs the search; the button shows that it is the default.
    cmdSL->setDefault(true);
    connect(txtSL, &QLineEdit::returnPressed, cmdSL, &QPushButton::click);

    // Tab goes left to right, top to bottom; hidden controls drop out by themselves.
    const QList<QWidget*> order = {opt[0],  opt[1],  TVList, lstSC, TabBar, lstTV, opt1[0],
                                   cmdHide, opt1[1], lstTX,  lstSL, txtSL,  cmdSL};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));

    // Of each option pair only the selected one is a Tab stop (the arrows move within the pair),
    // however the selection changed: Qt moves the stop for the keyboard's changes only. Set after
    // the order, which leaves out controls that are no Tab stop.
    for (QButtonGroup* group : {optGroup, opt1Group}) {
        const auto stops = [group] {
            for (QAbstractButton* b : group->buttons())
                b->setFocusPolicy(b->isChecked() ? Qt::TabFocus : Qt::NoFocus);
        };
        connect(group, &QButtonGroup::buttonToggled, this, stops);
        stops();
    }
}

void frmMain::LeaveStrip(bool forward) {
    focusNextPrevChild(forward);
}

bool frmMain::ListKey(QWidget* list, int key, Qt::KeyboardModifiers modifiers) {
    const bool menu = IsMenuKey(key, modifiers);
    const bool enter = IsKey(key, modifiers, {Qt::Key_Return, Qt::Key_Enter});
    const bool del = IsKey(key, modifiers, {Qt::Key_Delete});
    if (!menu && !enter && !del)
        return false;
    // The same handlers as the mouse buttons, with the menu at the selected item.
    struct MenuAtItem {
        frmMain* form;
        MenuAtItem(frmMain* f, QAbstractItemView* view, const QModelIndex& index) : form(f) {
            form->MenuAt = MenuPlace(view, index);
        }
        ~MenuAtItem() { form->MenuAt.reset(); }
    };
    const auto row = [](ListBox* box) { return box->model()->index(box->ListIndex(), 0); };
    // Return acts on the item with the focus: one that has it without being selected yet (the
    // list was just entered) is selected first, as the click would.
    const auto selectCurrent = [](QAbstractItemView* view) {
        const QModelIndex current = view->currentIndex();
        if (current.isValid() && !view->selectionModel()->isSelected(current))
            view->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
    };

    if (list == TVList) {
        QTreeWidgetItem* node = TVList->SelectedNode();
        if (enter) {
            selectCurrent(TVList);
            if (TVList->SelectedNode())
                TVList_MouseUp(Qt::LeftButton);
            return true;
        }
        if (menu) {
            const MenuAtItem at(this, TVList, node ? TVList->indexFromItem(node) : QModelIndex());
            TVList_MouseUp(Qt::RightButton);
            return true;
        }
        return false;
    }
    for (ListBox* box : {lstTV, lstSC, lstTX, lstSL}) {
        if (list != box)
            continue;
        if (menu) {
            const MenuAtItem at(this, box, row(box));
            if (box == lstTV)
                lstTV_MouseUp(Qt::RightButton);
            else if (box == lstSC)
                lstSC_MouseUp(Qt::RightButton);
            else if (box == lstTX)
                lstTX_MouseUp(Qt::RightButton);
            else
                lstSL_MouseUp(Qt::RightButton);
            return true;
        }
        if (box == lstSC && enter) {
            const int before = lstSC->ListIndex();
            selectCurrent(lstSC);
            if (before >= 0 && lstSC->ListIndex() == before)  // a new selection has chosen it already
                lstSC_Click();
            return true;
        }
        // The key with nothing selected does nothing: there is nothing to ask about.
        if (del && box == lstSC) {
            if (lstSC->ListIndex() >= 0)
                DeleteFavourite();
            return true;
        }
        if (del && box == lstTX) {
            if (lstTX->ListIndex() >= 0)
                DeleteReminder();
            return true;
        }
    }
    return false;
}
