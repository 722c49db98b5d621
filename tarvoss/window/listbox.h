#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStringList>
#include <QTreeWidget>

#include <functional>
#include <memory>

// A list box of text items, as the guide's lists are: the selected item is what commands act on,
// only the left button selects, and the item texts are the records themselves. Backed by a plain
// string model so that hundreds of thousands of search results stay cheap.
class ListBox : public QListView {
    Q_OBJECT
public:
    explicit ListBox(bool sorted, QWidget* parent = nullptr);

    int ListCount() const;
    QString List(int index) const;
    QStringList Items() const;
    int ListIndex() const;         // -1 when nothing is selected
    void SetListIndex(int index);  // -1 clears the selection
    QString Text() const;          // the selected item's text, "" when none

    // A row is drawn with at most this many characters: a line of megabytes would take the
    // window seconds to lay out, and no list is that wide. The item's text stays whole.
    static constexpr qsizetype kMaxDrawnChars = 4096;

    // Sorted lists put the item at its place in code-unit order (after equal items).
    void AddItem(const QString& text);
    void AddItems(const QStringList& texts);
    // Rows whose texts are made only when asked for (drawn, selected, read), by a source the
    // list shares and never changes.
    class RowSource {
    public:
        virtual ~RowSource() = default;
        virtual qsizetype Count() const = 0;
        virtual QString Text(qsizetype row) const = 0;
        // A start of the row's text at least `limit` characters long, or all of it.
        virtual QString Head(qsizetype row, qsizetype limit) const {
            Q_UNUSED(limit);
            return Text(row);
        }
    };
    void AddRows(std::shared_ptr<const RowSource> rows);
    void RemoveItem(int index);
    void Clear();

    // Rows for which `dimmed` holds (asked with the row's drawn text whenever it is drawn) are
    // drawn in the disabled text colour, and say so in DimmedRole; the texts stay as they are.
    // Call RefreshRows when the answer may have changed.
    static constexpr int DimmedRole = Qt::UserRole + 1;
    void SetDimmed(std::function<bool(const QString&)> dimmed);
    void RefreshRows();

    // Starts the drag of the selected line as plain text (the schedule list is a drag source).
    void SetDragSource(bool on);
    // Accepts whatever is dropped, from this program or another, and reports it as DragDrop.
    void SetDropTarget(bool on);

signals:
    void Click();  // the selected item changed: mouse, keyboard or code
    void DblClick();
    void MouseUp(Qt::MouseButton button);
    void DragDrop();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void startDrag(Qt::DropActions actions) override;

    // Selection as the platform's single-selection list box makes it: only a row that is hit
    // is chosen, modifier keys never deselect, and a removed item leaves nothing selected.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    class Model;
    Model* m_model;
    std::function<bool(const QString&)> m_dimmed;
    bool m_sorted;
    bool m_dropTarget = false;
};

// The channel tree: a tree whose handlers act on the selected node, which only the left button
// changes. Nodes carry a key ("_2", "_2_15") and a Tag (a 16-bit number).
class ChannelTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit ChannelTree(QWidget* parent = nullptr);

    static constexpr int KeyRole = Qt::UserRole;
    static constexpr int TagRole = Qt::UserRole + 1;

    // Adds a node under the node keyed `parentKey` ("" = top level); nullptr when the parent is
    // missing or the key is taken.
    QTreeWidgetItem* AddNode(const QString& parentKey, const QString& key, const QString& text, int tag);
    // Many nodes at once, each as AddNode would place it; the tree takes them in one insertion.
    struct NodeSpec {
        QString parentKey;
        QString key;
        QString text;
        int tag;
    };
    void AddNodes(const QList<NodeSpec>& nodes);
    QTreeWidgetItem* Node(const QString& key) const;
    void ClearNodes();
    QTreeWidgetItem* SelectedNode() const;

signals:
    void MouseUp(Qt::MouseButton button);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    QHash<QString, QTreeWidgetItem*> m_nodes;
};
