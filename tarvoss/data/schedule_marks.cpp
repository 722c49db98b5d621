#include "data/schedule_marks.h"

#include "common/week.h"
#include "data/details.h"
#include "data/reminders.h"

ScheduleMarks MarkScheduleRows(const QStringList& rows, int tab, const QDateTime& now) {
    ScheduleMarks marks;
    marks.rows.fill(RowMark::Plain, rows.size());
    if (rows.isEmpty())
        return marks;
    // A section begins at the first row and, in the week view, after each empty row.
    const bool week = tab == 1;
    for (int r = 0; r < rows.size(); ++r) {
        if (week && rows.at(r).isEmpty())
            marks.rows[r] = RowMark::DayBreak;
        else if (r == 0 || (week && rows.at(r - 1).isEmpty()))
            marks.rows[r] = RowMark::Heading;
    }

    const QString today = DateText(now.date());
    int dateRow = -1;
    for (int r = 0; r < rows.size(); ++r) {
        if (QStringView(rows.at(r)).left(8) == today) {
            dateRow = r;
            break;
        }
    }
    if (dateRow < 0)
        return marks;
    const int nowMinute = now.time().hour() * 60 + now.time().minute();
    // Today's programmes: from the date line to the end of its section, until the times go back.
    QList<int> programmes;
    int previous = -1;
    for (int r = dateRow + 1; r < rows.size(); ++r) {
        if (week && rows.at(r).isEmpty())
            break;
        if (!IsProgrammeLine(rows.at(r)))
            continue;
        const int m = ListingMinute(rows.at(r));
        if (m < 0)
            continue;
        if (m < previous)
            break;
        previous = m;
        programmes.append(r);
    }
    int onAir = -1;
    for (int i = 0; i < programmes.size(); ++i) {
        if (ListingMinute(rows.at(programmes.at(i))) > nowMinute)
            break;
        onAir = i;
    }
    if (onAir < 0)
        return marks;
    // "24:00" closes the day: once it is reached, nothing of today is on air.
    if (ListingMinute(rows.at(programmes.at(onAir))) < 1440) {
        marks.onAir = programmes.at(onAir);
        marks.rows[marks.onAir] = RowMark::OnAir;
    }
    for (int i = 0; i < onAir; ++i)
        if (marks.rows.at(programmes.at(i)) == RowMark::Plain)
            marks.rows[programmes.at(i)] = RowMark::Past;
    return marks;
}
