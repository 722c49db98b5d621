/*
 * Builds the small SQLite database a test needs in place of converted programme details. One call
 * opens a connection of its own, creates the tables, stores the week in meta, then adds a
 * programme for each row and a channel for each distinct file. A single flag runs through these
 * steps: after the first failure no further statement is executed, and the caller gets false while
 * whatever was already written stays on disk.
 */
#pragma once

// Shared by the tests: a week's programme details file, written as the XMLTV conversion writes it.

#include "common/week.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

struct DetailsRow {
    QString file;  // the listing file's name without ".txt"
    int day = 0;
    QString start;
    QString stop;  // "yyyy-MM-dd HH:mm" or "" for NULL
    QString title;
    QString subTitle;
    QString description;
    QString categories;  // joined by "\n"
    QString episodeNs;
    QString episodeOnscreen;
    QString rating;
    QString starRating;
    int isNew = 0, premiere = 0, previouslyShown = 0;
    QString icon;
};

// Writes `weekFolder`/.details.sqlite with `rows`; `week` is the meta entry ('' = the folder's name).
inline bool WriteDetails(const QString& weekFolder, const QList<DetailsRow>& rows, const QString& week = QString()) {
    // The address of the caller's list keeps connection names apart while several lists are alive;
    // the name is free again after removeDatabase.
    const QString name = QStringLiteral("fixture-%1").arg(quintptr(&rows));
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(weekFolder + u'/' + QLatin1String(kDetailsFileName));
        ok = db.open();
        QSqlQuery q(db);
        // There is no IF NOT EXISTS, so a second call for a folder that already holds these tables
        // returns false.
        for (const char* sql :
             {"CREATE TABLE channel(file TEXT PRIMARY KEY, id TEXT, name TEXT, icon TEXT)",
              "CREATE TABLE programme(file TEXT NOT NULL, day INTEGER NOT NULL, start TEXT NOT NULL, stop TEXT, "
              "title TEXT, sub_title TEXT, description TEXT, categories TEXT, episode_ns TEXT, episode_onscreen TEXT, "
              "rating TEXT, star_rating TEXT, is_new INTEGER, premiere INTEGER, previously_shown INTEGER, icon TEXT)",
              "CREATE INDEX programme_at ON programme(file, day, start)",
              "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT)"})
            ok = ok && q.exec(QLatin1String(sql));
        q.prepare(QStringLiteral("INSERT INTO meta VALUES('week', ?)"));
        // A folder of "kvet/2008-01-14" gives "2008-01-14"; a trailing slash would give an empty
        // name.
        q.addBindValue(week.isEmpty() ? QFileInfo(weekFolder).fileName() : week);
        ok = ok && q.exec();
        const auto orNull = [](const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); };
        for (const DetailsRow& r : rows) {
            // The sixteen values are bound by position, so their order must follow the columns of
            // CREATE TABLE.
            q.prepare(QStringLiteral("INSERT INTO programme VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
            for (const QVariant& v :
                 {QVariant(r.file), QVariant(r.day), QVariant(r.start), orNull(r.stop), orNull(r.title),
                  orNull(r.subTitle), orNull(r.description), orNull(r.categories), orNull(r.episodeNs),
                  orNull(r.episodeOnscreen), orNull(r.rating), orNull(r.starRating), QVariant(r.isNew),
                  QVariant(r.premiere), QVariant(r.previouslyShown), orNull(r.icon)})
                q.addBindValue(v);
            ok = ok && q.exec();
            // Rows sharing a file meet the primary key here: two rows of "a" leave one channel,
            // with id "a.example".
            q.prepare(QStringLiteral("INSERT OR IGNORE INTO channel VALUES(?,?,?,?)"));
            q.addBindValue(r.file);
            q.addBindValue(r.file + QStringLiteral(".example"));
            q.addBindValue(r.file);
            q.addBindValue(QVariant());
            ok = ok && q.exec();
        }
        db.close();
    }
    // Qt wants no database or query object left on a connection being removed, hence the inner
    // block that ends their lives first.
    QSqlDatabase::removeDatabase(name);
    return ok;
}
