/*
 * Looks up programme details in a week folder's SQLite file and joins them with the listing's own
 * lines into what is shown for a schedule row. Find, Stops and Channel go through Open, which
 * compares the file's identity with the remembered one and then keeps, replaces or drops the
 * connection. DescribeScheduleRow works out day, start and end from the rows, then lets a matching
 * record replace the end. TimeRangeText and ProgrammeSummary only format that result.
 */
#include "data/details.h"

#include "common/week.h"
#include "data/reminders.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

QString Column(const QSqlQuery& q, int i) {
    return q.value(i).isNull() ? QString() : q.value(i).toString();
}

// A text in another form gives an invalid time, which callers must test with isValid.
QDateTime StopTime(const QString& text) {
    if (text.isEmpty())
        return {};
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
}

ProgrammeDetails FromRow(const QSqlQuery& q) {
    // Columns in the order of kProgrammeColumns.
    ProgrammeDetails d;
    d.start = Column(q, 0);
    d.stop = StopTime(Column(q, 1));
    d.title = Column(q, 2);
    d.subTitle = Column(q, 3);
    d.description = Column(q, 4);
    const QString categories = Column(q, 5);
    if (!categories.isEmpty())
        d.categories = categories.split(u'\n', Qt::SkipEmptyParts);
    d.episodeNs = Column(q, 6);
    d.episodeOnscreen = Column(q, 7);
    d.rating = Column(q, 8);
    d.starRating = Column(q, 9);
    // A NULL flag converts to 0 and so reads as false.
    d.isNew = q.value(10).toInt() != 0;
    d.premiere = q.value(11).toInt() != 0;
    d.previouslyShown = q.value(12).toInt() != 0;
    d.icon = Column(q, 13);
    return d;
}

// FromRow reads these by position: a column put in the middle shifts the indexes after it, so
// change both together.
constexpr char kProgrammeColumns[] =
    "start, stop, title, sub_title, description, categories, episode_ns, episode_onscreen, rating, star_rating, "
    "is_new, premiere, previously_shown, icon";

// The minute must not be negative but may pass the end of the day: 1500 gives the next day at
// 01:00.
QDateTime AtMinute(QDate date, int minute) {
    return QDateTime(date.addDays(minute / 1440), QTime((minute % 1440) / 60, minute % 60));
}

}  // namespace

// Device and inode tell a replaced file from the old one even when size and time agree; size and
// modification time reveal a rewrite in place. Outside Unix only the last two are compared.
struct DetailsStore::Identity {
    qint64 dev = 0;
    qint64 ino = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    bool operator==(const Identity&) const = default;

    static std::optional<Identity> Of(const QString& path) {
#ifdef Q_OS_UNIX
        struct stat st {};
        // A directory or other non-regular file of that name counts as no file.
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            return std::nullopt;
        return Identity{qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size),
                        qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
#else
        const QFileInfo info(path);
        if (!info.isFile())
            return std::nullopt;
        return Identity{0, 0, info.size(), info.lastModified().toMSecsSinceEpoch() * 1000000};
#endif
    }
};

// Constructor and destructor are defined here, after Identity is complete, because the unique_ptr
// member must be able to delete it.
DetailsStore::DetailsStore() = default;

DetailsStore::~DetailsStore() {
    Close();
}

void DetailsStore::SetWeekFolder(const QString& weekFolder) {
    if (weekFolder == m_weekFolder)
        return;
    // Only closes; the new folder's file is opened by the next lookup.
    Close();
    m_weekFolder = weekFolder;
}

bool DetailsStore::HasDetails() {
    return Open();
}

void DetailsStore::Close() {
    if (!m_connection.isEmpty()) {
        {
            // The handle lives in its own block because Qt wants no QSqlDatabase copy left when
            // removeDatabase runs. The false keeps the call from opening a closed connection.
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
        m_connection.clear();
    }
    // Without an identity the next Open cannot take its shortcut and tries the file afresh.
    m_identity.reset();
    m_missing = false;
}

bool DetailsStore::Open() {
    if (m_weekFolder.isEmpty())
        return false;
    const QString path = m_weekFolder + u'/' + QLatin1String(kDetailsFileName);
    // One status call per lookup: a week swapped in under the same folder name brings a new file.
    const std::optional<Identity> now = Identity::Of(path);
    if (!now) {
        Close();
        m_missing = true;
        return false;
    }
    // The same file as at the last try keeps that try's outcome: an open connection is reused, and
    // a refused file, which left the connection name empty, is not opened again until it changes.
    if (m_identity && *m_identity == *now)
        return !m_connection.isEmpty();
    Close();
    // Remembered before the attempt, so that a failure is remembered too.
    m_identity = std::make_unique<Identity>(*now);

    static QAtomicInt serial;
    // Connection names are shared by the whole process; the counter keeps several stores, or one
    // store's successive connections, from replacing each other.
    const QString name = QStringLiteral("tarvoss-details-%1").arg(serial.fetchAndAddRelaxed(1));
    bool usable = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Read-only, so a lookup never creates or changes the file; a locked database is waited
        // for at most 200 ms.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=200"));
        if (db.open()) {
            // A file that names another week is never paired with this one.
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT value FROM meta WHERE key = 'week'"));
            // The stored week must equal the last component of the folder's path.
            usable = q.exec() && q.next() && q.value(0).toString() == QFileInfo(m_weekFolder).fileName();
        }
        if (!usable)
            db.close();
    }
    if (!usable) {
        // As in Close, the handle and the query have left their scope before the connection is
        // removed.
        QSqlDatabase::removeDatabase(name);
        m_missing = true;
        return false;
    }
    m_connection = name;
    m_missing = false;
    return true;
}

std::optional<ProgrammeDetails> DetailsStore::Find(const QString& listingFile, int day, const QString& start,
                                                   const QString& title) {
    // Arguments that cannot match are refused before the file is looked at.
    if (day < 0 || day > 6 || start.isEmpty() || !Open())
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT %1 FROM programme WHERE file = ? AND day = ? AND start = ? ORDER BY rowid")
                  .arg(QLatin1String(kProgrammeColumns)));
    q.addBindValue(DetailsFileKey(listingFile));
    q.addBindValue(day);
    q.addBindValue(start);
    if (!q.exec())
        return std::nullopt;
    std::optional<ProgrammeDetails> first;
    while (q.next()) {
        ProgrammeDetails d = FromRow(q);
        // Rows come in stored order. An empty title accepts the first; otherwise the search goes
        // on for an exact title, with the first row kept as the fallback.
        if (title.isEmpty() || d.title == title)
            return d;
        if (!first)
            first = std::move(d);
    }
    return first;
}

QList<std::pair<int, QDateTime>> DetailsStore::Stops(const QString& listingFile, int fromDay, int toDay) {
    QList<std::pair<int, QDateTime>> stops;
    if (!Open())
        return stops;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // The rows are read once from start to end, so the driver need not keep them for stepping
    // back.
    q.setForwardOnly(true);
    q.prepare(
        QStringLiteral("SELECT day, start, stop FROM programme WHERE file = ? AND day >= ? AND day <= ? AND "
                       "stop IS NOT NULL ORDER BY day, start"));
    q.addBindValue(DetailsFileKey(listingFile));
    q.addBindValue(fromDay);
    q.addBindValue(toDay);
    if (!q.exec())
        return stops;
    while (q.next()) {
        const int minute = ListingMinute(Column(q, 1));
        const QDateTime stop = StopTime(Column(q, 2));
        // Tuesday 19:30 is keyed 1 * 1440 + 1170 = 2610. Rows whose start or stop cannot be read
        // are left out.
        if (minute >= 0 && stop.isValid())
            stops.append({q.value(0).toInt() * 1440 + minute, stop});
    }
    return stops;
}

std::optional<ChannelDetails> DetailsStore::Channel(const QString& listingFile) {
    if (!Open())
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT id, name, icon FROM channel WHERE file = ?"));
    q.addBindValue(DetailsFileKey(listingFile));
    if (!q.exec() || !q.next())
        return std::nullopt;
    return ChannelDetails{Column(q, 0), Column(q, 1), Column(q, 2)};
}

QString DetailsFileKey(const QString& listingFile) {
    // The suffix is matched with case, and a name without it is already the key.
    return listingFile.endsWith(QLatin1String(".txt")) ? listingFile.chopped(4) : listingFile;
}

ProgrammeInfo DescribeScheduleRow(const QStringList& rows, int row, int tab, QDate monday, DetailsStore* store,
                                  const QString& listingFile) {
    ProgrammeInfo info;
    if (row < 0 || row >= rows.size())
        return info;
    info.line = rows.at(row);
    // In a day tab the number gives the day, so tab 4 is 2, Wednesday; in the week view it depends
    // on the rows around. Anything outside 0 to 6 becomes -1 below.
    info.day = tab == 1 ? TxWeek(rows, row) : tab - 2;
    if (info.day < 0 || info.day > 6)
        info.day = -1;
    // Captions and empty rows keep only their text and day; an empty start is how later functions
    // recognise them.
    if (!IsProgrammeLine(info.line) || ListingMinute(info.line) < 0)
        return info;
    info.start = info.line.left(5);
    info.title = info.line.mid(5).trimmed();

    // The day section around the row: in the week view an empty row ends it.
    int first = row;
    // A day tab has no such separators to heed, so there the section is the whole list.
    while (first > 0 && !(tab == 1 && rows.at(first - 1).isEmpty()))
        --first;
    int last = row;
    while (last + 1 < rows.size() && !(tab == 1 && rows.at(last + 1).isEmpty()))
        ++last;

    // Lines after midnight stand below the evening's: each step back in time is a day later.
    int dayShift = 0, previous = -1;
    // For rows 22:00, 23:30, 00:40 with the last one described, 00:40 is one step back, so
    // dayShift is 1 and the date is the day after the section's. Rows without a time do not count.
    for (int r = first; r <= row; ++r) {
        const int m = IsProgrammeLine(rows.at(r)) ? ListingMinute(rows.at(r)) : -1;
        if (m < 0)
            continue;
        if (previous >= 0 && m < previous)
            ++dayShift;
        previous = m;
    }
    const int startMinute = ListingMinute(info.line);
    if (monday.isValid() && info.day >= 0) {
        info.date = monday.addDays(info.day + dayShift);
        info.startAt = AtMinute(info.date, startMinute);
        for (int r = row + 1; r <= last; ++r) {
            const int m = IsProgrammeLine(rows.at(r)) ? ListingMinute(rows.at(r)) : -1;
            // Rows with the same start are passed over, since they would give a length of zero.
            // After 23:30, a next row of 00:40 ends the programme on the following day.
            if (m < 0 || m == startMinute)
                continue;
            info.endAt = AtMinute(m < startMinute ? info.date.addDays(1) : info.date, m);
            break;
        }
    }
    if (store && !listingFile.isEmpty() && info.day >= 0) {
        // Looked up under the section's day, not the shifted date, so a line after midnight still
        // asks for the evening's day.
        info.details = store->Find(listingFile, info.day, info.start, info.title);
        // A stop that is not after the start is ignored and the end taken from the listing stays.
        // With no known start there is nothing to compare, and the stop is accepted.
        if (info.details && info.details->stop.isValid() &&
            (!info.startAt.isValid() || info.details->stop > info.startAt))
            info.endAt = info.details->stop;
    }
    if (info.endAt.isValid())
        info.end = TimeText(info.endAt.time());
    return info;
}

QString EpisodeText(const QString& episodeNs, const QString& onscreen) {
    // The on-screen text wins whole; the numbers are not mixed into it.
    if (!onscreen.trimmed().isEmpty())
        return onscreen.trimmed();
    // xmltv_ns: "season.episode.part", each zero-based and each optionally "n/total".
    const QStringList parts = episodeNs.split(u'.');
    // Gives the one-based number, or -1 for a part that is absent, blank or not a number.
    // "1.4/10.0/1" gives season 2 and episode 5.
    const auto number = [&parts](int i) -> int {
        if (i >= parts.size())
            return -1;
        bool ok = false;
        const int n = parts.at(i).section(u'/', 0, 0).trimmed().toInt(&ok);
        return ok && n >= 0 ? n + 1 : -1;
    };
    QStringList out;
    if (const int s = number(0); s > 0)
        out << QStringLiteral("第%1季").arg(s);
    if (const int e = number(1); e > 0)
        out << QStringLiteral("第%1集").arg(e);
    // A part of a total of one says nothing and is dropped, as with "0/1". p > 0 also shows that a
    // third part exists, which at(2) needs.
    if (const int p = number(2); p > 0 && parts.at(2).section(u'/', 1, 1).trimmed() != QLatin1String("1"))
        out << QStringLiteral("第%1部分").arg(p);
    return out.join(u' ');
}

QString TimeRangeText(const ProgrammeInfo& info) {
    if (info.start.isEmpty())
        return {};
    if (info.end.isEmpty())
        return QStringLiteral("%1 起").arg(info.start);
    // This is -1 when the week is unknown: the end may then come from the details while startAt is
    // invalid, and the range is shown without a length.
    const int minutes = info.Minutes();
    if (minutes <= 0)
        return QStringLiteral("%1–%2").arg(info.start, info.end);
    // 45 shows minutes only, 120 whole hours only, and 95 one hour and 35 minutes.
    const QString length = minutes >= 60 && minutes % 60 == 0 ? QStringLiteral("%1小时").arg(minutes / 60)
                           : minutes >= 60 ? QStringLiteral("%1小时%2分钟").arg(minutes / 60).arg(minutes % 60)
                                           : QStringLiteral("%1分钟").arg(minutes);
    return QStringLiteral("%1–%2（%3）").arg(info.start, info.end, length);
}

QString ProgrammeSummary(const ProgrammeInfo& info) {
    if (info.start.isEmpty())
        return info.line;
    QStringList lines;
    lines << TimeRangeText(info);
    const std::optional<ProgrammeDetails>& d = info.details;
    lines << (d && !d->title.isEmpty() ? d->title : info.title);
    if (d) {
        if (!d->subTitle.isEmpty())
            lines << d->subTitle;
        if (const QString episode = EpisodeText(d->episodeNs, d->episodeOnscreen); !episode.isEmpty())
            lines << episode;
        if (!d->categories.isEmpty())
            lines << QStringLiteral("类别：%1").arg(d->categories.join(QStringLiteral("、")));
        if (!d->description.isEmpty()) {
            // A tooltip is a glance: the start of a long description, the rest in the details window.
            constexpr qsizetype kTipChars = 200;
            // Line breaks and runs of blanks become single spaces, so the description stays one
            // line of the tooltip and the limit is spent on text.
            QString text = d->description.simplified();
            if (text.size() > kTipChars)
                text = text.left(kTipChars) + QStringLiteral("…");
            lines << text;
        }
    }
    return lines.join(u'\n');
}
