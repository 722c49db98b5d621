#include "window/record_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QTextDocument>
#include <QToolTip>

namespace {

constexpr int kPad = 4;  // left and right of the row, and between columns

QString RowText(const QModelIndex& index) {
    return index.data(Qt::DisplayRole).toString();
}

}  // namespace

RecordDelegate::Layout RecordDelegate::LayOut(const RecordColumns& columns, const QFontMetrics& metrics,
                                              const QRect& row) {
    Layout l;
    int x = row.left() + kPad;
    const int right = row.right() - kPad;
    // An empty column still takes its room when it has one, so the columns of all rows line up.
    const auto column = [&](const QString& text, int width) {
        if (width <= 0)
            return QRect();
        const QRect r(x, row.top(), width, row.height());
        x += width + kPad;
        return text.isEmpty() ? QRect() : r;
    };
    // The date column is as wide as the widest date; a search result found above any date line
    // leaves it blank.
    const bool hasDate = !columns.date.isEmpty() || !columns.time.isEmpty();
    int dateWidth = hasDate ? std::max(metrics.horizontalAdvance(columns.date),
                                       metrics.horizontalAdvance(QStringLiteral("12月30日 周三")))
                            : 0;
    int timeWidth = columns.time.isEmpty() ? 0 : metrics.horizontalAdvance(QStringLiteral("00:00"));
    // Where the row cannot hold the channel name beside them, the date goes first, then the time:
    // the name is never cut.
    const int channelWidth = metrics.horizontalAdvance(columns.channel);
    const auto fits = [&] {
        return (dateWidth ? dateWidth + kPad : 0) + (timeWidth ? timeWidth + kPad : 0) + channelWidth <= right - x + 1;
    };
    if (!fits())
        dateWidth = 0;
    if (!fits())
        timeWidth = 0;
    l.date = column(columns.date, dateWidth);
    l.time = column(columns.time, timeWidth);
    // The channel name at the right edge, whole; the title takes what is left between.
    const int channelLeft = std::max(x, right - channelWidth + 1);
    // A favourite is its name alone: at the left, where a list of names is read.
    const bool nameOnly = columns.date.isEmpty() && columns.time.isEmpty() && columns.title.isEmpty();
    if (!columns.channel.isEmpty())
        l.channel = QRect(nameOnly ? x : channelLeft, row.top(), channelWidth, row.height());
    const int titleRight = columns.channel.isEmpty() ? right : channelLeft - kPad - 1;
    if (!columns.title.isEmpty() && titleRight > x) {
        l.title = QRect(x, row.top(), titleRight - x + 1, row.height());
        l.titleShown = metrics.elidedText(columns.title, Qt::ElideRight, l.title.width());
    }
    return l;
}

QString RecordDelegate::ReadableText(const RecordColumns& columns) {
    QStringList parts;
    for (const QString& p : {columns.date, columns.time, columns.title})
        if (!p.isEmpty())
            parts << p;
    QString text = parts.join(u' ');
    if (!columns.channel.isEmpty())
        text += text.isEmpty() ? columns.channel : QStringLiteral(" — ") + columns.channel;
    return text;
}

void RecordDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();  // the background, focus and selection as the style draws them; the text is ours
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const RecordColumns columns = SplitRecord(RowText(index));
    const Layout l = LayOut(columns, opt.fontMetrics, opt.rect);
    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    const QColor text = opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    // The date and time are read less than the title: a softer shade of the same colour.
    QColor soft = text;
    if (!selected)
        soft.setAlphaF(0.72f);
    painter->save();
    painter->setFont(opt.font);
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine;
    painter->setPen(soft);
    if (!l.date.isNull())
        painter->drawText(l.date, flags | Qt::AlignLeft, columns.date);
    if (!l.time.isNull())
        painter->drawText(l.time, flags | Qt::AlignLeft, columns.time);
    painter->setPen(text);
    if (!l.title.isNull())
        painter->drawText(l.title, flags | Qt::AlignLeft, l.titleShown);
    if (!l.channel.isNull())
        painter->drawText(l.channel, flags | Qt::AlignLeft, columns.channel);
    painter->restore();
}

QSize RecordDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // As tall as the style makes a row; as wide as the view, so the title is cut, never the row.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (view)
        size.setWidth(view->viewport()->width());
    return size;
}

bool RecordDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
    if (!event || !view || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = ReadableText(SplitRecord(RowText(index)));
    // Plain text: a record is never read as markup.
    QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal), view);
    return true;
}
