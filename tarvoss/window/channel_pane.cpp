#include "data/channels.h"
#include "window/desktop.h"
#include "window/frmMain.h"
#include "window/listbox.h"
#include "common/settings.h"

#include <QPushButton>
#include <QTreeWidgetItem>

void frmMain::FillChannelTree() {
    const QList<ChannelNode> nodes = ChannelTreeNodes(ReadSettingList(SettingsPath, QStringLiteral("0")),
                                                      ReadSettingList(SettingsPath, QStringLiteral("1")));
    QList<ChannelTree::NodeSpec> specs;
    specs.reserve(nodes.size());
    for (const ChannelNode& n : nodes)
        specs.append({n.parentKey, n.key, n.text, n.tag});
    TVList->AddNodes(specs);
}

void frmMain::LoadFavourites() {
    lstSC->AddItems(ReadSettingList(SettingsPath, QStringLiteral("sc")));
}

void frmMain::RestoreViewMode() {
    // Any whole number but 0, whatever its size, means the favourites; what is not a number is 0.
    const int mode =
        WholeNumberSign(ReadSetting(QStringLiteral("system"), QStringLiteral("sc"), QStringLiteral("0"), SettingsPath))
            .value_or(0);
    if (mode == 0) {
        opt[0]->setChecked(true);
        opt_Click(0);
        return;
    }
    opt[1]->setChecked(true);
    opt_Click(1);
    if (lstSC->ListCount() > 0)
        lstSC->SetListIndex(0);  // its Click chooses the first favourite
}

QString frmMain::GetTvName(int num) const {
    return ::GetTvName(SettingsPath, num);
}

QString frmMain::FavouriteRecord(const QString& name, int index) {
    return FavouriteRecordText(name, index);
}

void frmMain::TVList_MouseUp(Qt::MouseButton button) {
    // Acts on the selected node, wherever the pointer is; only the left button selects.
    const QTreeWidgetItem* node = TVList->SelectedNode();
    if (!node)
        return;
    if (node->childCount() > 0) {
        CurrentChannel = -1;
        return;
    }
    const int tag = node->data(0, ChannelTree::TagRole).toInt();
    const QString text = node->text(0);
    CurrentChannel = tag;
    if (button == Qt::LeftButton) {
        CurrentChannelName = text;
        RefreshTvList();
        SetPanel(1, text);
    } else if (button == Qt::RightButton) {
        if (AddFavouriteMenu() == 1)
            lstSC->AddItem(FavouriteRecord(text, tag));
    }
}

void frmMain::lstSC_Click() {
    const auto fields = ParseFavourite(lstSC->Text());
    if (!fields)
        return;
    // An index that is no 16-bit number leaves the channel number as it was; the rest still runs.
    if (fields->index)
        CurrentChannel = *fields->index;
    const QString name = TrimSpaces(fields->name);
    CurrentChannelName = name;
    RefreshTvList();
    SetPanel(1, name);
}

void frmMain::lstSC_MouseUp(Qt::MouseButton button) {
    if (button != Qt::RightButton)
        return;
    const int command = FavouritesMenu();
    if (command == 1) {
        DeleteFavourite();
    } else if (command == 2) {
        if (!desktop().AskYesNo(this, QStringLiteral("你确定要删除全部收藏吗?")))
            return;
        lstSC->Clear();
    }
}

void frmMain::DeleteFavourite() {
    const int index = lstSC->ListIndex();
    if (index < 0)
        return;
    const QString name = TrimSpaces(lstSC->Text().section(u',', 0, 0));
    if (!desktop().AskYesNo(this, QStringLiteral("你确定要删除(") + name + QStringLiteral(")吗?")))
        return;
    lstSC->RemoveItem(index);  // leaves nothing selected: no favourite is chosen by it
}

void frmMain::opt_Click(int index) {
    TVList->setVisible(index == 0);
    lstSC->setVisible(index != 0);
}
