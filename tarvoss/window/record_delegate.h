#pragma once

#include "data/record_columns.h"

#include <QStyledItemDelegate>

// Draws a reminder, search result or favourite record in columns: date with weekday, time, title
// (cut with "…" where the row is too narrow) and the channel name, which is never cut. The list's
// item text stays the record, so menus, drag and drop, reminders and config.ini see it unchanged.
// The tooltip gives the whole row as the columns read.
class RecordDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where each column is drawn in a row `width` pixels wide, for tests and tools that look.
    struct Layout {
        QRect date, time, title, channel;
        QString titleShown;  // the title as drawn (cut or whole)
    };
    static Layout LayOut(const RecordColumns& columns, const QFontMetrics& metrics, const QRect& row);
    // The row as one line of text, the columns joined by spaces.
    static QString ReadableText(const RecordColumns& columns);
};
