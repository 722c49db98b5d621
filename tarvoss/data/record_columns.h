#pragma once

#include <QString>

// A reminder, search result or favourite record as the lists draw it, in columns. The record
// itself (the list's text) is never changed; this is only how it looks.
struct RecordColumns {
    QString date;     // "12月23日 周三"; the date field as written when it names no date; "" when none
    QString time;     // "HH:MM", "" when the line begins with no time
    QString title;    // the rest of the line, trimmed
    QString channel;  // the channel name, trimmed
};

// "date,line,name,index" (a reminder or a search result: the line may hold commas, so the name is
// the field before the last and the line all between the first and that one), or a favourite
// "name" + spaces + "," + index. A text with no comma is shown whole as the title.
RecordColumns SplitRecord(const QString& record);

// "YY/MM/DD" as "12月23日 周三" (the year 20YY); "" when it names no date.
QString RecordDateText(const QString& dateText);
