#pragma once

#include <QDateTime>
#include <QList>
#include <QStringList>

// How the schedule list draws its rows: day headings, the week view's day breaks, and today's
// programmes that are over and the one on air. The rows themselves are never changed.

enum class RowMark : quint8 {
    Plain,
    Heading,   // the first row of a day section (its weekday line)
    DayBreak,  // the week view's empty row after a day
    Past,      // a programme of today that has ended
    OnAir,     // today's programme on air
};

struct ScheduleMarks {
    QList<RowMark> rows;  // one per row
    int onAir = -1;       // the on-air row, -1 when none
    bool operator==(const ScheduleMarks&) const = default;
};

// The marks of `rows` as built for tab `tab` (1 the week, 2..8 one day) at `now`. Today's section
// is the one holding today's date line (a DateText); its programmes are timed as the listing
// orders them (a line earlier than the one above it is after midnight, so never past today), and
// the on-air one is the last that has begun, up to the end of the day. No date line for today,
// no past or on-air rows.
ScheduleMarks MarkScheduleRows(const QStringList& rows, int tab, const QDateTime& now);
