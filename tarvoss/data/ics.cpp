/*
 * Exports reminders as an iCalendar file, to disk or to standard output. ExportIcsMain takes the
 * records and the lead time from config.ini, WriteIcsFile handles the output, and RemindersIcs
 * builds the content, with free text passing through IcsEscape and each line through IcsFold. End
 * times are worked out from the week's listing files, read through a cache that lasts for one
 * export. A record with no start time is counted and left out.
 */
#include "data/ics.h"

#include "common/settings.h"
#include "common/week.h"
#include "data/channels.h"
#include "data/listing.h"
#include "data/listing_time.h"
#include "data/reminder_schedule.h"
#include "data/reminders.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>

namespace {
// The listing files read for one export, by path: many reminders of one channel read it once.
class ListingCache {
public:
    // The reference points into the hash, so use it before the next call: an insertion may move
    // the entries.
    const QStringList& Lines(const QString& weekFolder, const QString& channelName) {
        const QString key = weekFolder + u'\n' + channelName;
        auto it = m_lines.constFind(key);
        if (it == m_lines.cend()) {
            const QString file = GetTvFileName(weekFolder, channelName);
            // A channel without a file is stored as an empty list, so it too is looked up only
            // once.
            it = m_lines.insert(key, file.isEmpty() ? QStringList() : ReadListingLines(weekFolder + u'/' + file));
        }
        return *it;
    }

private:
    QHash<QString, QStringList> m_lines;
};

std::optional<QDateTime> EndFromListing(ListingCache& cache, const QString& programDir, const QString& record,
                                        const QDateTime& start) {
    const QStringList f = record.split(u',');
    // Field 1 is the listing line and field 2 the channel; without a channel there is no listing
    // to search.
    if (f.size() < 3 || f.at(2).isEmpty())
        return std::nullopt;
    const QDate day = start.date();
    const QString weekFolder = WeekFolderFor(programDir, WeekStartFor(day));
    const QStringList& lines = cache.Lines(weekFolder, f.at(2));
    if (lines.isEmpty())
        return std::nullopt;
    const int weekday = day.dayOfWeek() - 1;
    const int startMinute = start.time().hour() * 60 + start.time().minute();
    const QStringList today = DaySection(lines, weekday);
    // The record's own line, else the first with its start time.
    qsizetype at = today.indexOf(f.at(1));
    if (at < 0) {
        for (qsizetype i = 0; i < today.size() && at < 0; ++i) {
            if (ListingMinute(today.at(i)) == startMinute)
                at = i;
        }
    }
    if (at < 0)
        return std::nullopt;
    // Listings run past midnight within a day's section: a time earlier than the one before it
    // is on the next day.
    int previous = startMinute;
    int dayOffset = 0;
    for (qsizetype i = at + 1; i < today.size(); ++i) {
        const int m = ListingMinute(today.at(i));
        // Lines with no time, or with the programme's own start time, cannot mark its end.
        if (m < 0 || m == previous)
            continue;
        // From 23:30 (1410) to 00:40 (40) the time falls, so the end is 00:40 on the next day.
        if (m < previous)
            ++dayOffset;
        return QDateTime(day.addDays(dayOffset), QTime(0, 0)).addSecs(qint64(m) * 60);
    }
    // A line past the section's midnight has its record dated the section's day, a day before it
    // is on; the next day's first programme would make it last a day and more, so it gets no end.
    bool afterMidnight = false;
    for (qsizetype i = 0; i < at; ++i)
        afterMidnight = afterMidnight || ListingMinute(today.at(i)) > startMinute;
    // Sunday's following day is not in this week's lines, so the last programme of Sunday gets no
    // end here.
    if (weekday < 6 && dayOffset == 0 && !afterMidnight) {
        // The last line of a day runs until the next day's first timed line: Monday 23:10 with
        // Tuesday opening at 06:00 ends on Tuesday at 06:00.
        for (const QString& line : DaySection(lines, weekday + 1)) {
            const int m = ListingMinute(line);
            if (m >= 0)
                return QDateTime(day.addDays(1), QTime(0, 0)).addSecs(qint64(m) * 60);
        }
    }
    return std::nullopt;
}

QString UtcText(const QDateTime& t) {
    // Times in UTC, marked by the Z, spare the calendar a time zone definition.
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}
}  // namespace

std::optional<QDateTime> ProgrammeEnd(const QString& programDir, const QString& record, const QDateTime& start) {
    // This cache serves a single call; for many records RemindersIcs shares one instead.
    ListingCache cache;
    return EndFromListing(cache, programDir, record, start);
}

QString IcsEscape(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
            case u'\\':
                out += QStringLiteral("\\\\");
                break;
            case u';':
                out += QStringLiteral("\\;");
                break;
            case u',':
                out += QStringLiteral("\\,");
                break;
            case u'\r':
                // The CR adds nothing here and the LF that follows writes the break; a CR on its
                // own writes one itself.
                if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                    break;  // CR LF is one break
                out += QStringLiteral("\\n");
                break;
            case u'\n':
                out += QStringLiteral("\\n");
                break;
            default:
                // Other control characters and DEL become a space; a tab is kept.
                out += (c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7F ? QChar(u' ') : c;
        }
    }
    return out;
}

QByteArray IcsFold(const QString& line) {
    const QByteArray utf8 = line.toUtf8();
    QByteArray out;
    // Each fold adds three octets, CR, LF and a blank, and the last line end adds two.
    out.reserve(utf8.size() + utf8.size() / 70 * 3 + 2);
    qsizetype from = 0;
    int room = 75;  // octets on this physical line; a continuation's leading blank takes one
    while (utf8.size() - from > room) {
        qsizetype cut = from + room;
        // The octet at cut would open the next line, so cut moves back while that octet continues
        // a character. With "SUMMARY:" and three-octet characters, 75 falls inside the 23rd
        // character and the line ends at 74.
        while (cut > from && (uchar(utf8.at(cut)) & 0xC0) == 0x80)
            --cut;  // never inside a character
        out += utf8.mid(from, cut - from);
        out += "\r\n ";
        from = cut;
        room = 74;
    }
    out += utf8.mid(from);
    out += "\r\n";
    return out;
}

QByteArray RemindersIcs(const QStringList& records, const QString& programDir, int leadMinutes, const QDateTime& stamp,
                        int* skipped) {
    ListingCache cache;
    QByteArray out;
    const auto put = [&out](const QString& line) { out += IcsFold(line); };
    put(QStringLiteral("BEGIN:VCALENDAR"));
    put(QStringLiteral("VERSION:2.0"));
    put(QStringLiteral("PRODID:-//vindla//tarvoss 1.0//ZH"));
    put(QStringLiteral("CALSCALE:GREGORIAN"));
    put(QStringLiteral("METHOD:PUBLISH"));
    put(QStringLiteral("X-WR-CALNAME:") + IcsEscape(QStringLiteral("电视节目提醒")));
    int left = 0;
    QHash<QString, int> copies;  // equal records get UIDs of their own
    const QString dtstamp = UtcText(stamp);
    // Keeps the trigger from being negative or beyond the longest lead allowed.
    const int lead = std::clamp(leadMinutes, 0, kMaxRemindLead);
    for (const QString& record : records) {
        const std::optional<QDateTime> start = ReminderStart(record, stamp.toLocalTime());
        if (!start) {
            ++left;
            continue;
        }
        const QStringList f = record.split(u',');
        const QString line = f.at(1);
        // The first five characters are the time; a line with nothing after them is used whole, so
        // the summary is not left empty for want of a title.
        const QString title = line.mid(5).trimmed().isEmpty() ? line.trimmed() : line.mid(5).trimmed();
        const QString channel = f.value(2);
        // The same record exported again keeps its UID, so a calendar updates instead of doubling.
        const int copy = copies[record]++;
        // The number makes the first of several equal records hash with 0 and the second with 1.
        // Changing the hashed text or the length of 32 digits would give events already imported a
        // new UID, and calendars would show them twice.
        const QByteArray hash =
            QCryptographicHash::hash((record + u'\n' + QString::number(copy)).toUtf8(), QCryptographicHash::Sha1)
                .toHex()
                .left(32);
        put(QStringLiteral("BEGIN:VEVENT"));
        put(QStringLiteral("UID:") + QString::fromLatin1(hash) + QStringLiteral("@tarvoss.vindla.net"));
        put(QStringLiteral("DTSTAMP:") + dtstamp);
        put(QStringLiteral("DTSTART:") + UtcText(*start));
        const std::optional<QDateTime> end = EndFromListing(cache, programDir, record, *start);
        // An end at or before the start is left out, leaving the event with its start only.
        if (end && *end > *start)
            put(QStringLiteral("DTEND:") + UtcText(*end));
        put(QStringLiteral("SUMMARY:") + IcsEscape(title));
        if (!channel.isEmpty())
            put(QStringLiteral("LOCATION:") + IcsEscape(channel));
        // IcsEscape turns the line break into a written \n, so it cannot break the property's
        // line.
        put(QStringLiteral("DESCRIPTION:") + IcsEscape(line + u'\n' + channel));
        put(QStringLiteral("BEGIN:VALARM"));
        put(QStringLiteral("ACTION:DISPLAY"));
        put(QStringLiteral("DESCRIPTION:") + IcsEscape(title));
        // A lead of 10 gives -PT10M, ten minutes before the start; 0 fires at the start itself.
        put(lead > 0 ? QStringLiteral("TRIGGER:-PT%1M").arg(lead) : QStringLiteral("TRIGGER:PT0M"));
        put(QStringLiteral("END:VALARM"));
        put(QStringLiteral("END:VEVENT"));
    }
    put(QStringLiteral("END:VCALENDAR"));
    if (skipped)
        *skipped = left;
    return out;
}

bool WriteIcsFile(const QString& file, const QStringList& records, const QString& programDir, int leadMinutes,
                  QString* error) {
    const QByteArray ics = RemindersIcs(records, programDir, leadMinutes, QDateTime::currentDateTimeUtc());
    if (file == u'-') {
        QFile out;
        // A short write counts as failure, and the flush brings out errors that buffering would
        // hide. QFile does not close a stdout it was handed.
        if (!out.open(stdout, QIODevice::WriteOnly) || out.write(ics) != ics.size() || !out.flush()) {
            if (error)
                *error = out.errorString();
            return false;
        }
        return true;
    }
    // Replaced whole or not at all: a calendar that watches the file never reads half of it.
    QSaveFile out(file);
    // The data goes to a temporary file, and commit puts it in place of the old one only if all of
    // it was written.
    if (!out.open(QIODevice::WriteOnly) || out.write(ics) != ics.size() || !out.commit()) {
        if (error)
            *error = out.errorString();
        out.cancelWriting();
        return false;
    }
    return true;
}

int ExportIcsMain(const QString& programDir, const QString& file) {
    const QString settings = programDir + QStringLiteral("/config.ini");
    const QStringList records = ReadSettingList(settings, QStringLiteral("tx"));
    const ReminderOptions options = ReadReminderOptions(settings);
    QString error;
    // An empty name stops the condition before anything is built or written, and the message below
    // then asks for a name instead of quoting an error.
    if (file.isEmpty() || !WriteIcsFile(file, records, programDir, options.leadMinutes, &error)) {
        const QString message =
            file.isEmpty() ? QStringLiteral("tarvoss: --export-ics needs a file name (or - for standard output)")
                           : QStringLiteral("tarvoss: %1: %2").arg(file, error);
        // Standard error carries the message, so it cannot mix with a calendar written to standard
        // output.
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
