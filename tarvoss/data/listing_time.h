#pragma once

#include <QStringView>
#include <QtGlobal>

// "HH:MM" at the start of a listing line as minutes of the day ("24:00", a day's end mark, as
// 1440); -1 when the line does not begin with a time. For decoded text and for a file's bytes alike.
template <class Char>
int MinuteOfDay(const Char* p, qsizetype n) {
    if (n < 5 || p[2] != Char(':'))
        return -1;
    const auto digit = [p](int i) {
        const int c = int(p[i]);
        return c >= '0' && c <= '9' ? c - '0' : -1;
    };
    const int h1 = digit(0), h2 = digit(1), m1 = digit(3), m2 = digit(4);
    if (h1 < 0 || h2 < 0 || m1 < 0 || m2 < 0)
        return -1;
    const int h = h1 * 10 + h2, m = m1 * 10 + m2;
    if (h == 24 && m == 0)
        return 1440;
    return h < 24 && m < 60 ? h * 60 + m : -1;
}

inline int ListingMinute(QStringView line) {
    return MinuteOfDay(line.utf16(), line.size());
}
