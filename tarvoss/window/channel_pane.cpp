/*
 * Builds the left pane and turns clicks, keys and the saved settings into one current channel, a
 * number with a name, announced by ChannelChosen. The tree and the favourites list lie in the same
 * place, and opt_Click shows one while it hides the other. Keys end in the same handlers as the
 * mouse, with m_menuAt telling the menu where to open. At start-up the tree and the favourites
 * must be filled before RestoreViewMode, which picks the first channel from them.
 */
#include "window/channel_pane.h"

#include "data/channels.h"
#include "data/now_playing.h"
#include "window/desktop.h"
#include "window/guide_setup.h"
#include "window/guide_style.h"
#include "window/keys.h"
#include "window/listbox.h"
#include "window/menus.h"
#include "common/settings.h"

#include <QButtonGroup>
#include <QPushButton>
#include <QTreeWidgetItem>
#include <QTreeWidgetItemIterator>

// The setup is kept by reference, so it must outlive the pane.
ChannelPane::ChannelPane(const GuideSetup& setup, QWidget* window) : QObject(window), m_setup(setup), m_window(window) {
    Frame1 = new QWidget(window);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setAccessibleName(QStringLiteral("频道范围"));
    Place(Frame1, 240, 960, 2055, 375);
    opt[0] = OptionButton(QStringLiteral("opt(0)"), QStringLiteral("所有"), Frame1);
    Place(opt[0], 0, 0, 855, 375);
    opt[1] = OptionButton(QStringLiteral("opt(1)"), QStringLiteral("收藏"), Frame1);
    Place(opt[1], 1200, 0, 855, 375);
    optGroup = new QButtonGroup(this);
    // The ids are what idClicked passes to opt_Click: 0 stands for the tree, 1 for the favourites.
    optGroup->addButton(opt[0], 0);
    optGroup->addButton(opt[1], 1);

    TVList = new ChannelTree(window);
    TVList->setObjectName(QStringLiteral("TVList"));
    TVList->setAccessibleName(QStringLiteral("频道"));
    Place(TVList, 120, 1320, 2295, 7815);

    lstSC = new ListBox(false, window);
    lstSC->setObjectName(QStringLiteral("lstSC"));
    lstSC->setAccessibleName(QStringLiteral("收藏"));
    Place(lstSC, 120, 1320, 2295, 7800);

    // idClicked follows a click but not setChecked, so code that checks a button itself must call
    // opt_Click too, or the visible list would not change.
    connect(optGroup, &QButtonGroup::idClicked, this, &ChannelPane::opt_Click);
    connect(TVList, &ChannelTree::MouseUp, this, &ChannelPane::TVList_MouseUp);
    connect(lstSC, &ListBox::Click, this, &ChannelPane::lstSC_Click);
    connect(lstSC, &ListBox::MouseUp, this, &ChannelPane::lstSC_MouseUp);

    auto* keys = new KeyHandler(this, [this](QWidget* list, int key, Qt::KeyboardModifiers modifiers) {
        return ListKey(list, key, modifiers);
    });
    keys->Watch(TVList);
    keys->Watch(lstSC);
}

void ChannelPane::KeepOptionTabStop() {
    KeepSelectedOptionTabStop(optGroup);
}

bool ChannelPane::ShowsFavourites() const {
    // Only the first button is asked, so with neither checked the answer is true.
    return !opt[0]->isChecked();
}

QStringList ChannelPane::FavouriteRecords() const {
    return lstSC->Items();
}

QString ChannelPane::GetTvName(int num) const {
    return ::GetTvName(m_setup.SettingsPath, num);
}

// Favourites that do not parse or carry no number are left out, so the result can be shorter than
// the list. For the tree the settings are read again instead of the widget, so channels added
// since the last fill already appear here.
QList<NowPlayingChannel> ChannelPane::ShownChannels() const {
    QList<NowPlayingChannel> channels;
    if (ShowsFavourites()) {
        for (const QString& record : FavouriteRecords())
            if (const auto fields = ParseFavourite(record); fields && fields->index)
                channels.append({TrimSpaces(fields->name), *fields->index});
        return channels;
    }
    const QList<ChannelNode> nodes = ChannelTreeNodes(ReadSettingList(m_setup.SettingsPath, QStringLiteral("0")),
                                                      ReadSettingList(m_setup.SettingsPath, QStringLiteral("1")));
    for (const ChannelNode& n : nodes)
        if (!n.parentKey.isEmpty())  // a group's node is no channel
            channels.append({n.text, n.tag});
    return channels;
}

void ChannelPane::ChooseChannel(int num, const QString& name) {
    // Number and name are both set before the signal, so a slot that asks the pane for the current
    // channel gets the new one. The selection in the tree or the list is not moved.
    m_currentChannel = num;
    m_currentChannelName = name;
    emit ChannelChosen(name);
}

QList<QWidget*> ChannelPane::TabStops() const {
    return {opt[0], opt[1], TVList, lstSC};
}

void ChannelPane::FillChannelTree() {
    const QList<ChannelNode> nodes = ChannelTreeNodes(ReadSettingList(m_setup.SettingsPath, QStringLiteral("0")),
                                                      ReadSettingList(m_setup.SettingsPath, QStringLiteral("1")));
    QList<ChannelTree::NodeSpec> specs;
    specs.reserve(nodes.size());
    for (const ChannelNode& n : nodes)
        specs.append({n.parentKey, n.key, n.text, n.tag});
    TVList->AddNodes(specs);
}

// The selection is carried over by its key, copied out before the nodes are cleared, and looked up
// among the new nodes. If the key is gone nothing is selected again, and the current channel's
// number and name stay as they were.
void ChannelPane::ReloadChannelTree() {
    const QTreeWidgetItem* selected = TVList->SelectedNode();
    const QString key = selected ? selected->data(0, ChannelTree::KeyRole).toString() : QString();
    TVList->ClearNodes();
    FillChannelTree();
    if (!key.isEmpty())
        if (QTreeWidgetItem* node = TVList->Node(key))
            TVList->setCurrentItem(node);
}

void ChannelPane::LoadFavourites() {
    lstSC->AddItems(ReadSettingList(m_setup.SettingsPath, QStringLiteral("sc")));
}

void ChannelPane::RestoreViewMode() {
    // Any whole number but 0, whatever its size, means the favourites; what is not a number is 0.
    const int mode = WholeNumberSign(ReadSetting(QStringLiteral("system"), QStringLiteral("sc"), QStringLiteral("0"),
                                                 m_setup.SettingsPath))
                         .value_or(0);
    // Without a value here no stored channel is looked for, and the first entry is taken.
    const std::optional<int> last = ToWholeNumber(
        ReadSetting(QStringLiteral("system"), QLatin1String(kLastChannelKey), QString(), m_setup.SettingsPath));
    if (mode == 0) {
        opt[0]->setChecked(true);
        opt_Click(0);
        ChooseStartChannel(last);
        return;
    }
    opt[1]->setChecked(true);
    opt_Click(1);
    if (lstSC->ListCount() == 0) {
        ChooseStartChannel(last);  // shown in the tree, which is hidden
        return;
    }
    // Row 0 is the fallback. With favourites numbered 7, 12, 12 and a last channel of 12, the loop
    // stops at row 1, the first match.
    int row = 0;
    const QStringList favourites = lstSC->Items();
    // The loop runs only while last has a value: two empty optionals compare equal, so a record
    // without a number would otherwise count as a match.
    for (int i = 0; last && i < favourites.size(); ++i) {
        if (const auto fields = ParseFavourite(favourites.at(i)); fields && fields->index == last) {
            row = i;
            break;
        }
    }
    lstSC->SetListIndex(row);  // its Click chooses that favourite
}

// The channel last shown where the tree has it, else the tree's first channel: selected (its
// group opened) and chosen as a click would. Groups are no channels, even empty ones: a tree of
// groups alone chooses nothing, and the schedule stays empty.
void ChannelPane::ChooseStartChannel(std::optional<int> last) {
    QTreeWidgetItem* first = nullptr;
    QTreeWidgetItem* found = nullptr;
    // Groups are the top level and channels their children. With an empty group, then one holding
    // 3 and 5, and last 5, first becomes the node of 3 and found that of 5; if last were 9, found
    // would stay null and 3 would be chosen.
    for (int g = 0; g < TVList->topLevelItemCount() && !found; ++g) {
        QTreeWidgetItem* group = TVList->topLevelItem(g);
        for (int c = 0; c < group->childCount() && !found; ++c) {
            QTreeWidgetItem* node = group->child(c);
            if (!first)
                first = node;
            if (last && node->data(0, ChannelTree::TagRole).toInt() == *last)
                found = node;
        }
    }
    QTreeWidgetItem* node = found ? found : first;
    if (!node)
        return;
    TVList->expandItem(node->parent());
    TVList->setCurrentItem(node);
    TVList->scrollToItem(node);
    m_currentChannel = node->data(0, ChannelTree::TagRole).toInt();
    m_currentChannelName = node->text(0);
    emit ChannelChosen(m_currentChannelName);
}

QString ChannelPane::FavouriteRecord(const QString& name, int index) {
    return FavouriteRecordText(name, index);
}

void ChannelPane::TVList_MouseUp(Qt::MouseButton button) {
    // Acts on the selected node, wherever the pointer is; only the left button selects.
    const QTreeWidgetItem* node = TVList->SelectedNode();
    if (!node)
        return;
    // A node with children is a group: the number becomes -1, while the name stays and no signal
    // is sent, so the schedule on show is not replaced.
    if (node->childCount() > 0) {
        m_currentChannel = -1;
        return;
    }
    const int tag = node->data(0, ChannelTree::TagRole).toInt();
    const QString text = node->text(0);
    m_currentChannel = tag;
    if (button == Qt::LeftButton) {
        m_currentChannelName = text;
        emit ChannelChosen(text);
    } else if (button == Qt::RightButton) {
        // Name and number were copied from the node before the menu opened, so the new record does
        // not depend on the node still being there afterwards.
        if (AddFavouriteMenu(m_window, m_menuAt) == 1)
            lstSC->AddItem(FavouriteRecord(text, tag));
    }
}

// Text that does not parse as a favourite changes nothing and sends no signal.
void ChannelPane::lstSC_Click() {
    const auto fields = ParseFavourite(lstSC->Text());
    if (!fields)
        return;
    // An index that is no 16-bit number leaves the channel number as it was; the rest still runs.
    if (fields->index)
        m_currentChannel = *fields->index;
    // The record pads the name with 39 spaces before the comma, so the padding has to come off
    // before the name is passed on.
    m_currentChannelName = TrimSpaces(fields->name);
    emit ChannelChosen(m_currentChannelName);
}

void ChannelPane::lstSC_MouseUp(Qt::MouseButton button) {
    if (button != Qt::RightButton)
        return;
    const int command = FavouritesMenu(m_window, m_menuAt);
    if (command == 1) {
        DeleteFavourite();
    } else if (command == 2) {
        if (!desktop().AskYesNo(m_window, QStringLiteral("你确定要删除全部收藏吗?")))
            return;
        lstSC->Clear();
    }
}

void ChannelPane::DeleteFavourite() {
    const int index = lstSC->ListIndex();
    if (index < 0)
        return;
    // The part before the first comma serves the question only. The removal goes by the row taken
    // above, so of two equal records just the selected one is deleted.
    const QString name = TrimSpaces(lstSC->Text().section(u',', 0, 0));
    if (!desktop().AskYesNo(m_window, QStringLiteral("你确定要删除(") + name + QStringLiteral(")吗?")))
        return;
    lstSC->RemoveItem(index);  // leaves nothing selected: no favourite is chosen by it
}

bool ChannelPane::ChooseChannel(int index) {
    QTreeWidgetItem* node = nullptr;
    // NoChildren visits the leaves, and an empty group is a leaf as well; the parent test keeps it
    // out. If a number occurs twice, its first node wins.
    for (QTreeWidgetItemIterator it(TVList, QTreeWidgetItemIterator::NoChildren); *it && !node; ++it)
        if ((*it)->parent() && (*it)->data(0, ChannelTree::TagRole).toInt() == index)
            node = *it;
    // The search comes before the change of view, so a failed call leaves the buttons, the
    // selection and the current channel alone.
    if (!node)
        return false;
    if (ShowsFavourites()) {
        opt[0]->setChecked(true);
        opt_Click(0);
    }
    TVList->expandItem(node->parent());
    TVList->setCurrentItem(node);
    TVList->scrollToItem(node);
    // This handler reads the selected node, so the node must be made current before the call.
    TVList_MouseUp(Qt::LeftButton);
    return true;
}

// Only visibility changes; the current channel stays until something is chosen in the list now
// shown.
void ChannelPane::opt_Click(int index) {
    TVList->setVisible(index == 0);
    lstSC->setVisible(index != 0);
}

// Return, Delete in the favourites and the menu key give true even when nothing is selected; a key
// with no meaning for the list gives false.
bool ChannelPane::ListKey(QWidget* list, int key, Qt::KeyboardModifiers modifiers) {
    const bool menu = IsMenuKey(key, modifiers);
    const bool enter = IsKey(key, modifiers, {Qt::Key_Return, Qt::Key_Enter});
    const bool del = IsKey(key, modifiers, {Qt::Key_Delete});
    // The same handlers as the mouse buttons, with the menu at the selected item.
    if (list == TVList) {
        if (enter) {
            SelectCurrent(TVList);
            if (TVList->SelectedNode())
                TVList_MouseUp(Qt::LeftButton);
            return true;
        }
        if (menu) {
            QTreeWidgetItem* node = TVList->SelectedNode();
            // A named object, so that it lives until the handler has returned and its menu has
            // closed; a temporary would be gone before the menu opened. The favourites' menu below
            // depends on the same.
            const MenuAtItem at(m_menuAt, TVList, node ? TVList->indexFromItem(node) : QModelIndex());
            TVList_MouseUp(Qt::RightButton);
            return true;
        }
        return false;
    }
    if (list != lstSC)
        return false;
    if (menu) {
        const MenuAtItem at(m_menuAt, lstSC, lstSC->model()->index(lstSC->ListIndex(), 0));
        lstSC_MouseUp(Qt::RightButton);
        return true;
    }
    if (enter) {
        // If row 2 is selected before and after, no selection change has reported a click, so the
        // handler is called by hand. Going from 2 to 3, or from -1 to 0, must not call it again,
        // or the channel would be chosen twice.
        const int before = lstSC->ListIndex();
        SelectCurrent(lstSC);
        if (before >= 0 && lstSC->ListIndex() == before)  // a new selection has chosen it already
            lstSC_Click();
        return true;
    }
    // The key with nothing selected does nothing: there is nothing to ask about.
    if (del) {
        if (lstSC->ListIndex() >= 0)
            DeleteFavourite();
        return true;
    }
    return false;
}
