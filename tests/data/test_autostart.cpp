// The autostart entry: written for the installed guide, read back as a desktop would, removed.

#include "data/autostart.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The Exec key's value read back as the desktop entry rules say: string escapes first, then the
// quoting, then "%%" as "%".
QString ExecProgram(const QString& entryPath) {
    // An unreadable entry gives an empty string, which can't equal a program path, so the
    // comparison in writesReadsAndRemoves fails without a separate check.
    QFile f(entryPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString value;
    // If several lines start with "Exec=", the last one wins. mid(5) drops the five characters of
    // the key and the equals sign.
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n'))
        if (line.startsWith(u"Exec="_s))
            value = line.mid(5);
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash with nothing after it has no partner to decode, so it falls through and is
        // kept as it stands.
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar n = value[++i];
            unescaped += n == u's' ? u' ' : n == u'n' ? u'\n' : n == u't' ? u'\t' : n;
        } else {
            unescaped += value[i];
        }
    }
    // The quotes are looked for only after the first decoding pass, because the string escapes are
    // the outer layer. An unquoted value gives an empty result.
    if (!unescaped.startsWith(u'"') || !unescaped.endsWith(u'"'))
        return {};
    QString program;
    // The bounds leave out the opening and closing quotes, and they keep the look at i + 1 inside
    // the string.
    for (qsizetype i = 1; i + 1 < unescaped.size(); ++i) {
        // Skipping the backslash leaves i on the character it protects, which is then added as it
        // is. Four backslashes in the file are two after the first pass and one here.
        if (unescaped[i] == u'\\')
            ++i;
        else if (unescaped[i] == u'%' && unescaped[i + 1] == u'%')
            ++i;
        program += unescaped[i];
    }
    return program;
}

}  // namespace

class TestAutostart : public QObject {
    Q_OBJECT

private slots:
    void folderFollowsXdgConfigHome() {
        // A null result means the variable was not set at all, which differs from set but empty.
        // The restore at the end relies on that: an unset variable simply stays unset.
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", "/tmp/cfg");
        QCOMPARE(AutostartFolder(), u"/tmp/cfg/autostart"_s);
        qputenv("XDG_CONFIG_HOME", "relative/cfg");  // ignored, as the base directory rules say
        QCOMPARE(AutostartFolder(), QDir::homePath() + u"/.config/autostart"_s);
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(AutostartFolder(), QDir::homePath() + u"/.config/autostart"_s);
        if (!saved.isNull())
            qputenv("XDG_CONFIG_HOME", saved);
    }

    void writesReadsAndRemoves_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("plain") << u"/usr/bin/tarvoss"_s;
        QTest::newRow("spaces and Chinese") << u"/home/李 明/.local/bin/tarvoss"_s;
        QTest::newRow("quote, dollar, backquote, backslash, percent") << u"/opt/a\"b$c`d\\e%f/tarvoss"_s;
    }
    void writesReadsAndRemoves() {
        QFETCH(QString, program);
        QTemporaryDir dir;
        // Neither cfg nor autostart exists in the fresh temporary directory, so switching on is
        // tried with its parent folders missing.
        const QString entry = AutostartEntryPath(dir.path() + u"/cfg/autostart"_s);
        QVERIFY(!IsAutostartEnabled(entry));
        QVERIFY(SetAutostart(true, program, entry));
        QVERIFY(IsAutostartEnabled(entry));
        QCOMPARE(ExecProgram(entry), program);
        QVERIFY(SetAutostart(true, program, entry));  // again: the same entry
        QVERIFY(SetAutostart(false, program, entry));
        QVERIFY(!QFileInfo::exists(entry));
        // Switching off is idempotent: a missing entry counts as success.
        QVERIFY(SetAutostart(false, program, entry));  // already gone
    }

    void refusesWhatCannotBeStarted() {
        QTemporaryDir dir;
        const QString entry = AutostartEntryPath(dir.path());
        // A bare name is refused because it is not an absolute path.
        QVERIFY(!SetAutostart(true, u"tarvoss"_s, entry));
        // Written as it is, the newline would start a second Exec line, and a reader that takes
        // the last one, as ExecProgram does, would get the other program.
        QVERIFY(!SetAutostart(true, u"/bin/x\nExec=/bin/evil"_s, entry));
        QVERIFY(!QFileInfo::exists(entry));
    }

    // An entry switched off by the desktop's own settings counts as off.
    void switchedOffCountsAsOff() {
        QTemporaryDir dir;
        const QString entry = AutostartEntryPath(dir.path());
        QFile f(entry);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Desktop Entry]\nType=Application\nExec=tarvoss\nHidden=true\n");
        // Closing flushes the buffered text to disk, so the check below reads the whole entry.
        f.close();
        QVERIFY(!IsAutostartEnabled(entry));
    }
};

QTEST_GUILESS_MAIN(TestAutostart)
#include "test_autostart.moc"
