/*
 * Cuts one comma-separated record into the columns a list draws. SplitRecord finds commas from
 * both ends, because the programme line in the middle may hold commas of its own. It passes the
 * date field through RecordDateText and falls back to the field as written when that gives
 * nothing.
 */
#include "data/record_columns.h"

#include "data/channels.h"
#include "data/reminders.h"

#include <QDate>

namespace {

const QString kWeekdays[7] = {QStringLiteral("周一"), QStringLiteral("周二"), QStringLiteral("周三"),
                              QStringLiteral("周四"), QStringLiteral("周五"), QStringLiteral("周六"),
                              QStringLiteral("周日")};

bool LooksLikeDate(QStringView field) {
    return field.size() == 8 && field[2] == u'/' && field[5] == u'/';
}

}  // namespace

QString RecordDateText(const QString& dateText) {
    if (!LooksLikeDate(dateText))
        return {};
    // The strict parse also turns down what LooksLikeDate lets through, such as letters or month
    // 13. dayOfWeek() runs from 1 for Monday to 7, hence the less one below.
    const QDate date = QDate::fromString(QStringLiteral("20") + dateText, QStringLiteral("yyyy/MM/dd"));
    if (!date.isValid())
        return {};
    return QStringLiteral("%1月%2日 %3").arg(date.month()).arg(date.day()).arg(kWeekdays[date.dayOfWeek() - 1]);
}

RecordColumns SplitRecord(const QString& record) {
    RecordColumns c;
    const qsizetype first = record.indexOf(u',');
    if (first < 0) {
        c.title = TrimSpaces(record);
        return c;
    }
    const qsizetype last = record.lastIndexOf(u',');
    if (first == last) {  // a favourite: the padded name, then the index
        c.channel = TrimSpaces(record.left(first));
        return c;
    }
    const QString dateField = record.left(first);
    // For "26/01/05,20:00 A,B,News,7" this finds the comma before "News", so the line keeps "20:00
    // A,B". With only two commas it lands on first again.
    const qsizetype nameAt = record.lastIndexOf(u',', last - 1);
    QString line;
    if (nameAt > first) {
        line = record.mid(first + 1, nameAt - first - 1);
        c.channel = TrimSpaces(record.mid(nameAt + 1, last - nameAt - 1));
    } else {
        // Three fields: no channel name to tell apart from the line.
        line = record.mid(first + 1, last - first - 1);
    }
    c.date = RecordDateText(dateField);
    if (c.date.isEmpty())
        c.date = TrimSpaces(dateField);
    line = TrimSpaces(line);
    if (IsProgrammeLine(line) && line.size() >= 5) {
        c.time = line.left(5);
        c.title = line.mid(5).trimmed();
    } else {
        c.title = line;
    }
    return c;
}
