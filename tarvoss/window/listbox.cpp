#include "window/listbox.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextDocument>

#include <algorithm>

// The item texts live in shared buffers: a bulk add costs one allocation instead of one per
// item, and emptying the list frees just that buffer. The rows of a RowSource are one entry, however
// many: their texts are made when asked for.
class ListBox::Model : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    struct Item {
        qsizetype chunk;  // one row, in chunks; or, when negative, rows of sources[-1 - chunk]
        qsizetype start;  // where the row's text starts in its chunk; or the source's first row
        qsizetype size;   // the text's length; or how many of the source's rows
    };
    QList<QString> chunks;
    QList<std::shared_ptr<const RowSource>> sources;
    QList<Item> items;
    QList<qsizetype> firstRows;  // each item's first row, while some item holds many rows
    qsizetype ranges = 0;        // items that hold a source's rows
    qsizetype rows = 0;

    static qsizetype RowsOf(const Item& it) { return it.chunk < 0 ? it.size : 1; }

    // Which item holds `row`, and where in it.
    std::pair<qsizetype, qsizetype> Locate(qsizetype row) const {
        if (firstRows.isEmpty())  // every item one row
            return {row, 0};
        const auto at = std::upper_bound(firstRows.cbegin(), firstRows.cend(), row) - 1;
        return {at - firstRows.cbegin(), row - *at};
    }
    void Renumber() {
        firstRows.clear();
        if (ranges == 0) {
            rows = items.size();
            return;
        }
        firstRows.reserve(items.size());
        rows = 0;
        for (const Item& it : items) {
            firstRows.append(rows);
            rows += RowsOf(it);
        }
    }
    // Makes `row` the first row of an item (splitting a source's rows there); returns that item.
    qsizetype SplitAt(qsizetype row) {
        if (row >= rows)
            return items.size();
        const auto [index, offset] = Locate(row);
        if (offset > 0) {
            Item& it = items[index];
            const Item rest{it.chunk, it.start + offset, it.size - offset};
            it.size = offset;
            items.insert(index + 1, rest);
            ++ranges;
            Renumber();
            return index + 1;
        }
        return index;
    }

    // Only for a row held in a chunk, as every row of a sorted list is.
    QStringView View(qsizetype row) const {
        const Item& it = items.at(Locate(row).first);
        return QStringView(chunks.at(it.chunk)).mid(it.start, it.size);
    }
    QString Text(qsizetype row) const {
        const auto [index, offset] = Locate(row);
        const Item& it = items.at(index);
        if (it.chunk < 0)
            return sources.at(-1 - it.chunk)->Text(it.start + offset);
        const QString& chunk = chunks.at(it.chunk);
        return it.start == 0 && it.size == chunk.size() ? chunk : chunk.mid(it.start, it.size);
    }

    // The start of a row, at most `limit` characters, never ending in half a surrogate pair.
    QString Drawn(qsizetype row, qsizetype limit) const {
        const auto [index, offset] = Locate(row);
        const Item& it = items.at(index);
        QString source;
        QStringView v;
        if (it.chunk < 0) {
            source = sources.at(-1 - it.chunk)->Head(it.start + offset, limit);
            v = source;
        } else {
            v = QStringView(chunks.at(it.chunk)).mid(it.start, it.size);
        }
        if (v.size() > limit) {
            v = v.left(limit);
            if (v.back().isHighSurrogate())
                v.chop(1);
        }
        return v.size() == source.size() ? source : v.toString();
    }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(rows); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rows)
            return {};
        if (role == Qt::DisplayRole)
            return Drawn(index.row(), kMaxDrawnChars);
        if (role == DimmedRole || role == Qt::ForegroundRole || role == Qt::AccessibleDescriptionRole) {
            const auto* list = static_cast<const ListBox*>(QObject::parent());
            if (!list->m_dimmed || !list->m_dimmed(Drawn(index.row(), kMaxDrawnChars)))
                return role == DimmedRole ? QVariant(false) : QVariant();
            if (role == Qt::ForegroundRole)
                return list->palette().brush(QPalette::Disabled, QPalette::Text);
            // A screen reader cannot see the colour.
            return role == DimmedRole ? QVariant(true) : QVariant(QStringLiteral("已过期"));
        }
        // A tooltip takes rich text when it looks like it; a record is shown as the text it is.
        if (role == Qt::ToolTipRole)
            return Qt::convertFromPlainText(Drawn(index.row(), kMaxTipChars), Qt::WhiteSpaceNormal);
        return {};
    }
    static constexpr qsizetype kMaxTipChars = 1024;
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return QAbstractListModel::flags(index) | Qt::ItemIsDragEnabled;
    }
    void Insert(int row, const QStringList& texts) {
        if (texts.isEmpty())
            return;
        beginInsertRows({}, row, row + int(texts.size()) - 1);
        QList<Item> added;
        added.reserve(texts.size());
        for (const QString& t : texts) {
            chunks.append(t);
            added.append({chunks.size() - 1, 0, t.size()});
        }
        const qsizetype at = SplitAt(row);
        items.insert(at, added.size(), Item{});
        std::copy(added.cbegin(), added.cend(), items.begin() + at);
        Renumber();
        endInsertRows();
    }
    void Append(std::shared_ptr<const RowSource> source) {
        const qsizetype count = source->Count();
        if (count <= 0)
            return;
        beginInsertRows({}, int(rows), int(rows + count) - 1);
        sources.append(std::move(source));
        items.append({-sources.size(), 0, count});
        ++ranges;
        Renumber();
        endInsertRows();
    }
    void Remove(int row) {
        beginRemoveRows({}, row, row);
        const qsizetype at = SplitAt(row);
        SplitAt(row + 1);
        ranges -= items.at(at).chunk < 0;
        items.removeAt(at);
        Renumber();
        endRemoveRows();
    }
    void Reset() {
        beginResetModel();
        items = {};  // and their room: a list of a million rows is let go whole
        firstRows = {};
        ranges = 0;
        rows = 0;
        chunks.clear();
        sources.clear();
        endResetModel();
    }
};

ListBox::ListBox(bool sorted, QWidget* parent) : QListView(parent), m_model(new Model(this)), m_sorted(sorted) {
    setModel(m_model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setDragEnabled(false);
    // A mouse press moves the current row before it selects, the keyboard selects before it moves
    // the current row: the selection is what both agree on once it has changed. Only a chosen
    // item is a click; a selection that ends (a removal, Clear) chooses nothing.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (ListIndex() >= 0)
            emit Click();
    });
}

int ListBox::ListCount() const {
    return int(m_model->rows);
}

QString ListBox::List(int index) const {
    return index >= 0 && index < m_model->rows ? m_model->Text(index) : QString();
}

QStringList ListBox::Items() const {
    QStringList texts;
    texts.reserve(ListCount());
    for (int i = 0; i < ListCount(); ++i)
        texts.append(m_model->Text(i));
    return texts;
}

int ListBox::ListIndex() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void ListBox::SetListIndex(int index) {
    if (index < 0 || index >= ListCount()) {
        selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    selectionModel()->setCurrentIndex(m_model->index(index), QItemSelectionModel::ClearAndSelect);
}

QString ListBox::Text() const {
    return List(ListIndex());
}

void ListBox::AddItem(const QString& text) {
    int row = ListCount();
    if (m_sorted) {
        // The first row whose text is greater: equal texts keep the order they came in.
        int low = 0, high = ListCount();
        while (low < high) {
            const int mid = low + (high - low) / 2;
            if (QStringView(text).compare(m_model->View(mid)) < 0)
                high = mid;
            else
                low = mid + 1;
        }
        row = low;
    }
    m_model->Insert(row, {text});
}

void ListBox::AddItems(const QStringList& texts) {
    if (!m_sorted) {
        m_model->Insert(ListCount(), texts);
        return;
    }
    if (ListCount() == 0) {
        // One insertion instead of one per item; a stable sort puts equal texts in the order
        // they came, as adding them one by one does.
        QStringList sorted = texts;
        std::stable_sort(sorted.begin(), sorted.end());
        m_model->Insert(0, sorted);
        return;
    }
    for (const QString& t : texts)
        AddItem(t);
}

void ListBox::AddRows(std::shared_ptr<const RowSource> rows) {
    if (!rows)
        return;
    if (!m_sorted) {
        m_model->Append(std::move(rows));
        return;
    }
    QStringList texts;
    texts.reserve(rows->Count());
    for (qsizetype row = 0; row < rows->Count(); ++row)
        texts.append(rows->Text(row));
    AddItems(texts);
}

void ListBox::RemoveItem(int index) {
    if (index < 0 || index >= ListCount())
        return;
    m_model->Remove(index);
}

void ListBox::Clear() {
    if (ListCount() == 0)
        return;
    m_model->Reset();
}

void ListBox::SetDimmed(std::function<bool(const QString&)> dimmed) {
    m_dimmed = std::move(dimmed);
    RefreshRows();
}

void ListBox::RefreshRows() {
    viewport()->update();
}

void ListBox::SetDragSource(bool on) {
    setDragEnabled(on);
    setDragDropMode(on ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop);
}

void ListBox::SetDropTarget(bool on) {
    m_dropTarget = on;
    setAcceptDrops(on);
    viewport()->setAcceptDrops(on);
}

void ListBox::mousePressEvent(QMouseEvent* e) {
    // Only the left button selects; the others leave the selection as it is.
    if (e->button() != Qt::LeftButton) {
        e->accept();
        return;
    }
    QListView::mousePressEvent(e);
}

void ListBox::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        QListView::mouseReleaseEvent(e);
    emit MouseUp(e->button());
}

void ListBox::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        e->accept();
        return;
    }
    QListView::mouseDoubleClickEvent(e);
    emit DblClick();
}

void ListBox::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) {
        e->accept();
        return;
    }
    QListView::mouseMoveEvent(e);
}

void ListBox::dragEnterEvent(QDragEnterEvent* e) {
    if (!m_dropTarget)
        return QListView::dragEnterEvent(e);
    e->acceptProposedAction();
}

void ListBox::dragMoveEvent(QDragMoveEvent* e) {
    if (!m_dropTarget)
        return QListView::dragMoveEvent(e);
    e->acceptProposedAction();
}

void ListBox::dropEvent(QDropEvent* e) {
    if (!m_dropTarget)
        return QListView::dropEvent(e);
    e->acceptProposedAction();
    emit DragDrop();
}

void ListBox::startDrag(Qt::DropActions actions) {
    Q_UNUSED(actions);
    if (ListIndex() < 0)
        return;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setText(Text());
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction);
}

QItemSelectionModel::SelectionFlags ListBox::selectionCommand(const QModelIndex& index, const QEvent* event) const {
    // Empty space selects nothing and clears nothing; Ctrl and Shift choose the row like a plain
    // click (never deselecting it); a release has nothing more to select.
    if (!index.isValid() || (event && event->type() == QEvent::MouseButtonRelease))
        return QItemSelectionModel::NoUpdate;
    return QItemSelectionModel::ClearAndSelect;
}

void ListBox::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    // The view would move the current row, and with it the selection, to a neighbour the user
    // never chose: after a removal of the selected or current row nothing is selected.
    const auto inRange = [start, end](const QModelIndex& i) {
        return i.isValid() && i.row() >= start && i.row() <= end;
    };
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    const bool selectedGoes = std::any_of(selected.cbegin(), selected.cend(), inRange);
    if (!parent.isValid() && selectedGoes)
        selectionModel()->clear();
    else if (!parent.isValid() && inRange(currentIndex()))
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

ChannelTree::ChannelTree(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(true);
}

QTreeWidgetItem* ChannelTree::AddNode(const QString& parentKey, const QString& key, const QString& text, int tag) {
    if (m_nodes.contains(key))
        return nullptr;
    AddNodes({{parentKey, key, text, tag}});
    return m_nodes.value(key);
}

void ChannelTree::AddNodes(const QList<NodeSpec>& nodes) {
    // Children join their parents before the tree sees them, so a thousand channels cost one
    // insertion into the view instead of one each.
    QList<QTreeWidgetItem*> topLevel;
    for (const NodeSpec& n : nodes) {
        if (m_nodes.contains(n.key))
            continue;
        QTreeWidgetItem* parentNode = nullptr;
        if (!n.parentKey.isEmpty()) {
            parentNode = m_nodes.value(n.parentKey);
            if (!parentNode)
                continue;
        }
        auto* node = new QTreeWidgetItem(QStringList{n.text});
        node->setData(0, KeyRole, n.key);
        node->setData(0, TagRole, n.tag);
        if (parentNode)
            parentNode->addChild(node);
        else
            topLevel.append(node);
        m_nodes.insert(n.key, node);
    }
    addTopLevelItems(topLevel);
}

QTreeWidgetItem* ChannelTree::Node(const QString& key) const {
    return m_nodes.value(key);
}

void ChannelTree::ClearNodes() {
    clear();
    m_nodes.clear();
}

QTreeWidgetItem* ChannelTree::SelectedNode() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void ChannelTree::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        e->accept();
        return;
    }
    QTreeWidget::mousePressEvent(e);
}

void ChannelTree::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        QTreeWidget::mouseReleaseEvent(e);
    emit MouseUp(e->button());
}

void ChannelTree::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        e->accept();
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(e);
}
