#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

struct GuideSetup;
struct NowPlayingChannel;
class ChannelTree;
class ListBox;
class QButtonGroup;
class QPushButton;
class QWidget;

// The left pane: the 所有/收藏 buttons (opt), the channel tree (TVList), the favourites list
// (lstSC), their menus and keys. It owns the current channel: the schedule and the reminders read
// it here. Its controls are the window's children, placed and stacked as the layout table has them.
class ChannelPane : public QObject {
    Q_OBJECT
public:
    ChannelPane(const GuideSetup& setup, QWidget* window);

    // The channel the schedule and the reminders act on: a right-click on a tree node changes
    // the number without choosing the channel (the list is not rebuilt, the name stays).
    int CurrentChannel() const { return m_currentChannel; }
    const QString& CurrentChannelName() const { return m_currentChannelName; }
    // The favourites are shown (收藏), so the search covers them alone.
    bool ShowsFavourites() const;
    QStringList FavouriteRecords() const;  // the [sc] entries, in list order
    // The name of channel `num` in section [1] (its field 1), "" for none.
    QString GetTvName(int num) const;

    // The channels the pane lists now: the tree's (所有) or the favourites' (收藏), in their order.
    QList<NowPlayingChannel> ShownChannels() const;
    // Channel `num` named `name` chosen from elsewhere (the 正在播出 view), as a click on it.
    void ChooseChannel(int num, const QString& name);

    // Start-up: the tree from sections [0] and [1], the favourites from [sc], the view mode from
    // [system] sc, and a channel chosen: the one last shown ([system] lastchannel) where the view
    // has it, else the first favourite in the favourites' mode, else the tree's first channel.
    void FillChannelTree();
    void LoadFavourites();
    void RestoreViewMode();
    static constexpr const char* kLastChannelKey = "lastchannel";
    // The tree read again from sections [0] and [1] (channels were added while the guide runs);
    // the node of the current channel stays selected when it is still there.
    void ReloadChannelTree();

    // The record of a favourite: the name, 39 spaces, ",", the channel number.
    static QString FavouriteRecord(const QString& name, int index);

    // The handlers, as the mouse and the keys reach them.
    void TVList_MouseUp(Qt::MouseButton button);
    void lstSC_Click();
    void lstSC_MouseUp(Qt::MouseButton button);
    void opt_Click(int index);
    void DeleteFavourite();  // "删除收藏": the selected favourite, after the question
    // Channel `index` chosen as a click on its node in the tree does, the tree shown and the node
    // selected; false (nothing changed) when the tree has no such channel.
    bool ChooseChannel(int index);

    // Its controls in Tab order; once the window has set the order, KeepOptionTabStop makes only
    // the selected one of 所有/收藏 a stop (setTabOrder leaves out controls that are none).
    QList<QWidget*> TabStops() const;
    void KeepOptionTabStop();
    // Menus open at the pointer, or here while a key has opened one.
    std::optional<QPoint> MenuAt() const { return m_menuAt; }

signals:
    // A channel was chosen (a left click or Return on a node, a favourite chosen).
    void ChannelChosen(const QString& name);

private:
    bool ListKey(QWidget* list, int key, Qt::KeyboardModifiers modifiers);
    void ChooseStartChannel(std::optional<int> last);

    const GuideSetup& m_setup;
    QWidget* m_window;
    int m_currentChannel = 0;
    QString m_currentChannelName;
    std::optional<QPoint> m_menuAt;

    QWidget* Frame1 = nullptr;
    QPushButton* opt[2] = {nullptr, nullptr};
    QButtonGroup* optGroup = nullptr;
    ChannelTree* TVList = nullptr;
    ListBox* lstSC = nullptr;
};
