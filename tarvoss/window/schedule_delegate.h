#pragma once

#include "data/schedule_marks.h"

#include <QDateTime>
#include <QStyledItemDelegate>

#include <functional>

class QAbstractItemView;

// The schedule list as a reader scans it: day headings drawn as headings, the week view's empty
// rows as a rule between days, today's programmes that are over dimmed and the one on air in
// bold on a tint of the palette's highlight. The rows' texts and the selection are the list's;
// only their look changes. Colours come from the view's palette, so light and dark themes read.
class ScheduleDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Becomes the item delegate of `view`.
    explicit ScheduleDelegate(QAbstractItemView* view);

    // The marks of the rows now in the list, built for tab `tab` at `now`: after every rebuild
    // and at every clock tick. Repaints only the rows whose mark changed; returns the on-air row.
    int Update(const QStringList& rows, int tab, const QDateTime& now);
    const ScheduleMarks& Marks() const { return m_marks; }
    RowMark MarkOf(int row) const;
    // Scrolls the on-air row into view (in the middle when it has to move), selecting nothing.
    void ScrollToOnAir();

    // The row's tooltip (plain text; "" leaves the list's own), e.g. the programme's details.
    void SetToolTip(std::function<QString(int row)> tip) { m_tip = std::move(tip); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    QAbstractItemView* m_view;
    ScheduleMarks m_marks;
    std::function<QString(int)> m_tip;
};
