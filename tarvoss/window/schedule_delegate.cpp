/*
 * Draws the schedule rows according to a mark kept for each one. Update computes the marks from
 * the list's texts, the tab and the time, and asks for a repaint where a mark differs; paint and
 * ScrollToOnAir then work from the stored result and never look at the clock. Update therefore has
 * to run after the rows change, or the marks still describe the old rows. Tooltips are separate:
 * their text comes from a callback that is given the row number.
 */
#include "window/schedule_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QTextDocument>
#include <QToolTip>

namespace {

// t is the share of b: 0 gives a, 1 gives b, and 0.10 from white towards black gives a light grey
// of 0.9. Alpha is not carried over, so the result is opaque.
QColor Mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() * (1 - t) + b.redF() * t), float(a.greenF() * (1 - t) + b.greenF() * t),
                            float(a.blueF() * (1 - t) + b.blueF() * t));
}

}  // namespace

ScheduleDelegate::ScheduleDelegate(QAbstractItemView* view) : QStyledItemDelegate(view), m_view(view) {
    view->setItemDelegate(this);
}

RowMark ScheduleDelegate::MarkOf(int row) const {
    return row >= 0 && row < m_marks.rows.size() ? m_marks.rows.at(row) : RowMark::Plain;
}

int ScheduleDelegate::Update(const QStringList& rows, int tab, const QDateTime& now) {
    ScheduleMarks marks = MarkScheduleRows(rows, tab, now);
    if (marks == m_marks)
        return m_marks.onAir;
    QAbstractItemModel* model = m_view->model();
    const ScheduleMarks old = std::move(m_marks);
    // The new marks go in before the comparison, because MarkOf reads m_marks.
    m_marks = std::move(marks);
    if (model) {
        // The longer list sets the range, as a row without a mark counts as Plain: going from 5
        // marks to 3 still checks rows 3 and 4.
        const int n = int(std::max(old.rows.size(), m_marks.rows.size()));
        for (int r = 0; r < n && r < model->rowCount(); ++r) {
            const RowMark before = r < old.rows.size() ? old.rows.at(r) : RowMark::Plain;
            if (before != MarkOf(r))
                m_view->update(model->index(r, 0));
        }
    }
    return m_marks.onAir;
}

void ScheduleDelegate::ScrollToOnAir() {
    QAbstractItemModel* model = m_view->model();
    if (m_marks.onAir < 0 || !model || m_marks.onAir >= model->rowCount())
        return;
    m_view->scrollTo(model->index(m_marks.onAir, 0), QAbstractItemView::PositionAtCenter);
}

void ScheduleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const RowMark mark = MarkOf(index.row());
    QStyleOptionViewItem opt = option;
    // This fills opt from the model, so it has to come before the changes below, which it could
    // overwrite.
    initStyleOption(&opt, index);
    const QPalette& pal = opt.palette;
    const bool selected = opt.state & QStyle::State_Selected;
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();

    switch (mark) {
        case RowMark::Plain:
            break;
        case RowMark::DayBreak: {
            // An empty row stays a row (it can be chosen); drawn as a rule between two days.
            style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
            painter->save();
            painter->setPen(QPen(Mix(pal.color(QPalette::Base), pal.color(QPalette::Text), 0.35), 1));
            const int y = opt.rect.center().y();
            painter->drawLine(opt.rect.left() + 4, y, opt.rect.right() - 4, y);
            painter->restore();
            return;
        }
        case RowMark::Heading:
            opt.font.setBold(true);
            // A selected row gets no tint, so the selection's own colours stay in place.
            if (!selected)
                opt.backgroundBrush = Mix(pal.color(QPalette::Base), pal.color(QPalette::Text), 0.10);
            break;
        case RowMark::Past:
            if (!selected)
                opt.palette.setColor(QPalette::Text, Mix(pal.color(QPalette::Base), pal.color(QPalette::Text), 0.55));
            break;
        case RowMark::OnAir:
            opt.font.setBold(true);
            if (!selected)
                opt.backgroundBrush = Mix(pal.color(QPalette::Base), pal.color(QPalette::Highlight), 0.28);
            break;
    }
    // The option holds its metrics apart from its font; without this, bold text would be measured
    // with the widths of the regular font.
    opt.fontMetrics = QFontMetrics(opt.font);
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    if (mark == RowMark::OnAir) {
        // A bar at the left edge: the row still reads as on air while it is selected.
        painter->save();
        painter->fillRect(QRect(opt.rect.left(), opt.rect.top(), 3, opt.rect.height()),
                          selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Highlight));
        painter->restore();
    }
}

bool ScheduleDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
    if (!event || !view || event->type() != QEvent::ToolTip || !index.isValid() || !m_tip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = m_tip(index.row());
    if (tip.isEmpty())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // The conversion escapes markup characters and yields rich text, which lets a long tip wrap.
    QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal), view);
    return true;
}
