#pragma once

// Shared by the tests: a desktop whose clock, answers and menu choices the test sets, and a
// temporary program directory with GBK files in it.

#include "cp936.h"
#include "desktop.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QStringList>
#include <QTemporaryDir>

class FakeDesktop : public Desktop {
public:
    QDateTime now = QDateTime(QDate(2008, 1, 15), QTime(19, 30, 5));
    QList<int> menuChoices;        // answers for the next menus, 0 when none is left
    QList<QStringList> menusShown; // each menu's captions, "-" for a separator
    QList<bool> answers;           // answers for the next questions, false when none is left
    QStringList questions;         // every question asked, in order
    int beeps = 0;
    bool realPrograms = true;      // start and end programs for real
    QStringList started;           // programs asked to start when realPrograms is false
    QList<qint64> ended;           // programs asked to end

    FakeDesktop() { SetDesktop(this); }
    ~FakeDesktop() override { SetDesktop(nullptr); }

    QDateTime Now() override { return now; }
    int TrackMenu(QMenu& menu, const QPoint&) override {
        QStringList captions;
        for (const QAction* a : menu.actions())
            captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
        menusShown << captions;
        return menuChoices.isEmpty() ? 0 : menuChoices.takeFirst();
    }
    bool AskYesNo(QWidget*, const QString& text) override { return Answer(text); }
    bool AskOkCancel(QWidget*, const QString& text) override { return Answer(text); }
    void Beep() override { ++beeps; }
    qint64 StartProgram(const QString& path) override {
        if (realPrograms)
            return Desktop::StartProgram(path);
        started << path;
        return 0;
    }
    void EndProgram(qint64 pid) override {
        ended << pid;
        if (realPrograms)
            Desktop::EndProgram(pid);
    }
    QWidget* CreateWebView(QWidget*, const QUrl&) override { return nullptr; }

private:
    bool Answer(const QString& text) {
        questions << text;
        return answers.isEmpty() ? false : answers.takeFirst();
    }
};

inline bool WriteGbk(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(cp936::Encode(text)) >= 0;
}

inline QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString ReadGbk(const QString& path) { return cp936::Decode(ReadBytes(path)); }

// A temporary program directory: config.ini, kvet/<week>/ listing files.
class ProgramDir {
public:
    QString path() const { return m_dir.path(); }
    QString config() const { return m_dir.path() + QStringLiteral("/config.ini"); }
    QString week(const QString& weekStart) const { return m_dir.path() + QStringLiteral("/kvet/") + weekStart; }
    // `lines` joined with CR LF, as the listing files and config.ini are written.
    bool WriteConfig(const QStringList& lines) const { return WriteGbk(config(), lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")); }
    bool WriteListing(const QString& weekStart, const QString& name, const QStringList& lines) const {
        return WriteGbk(week(weekStart) + u'/' + name, lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    }

private:
    QTemporaryDir m_dir;
};
