/*
 * Turns guide timestamps into UTC seconds since 1970 and shifts such seconds to a zone's local
 * clock. ParseXmltvTime checks the text and builds on the digit reader and the day count, while
 * ZoneClock works from the resulting number alone. ZoneClock keeps the last offset it found, so
 * Local changes its state, and times in ascending order cost few lookups.
 */
#pragma once

// XMLTV's times and the zone's clock. Internal to the converter.

#include <QDate>
#include <QDateTime>
#include <QStringView>
#include <QTimeZone>

#include <algorithm>
#include <limits>

namespace listings::xmltv_detail {

// ---- times ---------------------------------------------------------------------------------------

inline qint64 DaysFromCivil(int y, int m, int d) {
    // Years start in March here, so a leap day falls at the year's end. For 1970-01-01, y is 1969,
    // era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = int(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The caller must ensure that at + count stays within the text; there is no bounds check here.
inline bool Digits(QStringView s, qsizetype at, int count, int& value) {
    value = 0;
    for (int k = 0; k < count; ++k) {
        const char16_t c = s[at + k].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
    }
    return true;
}

// XMLTV's "YYYYMMDDhhmmss ±hhmm"; seconds, minutes and the offset may be missing (no offset is UTC).
inline bool ParseXmltvTime(QStringView text, qint64& utc) {
    const QStringView s = text.trimmed();
    qsizetype n = 0;
    while (n < s.size() && s[n].isDigit() && s[n].unicode() < 128)
        ++n;
    if (n != 10 && n != 12 && n != 14)
        return false;
    int year, month, day, hour, minute = 0, second = 0;
    // The results can be ignored, since the first n characters are known to be ASCII digits.
    Digits(s, 0, 4, year);
    Digits(s, 4, 2, month);
    Digits(s, 6, 2, day);
    Digits(s, 8, 2, hour);
    if (n >= 12)
        Digits(s, 10, 2, minute);
    if (n >= 14)
        Digits(s, 12, 2, second);
    // The month is tested before QDate uses it. Year 0 fails too, because QDate has no such year
    // and reports 0 days.
    if (month < 1 || month > 12 || day < 1 || day > QDate(year, month, 1).daysInMonth() || hour > 23 || minute > 59 ||
        second > 60)
        return false;
    int offset = 0;
    QStringView rest = s.mid(n).trimmed();
    if (!rest.isEmpty()) {
        const char16_t sign = rest[0].unicode();
        if (sign != u'+' && sign != u'-')
            return false;
        rest = rest.mid(1);
        int oh = 0, om = 0;
        if (rest.size() == 4 && Digits(rest, 0, 2, oh) && Digits(rest, 2, 2, om)) {
        } else if (rest.size() == 5 && rest[2] == u':' && Digits(rest, 0, 2, oh) && Digits(rest, 3, 2, om)) {
        } else {
            return false;
        }
        if (oh > 14 || om > 59)
            return false;
        offset = (oh * 3600 + om * 60) * (sign == u'-' ? -1 : 1);
    }
    // A leap second, 60, counts as 59. The offset is subtracted: 08:00 at +0800 is 00:00 UTC.
    utc = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + std::min(second, 59) - offset;
    return true;
}

// The zone's offset, looked up once per stretch between two of its transitions.
class ZoneClock {
public:
    explicit ZoneClock(const QTimeZone& zone) : m_zone(zone.isValid() ? zone : QTimeZone::utc()) {}

    qint64 Local(qint64 utc) {
        if (utc < m_from || utc >= m_to)
            Lookup(utc);
        return utc + m_offset;
    }

private:
    void Lookup(qint64 utc) {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(utc, Qt::UTC);
        m_offset = m_zone.offsetFromUtc(at);
        // The added second lets a transition exactly at utc count as the stretch's start.
        const QTimeZone::OffsetData before = m_zone.previousTransition(at.addSecs(1));
        const QTimeZone::OffsetData after = m_zone.nextTransition(at);
        m_from = before.atUtc.isValid() ? before.atUtc.toSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        m_to = after.atUtc.isValid() ? after.atUtc.toSecsSinceEpoch() : std::numeric_limits<qint64>::max();
        // Keeps m_from <= utc < m_to, whatever the zone data returns.
        if (m_from > utc)
            m_from = utc;
        if (m_to <= utc)
            m_to = utc + 1;
    }

    QTimeZone m_zone;
    // An empty range, so the first Local call has to look up.
    qint64 m_from = 1;
    qint64 m_to = 0;
    int m_offset = 0;
};

}  // namespace listings::xmltv_detail
