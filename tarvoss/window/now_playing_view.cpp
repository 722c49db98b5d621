/*
 * Shows channels in a table over one NowPlaying object, which the view owns and the model only
 * reads. SetChannels builds that data and resets the model. Later Tick calls update the data and
 * announce the cells to repaint, or go through SetChannels again when the date has changed. The
 * table pulls its cells through the model, and the progress column's delegate paints a bar from a
 * separate numeric role. Activating a row emits RowChosen, while the event filter opens the menu
 * that can emit ReminderRequested.
 */
#include "window/now_playing_view.h"

#include "window/desktop.h"
#include "common/week.h"

#include <QAbstractTableModel>
#include <QContextMenuEvent>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The percentage as a number, apart from the display text "45%", so the delegate need not parse
// it; a negative value means unknown.
constexpr int kPercentRole = Qt::UserRole + 1;

// A schedule line without its time, for the columns that show the time apart.
QString TitleOf(const QString& line) {
    // A time is recognised by a colon as the third character: "19:30 News" gives "News", while
    // "19:30" alone, only five characters long, is kept whole.
    return line.size() > 5 && line.at(2) == u':' ? line.mid(5).trimmed() : line.trimmed();
}

}  // namespace

// Keeps no rows of its own: it reads the view's NowPlaying at each call, so a change there must be
// followed by a reset or dataChanged, or the table shows old cells.
class NowPlayingView::Model : public QAbstractTableModel {
public:
    explicit Model(const NowPlaying& data, QObject* parent) : QAbstractTableModel(parent), m_data(data) {}

    void Reset() {
        // Nothing is swapped in here; the reset makes the table drop its indexes, the current row
        // included, and read everything again.
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : m_data.Count(); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : ColumnCount; }

    // Does not check the row; data() and CellText do so before they call. A missing programme or a
    // negative percentage gives an empty cell.
    QString Text(int row, int column) const {
        switch (column) {
            case ChannelColumn:
                return m_data.ChannelAt(row).name;
            case OnAirColumn: {
                const NowPlaying::Programme* p = m_data.OnAir(row);
                return p ? m_data.Line(*p).trimmed() : QString();
            }
            case ProgressColumn: {
                const int percent = m_data.Percent(row);
                return percent >= 0 ? QStringLiteral("%1%").arg(percent) : QString();
            }
            case NextColumn: {
                const NowPlaying::Programme* p = m_data.Next(row);
                return p ? m_data.Line(*p).trimmed() : QString();
            }
        }
        return {};
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_data.Count())
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return Text(index.row(), index.column());
        if (role == kPercentRole && index.column() == ProgressColumn)
            return m_data.Percent(index.row());
        if (role == Qt::ToolTipRole && (index.column() == OnAirColumn || index.column() == NextColumn)) {
            const NowPlaying::Programme* p =
                index.column() == OnAirColumn ? m_data.OnAir(index.row()) : m_data.Next(index.row());
            if (!p)
                return {};
            QString range = TimeText(m_data.At(p->start).time());
            // A negative end means the end time is not known, and the tooltip then gives the start
            // alone.
            if (p->end >= 0)
                range += QStringLiteral("–") + TimeText(m_data.At(p->end).time());
            return Qt::convertFromPlainText(range + u'\n' + TitleOf(m_data.Line(*p)), Qt::WhiteSpaceNormal);
        }
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        switch (section) {
            case ChannelColumn:
                return QStringLiteral("频道");
            case OnAirColumn:
                return QStringLiteral("正在播出");
            case ProgressColumn:
                return QStringLiteral("进度");
            case NextColumn:
                return QStringLiteral("下一个节目");
        }
        return {};
    }

private:
    const NowPlaying& m_data;
};

// The progress column: a bar filled to the share of the programme that has run, with its percentage.
class NowPlayingView::ProgressDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Only the progress column answers this role; in another column the missing value would
        // convert to 0 and draw an empty bar.
        const int percent = index.data(kPercentRole).toInt();
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.text.clear();
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        if (percent < 0)
            return;
        QStyleOptionProgressBar bar;
        // A margin of 3 pixels on each side leaves the selection visible around the bar: a row 20
        // pixels high gets a bar of 14.
        bar.rect = opt.rect.adjusted(3, 3, -3, -3);
        bar.palette = opt.palette;
        bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = percent;
        bar.textVisible = true;
        bar.text = QStringLiteral("%1%").arg(percent);
        bar.textAlignment = Qt::AlignCenter;
        bar.fontMetrics = opt.fontMetrics;
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
    }
};

NowPlayingView::NowPlayingView(QWidget* parent)
    : QWidget(parent), m_model(new Model(m_data, this)), m_table(new QTreeView(this)) {
    setObjectName(QStringLiteral("NowPlaying"));
    setAccessibleName(QStringLiteral("正在播出"));
    m_table->setObjectName(QStringLiteral("lstNowPlaying"));
    m_table->setAccessibleName(QStringLiteral("正在播出的节目"));
    m_table->setModel(m_model);
    m_table->setRootIsDecorated(false);
    m_table->setItemsExpandable(false);
    m_table->setUniformRowHeights(true);
    m_table->setAllColumnsShowFocus(true);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setTextElideMode(Qt::ElideRight);
    // The view does not take ownership of a delegate set this way, so the table is made its
    // parent.
    m_table->setItemDelegateForColumn(ProgressColumn, new ProgressDelegate(m_table));
    QHeaderView* header = m_table->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(ChannelColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(OnAirColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(ProgressColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(NextColumn, QHeaderView::Stretch);
    header->resizeSection(ChannelColumn, fontMetrics().horizontalAdvance(QStringLiteral("黑龙江卫视高清")) + 16);
    header->resizeSection(ProgressColumn, fontMetrics().horizontalAdvance(QStringLiteral("100%")) * 2 + 16);
    // Key presses reach the table itself, mouse context menu events its viewport, so both are
    // watched.
    m_table->installEventFilter(this);
    m_table->viewport()->installEventFilter(this);

    connect(m_table, &QTreeView::activated, this, [this](const QModelIndex& index) {
        if (!index.isValid() || index.row() >= m_data.Count())
            return;
        const NowPlaying::Programme* p = m_data.OnAir(index.row());
        const NowPlayingChannel& c = m_data.ChannelAt(index.row());
        emit RowChosen(c.index, c.name, p ? m_data.Line(*p) : QString());
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
}

NowPlayingView::~NowPlayingView() = default;

void NowPlayingView::SetChannels(const QString& weekFolder, QDate monday, const QList<NowPlayingChannel>& channels,
                                 const QDateTime& now, DetailsStore* details) {
    // Kept for Tick, which passes these same members back in on a new day; assigning one to itself
    // does no harm. The details pointer is used again then, so it must stay valid until another
    // call replaces it.
    m_weekFolder = weekFolder;
    m_monday = monday;
    m_channels = channels;
    m_details = details;
    // Built before the reset, because the table asks for row counts and cells again once the reset
    // ends.
    m_data.Build(weekFolder, monday, channels, now, details);
    m_model->Reset();
    m_lastChanged.clear();
    for (int i = 0; i < m_data.Count(); ++i)
        m_lastChanged.append(i);
}

void NowPlayingView::Tick(const QDateTime& now) {
    if (now.date() != m_data.BuiltFor()) {
        // A new day: its section replaces yesterday's; the chosen row stays where it was.
        const int row = m_table->currentIndex().row();
        // The reset in here clears the table's current index, so the row was read before it and is
        // set again after; -1 means none was current.
        SetChannels(m_weekFolder, m_monday, m_channels, now, m_details);
        if (row >= 0 && row < m_data.Count())
            m_table->setCurrentIndex(m_model->index(row, 0));
        return;
    }
    // The first and last entries bound the repaint below, so the rows must come in ascending
    // order: 2 and 7 repaint rows 2 to 7.
    m_lastChanged = m_data.Tick(now);
    const int n = m_data.Count();
    if (n == 0)
        return;
    // One notice for the rows whose programmes changed, one for the bars (every bar moves): the
    // view repaints only the rows it shows, and a notice per row would cost more than the tick.
    if (!m_lastChanged.isEmpty())
        emit m_model->dataChanged(m_model->index(m_lastChanged.first(), OnAirColumn),
                                  m_model->index(m_lastChanged.last(), NextColumn));
    emit m_model->dataChanged(m_model->index(0, ProgressColumn), m_model->index(n - 1, ProgressColumn));
}

QString NowPlayingView::CellText(int row, int column) const {
    return row >= 0 && row < m_data.Count() ? m_model->Text(row, column) : QString();
}

// True swallows an event and false lets the table handle it, so arrow keys and Return still work
// there.
bool NowPlayingView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        // The Menu key and Shift+F10: the menu of the current row, at that row. Taken here, so
        // the keyboard's menu request never comes a second time as a context menu event.
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool menuKey = (key->key() == Qt::Key_Menu && key->modifiers() == Qt::NoModifier) ||
                             (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
        if (!menuKey)
            return false;
        const QModelIndex index = m_table->currentIndex();
        if (index.isValid()) {
            // A row scrolled out of view has no useful position for the menu, so it is brought in
            // before its rectangle is taken.
            m_table->scrollTo(index);
            ShowMenu(m_table->viewport()->mapToGlobal(m_table->visualRect(index).center()));
        }
        return true;
    }
    if (watched == m_table->viewport() && event->type() == QEvent::ContextMenu) {
        auto* e = static_cast<QContextMenuEvent*>(event);
        if (e->reason() != QContextMenuEvent::Mouse)
            return true;
        // The right button acts on the row under it, which becomes the current row.
        const QModelIndex index = m_table->indexAt(e->pos());
        if (index.isValid()) {
            // Set first, because ShowMenu takes its row from the current index.
            m_table->setCurrentIndex(index);
            ShowMenu(e->globalPos());
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void NowPlayingView::ShowMenu(const QPoint& globalPos) {
    const int row = m_table->currentIndex().row();
    if (row < 0 || row >= m_data.Count())
        return;
    // Copied before the menu opens, so a tick while it is up cannot change which programme is
    // requested. An empty record disables the entry.
    const QString record = m_data.NextReminderRecord(row);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("NowPlayingMenu"));
    QAction* add = menu.addAction(QStringLiteral("加入提醒"));
    // This number is what TrackMenu's result is compared with below, so the two must stay equal.
    add->setData(1);
    add->setEnabled(!record.isEmpty());
    if (desktop().TrackMenu(menu, globalPos) == 1 && !record.isEmpty())
        emit ReminderRequested(record);
}
