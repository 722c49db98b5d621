/*
 * Checks reading and writing of a config.ini down to its exact bytes: line ends, foreign lines,
 * the choice between code page 936 and UTF-8, and what survives a killed writer. Most tests put
 * bytes in one file, call ReadSetting(), WriteSetting() or WriteSettings(), and compare the
 * returned text or the whole file afterwards. The tests share that path, and init() removes it
 * first, so a row that writes no file starts without one. The rows are tied together by one rule:
 * a file is decoded by its content alone, so a write must leave bytes that the next read will
 * decode the same way.
 */
#include "common/cp936.h"
#include "support/privileges.h"
#include "common/settings.h"

#include <QFile>
#include <QRandomGenerator>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Chinese literals in this source are converted explicitly, so a row states the encoding of its
// file rather than relying on a default.
QByteArray Gbk(const QString& s) {
    return cp936::Encode(s);
}
QByteArray Utf8(const QString& s) {
    return s.toUtf8();
}
const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");

// A file that is missing or unreadable gives the same empty array as an empty one, so a comparison
// with expected content fails in these cases.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates and refills the file in place, the way a foreign program might, without going through
// the code under test. A failed QVERIFY leaves this helper only.
void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
}  // namespace

class TestSettings : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path() const { return dir.path() + QStringLiteral("/config.ini"); }

private slots:
    // When config.ini is a link, this removes the link and not the file it names. Removing a
    // missing file merely returns false, which is ignored.
    void init() { QFile::remove(path()); }

    void read_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("def");
        QTest::addColumn<QString>("expected");
        // A text that no row's file contains, so a returned default cannot be confused with an
        // empty or stored value.
        const QString d = QStringLiteral("<default>");
        QTest::newRow("plain") << QByteArray("[a]\r\nk=v\r\n") << "a"
                               << "k" << d << "v";
        QTest::newRow("missing key") << QByteArray("[a]\r\nk=v\r\n") << "a"
                                     << "x" << d << d;
        QTest::newRow("missing section") << QByteArray("[a]\r\nk=v\r\n") << "b"
                                         << "k" << d << d;
        QTest::newRow("empty value is not the default") << QByteArray("[a]\r\nk=\r\n") << "a"
                                                        << "k" << d << "";
        QTest::newRow("section and key ignore ASCII case") << QByteArray("[System]\r\nNum=3\r\n") << "system"
                                                           << "NUM" << d << "3";
        // Blanks are trimmed at both ends, but the one inside "v w" is part of the value.
        QTest::newRow("blanks around names and value") << QByteArray("  [ a ]  \r\n  k  =  v w  \r\n") << "a"
                                                       << "k" << d << "v w";
        QTest::newRow("one pair of quotes removed") << QByteArray("[a]\r\nk=\"v\"\r\n") << "a"
                                                    << "k" << d << "v";
        // Quotes go only as a pair; a lone one belongs to the value.
        QTest::newRow("unmatched quote kept") << QByteArray("[a]\r\nk=\"v\r\n") << "a"
                                              << "k" << d << "\"v";
        QTest::newRow("LF line ends") << QByteArray("[a]\nk=v\n") << "a"
                                      << "k" << d << "v";
        QTest::newRow("CR line ends") << QByteArray("[a]\rk=v\r") << "a"
                                      << "k" << d << "v";
        QTest::newRow("no final line end") << QByteArray("[a]\r\nk=v") << "a"
                                           << "k" << d << "v";
        QTest::newRow("first key wins") << QByteArray("[a]\r\nk=1\r\nk=2\r\n") << "a"
                                        << "k" << d << "1";
        // Lookup stops at the first [a]. The j in the second one is unreachable, so the default
        // comes back although the key is in the file.
        QTest::newRow("first section wins") << QByteArray("[a]\r\nk=1\r\n[a]\r\nk=2\r\nj=3\r\n") << "a"
                                            << "j" << d << d;
        // The line is split at its first equals sign only.
        QTest::newRow("value keeps its = signs") << QByteArray("[a]\r\nk=x=y\r\n") << "a"
                                                 << "k" << d << "x=y";
        // "[a" has no closing bracket and opens no section; the real [a] after it must still be
        // found.
        QTest::newRow("garbage lines ignored")
            << QByteArray("junk\r\n\x01\x02\r\n[a\r\n[a]\r\nnoequals\r\nk=v\r\n") << "a"
            << "k" << d << "v";
        QTest::newRow("key before any section is not in a section") << QByteArray("k=v\r\n[a]\r\n") << "a"
                                                                    << "k" << d << d;
        QTest::newRow("GBK value") << Gbk("[1]\r\n0=0,中央一台\r\n") << "1"
                                   << "0" << d << QStringLiteral("0,中央一台");
        QTest::newRow("GBK section name") << Gbk("[频道]\r\nk=v\r\n") << QStringLiteral("频道") << "k" << d << "v";
        // Each bad byte becomes one U+FFFD. 0x81 could begin a two-byte character, but the CR
        // after it cannot complete one and must not be swallowed, or the line would lose its end.
        QTest::newRow("invalid GBK bytes") << QByteArray("[a]\r\nk=z\xff\x81\r\n") << "a"
                                           << "k" << d << QStringLiteral("z\uFFFD\uFFFD");
        QTest::newRow("missing file") << QByteArray() << "a"
                                      << "k" << d << d;
        // The default is returned with its leading and inner blanks; only the blank, tab and blank
        // at its end are dropped.
        QTest::newRow("default loses trailing blanks only") << QByteArray("[a]\r\n") << "a"
                                                            << "k"
                                                            << " de  fault \t "
                                                            << " de  fault";
        QTest::newRow("UTF-8 file") << Utf8("[频道]\r\n0=0,湖南卫视\r\n") << QStringLiteral("频道") << "0" << d
                                    << QStringLiteral("0,湖南卫视");
        // Were the mark left in the text, the first line would not begin with a bracket and
        // section 1 would be lost.
        QTest::newRow("UTF-8 file with a byte-order mark: its first section counts")
            << kBom + Utf8("[1]\r\n0=0,湖南卫视\r\n") << "1"
            << "0" << d << QStringLiteral("0,湖南卫视");
        // 新闻 in UTF-8 is also valid code page 936 (鏂伴椈): content that is valid UTF-8 is UTF-8.
        QTest::newRow("valid in both encodings") << Utf8("[sc]\r\n0=新闻\r\n") << "sc"
                                                 << "0" << d << QStringLiteral("新闻");
        // 联通 in code page 936 is an overlong form in UTF-8, which the strict test refuses.
        QTest::newRow("GBK that passes a lax UTF-8 test") << Gbk("[sc]\r\n0=联通\r\n") << "sc"
                                                          << "0" << d << QStringLiteral("联通");
        // The encoding is chosen for the whole file, not line by line. The first line's bytes D6
        // D0 are not valid UTF-8, so everything is read as code page 936, and only k comes out as
        // meant.
        QTest::newRow("GBK beside UTF-8 is GBK") << Gbk("[a]\r\nk=中文\r\n") + Utf8("j=中文\r\n") << "a"
                                                 << "k" << d << QStringLiteral("中文");
    }
    void read() {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, def);
        QFETCH(QString, expected);
        // The "missing file" row has no bytes, and init() has already removed the file, so nothing
        // exists at the path.
        if (!file.isEmpty())
            Write(path(), file);
        QCOMPARE(ReadSetting(section, key, def, path()), expected);
    }

    void write_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        // A null array, unlike an empty one, tells write() not to create the file beforehand.
        QTest::newRow("new file") << QByteArray() << "sc"
                                  << "num"
                                  << "3" << QByteArray("[sc]\r\nnum=3\r\n");
        QTest::newRow("new section at the end") << QByteArray("[a]\r\nk=v\r\n") << "b"
                                                << "x"
                                                << "1" << QByteArray("[a]\r\nk=v\r\n[b]\r\nx=1\r\n");
        // The new line goes after the last line with content, so the blank line still separates
        // the two sections.
        QTest::newRow("new key at the end of its section")
            << QByteArray("[a]\r\nk=v\r\n\r\n[b]\r\nx=1\r\n") << "a"
            << "j"
            << "2" << QByteArray("[a]\r\nk=v\r\nj=2\r\n\r\n[b]\r\nx=1\r\n");
        // The key's spelling comes from the file and not from the caller, while the blanks around
        // the equals sign are not kept: "Num = 5" becomes "Num=3".
        QTest::newRow("replacement keeps the key's place and spelling")
            << QByteArray("[A]\r\nNum = 5\r\nk=v\r\n") << "a"
            << "num"
            << "3" << QByteArray("[A]\r\nNum=3\r\nk=v\r\n");
        QTest::newRow("foreign lines untouched") << QByteArray("; note\n[a]\nweird line\n\x01\x02\nk=v\n") << "a"
                                                 << "k"
                                                 << "w" << QByteArray("; note\n[a]\nweird line\n\x01\x02\nk=w\n");
        // The last line has to be ended first, or the new key would run on from it as "k=vj=1".
        QTest::newRow("file without final line end") << QByteArray("[a]\r\nk=v") << "a"
                                                     << "j"
                                                     << "1" << QByteArray("[a]\r\nk=v\r\nj=1\r\n");
        // Added lines end as the file's own do: an LF-only file stays LF-only.
        QTest::newRow("LF file: new key") << QByteArray("[a]\nk=v\n[b]\nx=1\n") << "a"
                                          << "j"
                                          << "2" << QByteArray("[a]\nk=v\nj=2\n[b]\nx=1\n");
        QTest::newRow("LF file: new section after a last line without an end")
            << QByteArray("[a]\nk=v") << "b"
            << "x"
            << "1" << QByteArray("[a]\nk=v\n[b]\nx=1\n");
        QTest::newRow("CR file: new key") << QByteArray("[a]\rk=v\r") << "a"
                                          << "j"
                                          << "2" << QByteArray("[a]\rk=v\rj=2\r");
        // The key goes directly under its header; placed after the next header it would belong to
        // [b].
        QTest::newRow("empty section gets its first key") << QByteArray("[a]\r\n[b]\r\n") << "a"
                                                          << "k"
                                                          << "1" << QByteArray("[a]\r\nk=1\r\n[b]\r\n");
        QTest::newRow("GBK value written in code page 936") << QByteArray() << "tx"
                                                            << "0" << QStringLiteral("08/01/15,19:30 新闻,cctv-3,3")
                                                            << Gbk("[tx]\r\n0=08/01/15,19:30 新闻,cctv-3,3\r\n");
        // CR and LF each become one blank, hence two between x and y. Written as they are, they
        // would start a second line.
        QTest::newRow("line breaks in a value cannot split it") << QByteArray() << "a"
                                                                << "k"
                                                                << "x\r\ny" << QByteArray("[a]\r\nk=x  y\r\n");
        // The quoted 'v' reads as v, equal to the new value, so the line is left alone. A real
        // replacement would have written K=v.
        QTest::newRow("an unchanged value keeps its line's bytes")
            << QByteArray("[a]\r\n  K = 'v'  \r\nj=z\xff\r\n") << "a"
            << "k"
            << "v" << QByteArray("[a]\r\n  K = 'v'  \r\nj=z\xff\r\n");
        // The stored byte reads as U+FFFD, which equals the value passed in, so 0xff stays.
        // Encoding the value again would have replaced it.
        QTest::newRow("an unchanged value keeps even bytes that do not decode")
            << QByteArray("[a]\r\nj=z\xff\r\n") << "a"
            << "j" << QStringLiteral("z\uFFFD") << QByteArray("[a]\r\nj=z\xff\r\n");

        // The file keeps the encoding it was read in, whatever the other lines hold.
        const QString fav = QStringLiteral("湖南卫视") + QString(39, u' ') + QStringLiteral(",5");
        // Holds Chinese text that both encodings can express, so the same content serves as a
        // UTF-8 and as a GBK file.
        const QString channels = QStringLiteral("[0]\r\n0=央视\r\n[1]\r\n0=0,湖南卫视\r\n");
        QTest::newRow("UTF-8 file stays UTF-8") << Utf8(channels) << "sc"
                                                << "0" << fav << Utf8(channels + "[sc]\r\n0=" + fav + "\r\n");
        // The mark stays at the front and is not added a second time.
        QTest::newRow("UTF-8 file keeps its byte-order mark")
            << kBom + Utf8(channels) << "sc"
            << "0" << fav << kBom + Utf8(channels + "[sc]\r\n0=" + fav + "\r\n");
        QTest::newRow("GBK file stays GBK") << Gbk(channels) << "sc"
                                            << "0" << fav << Gbk(channels + "[sc]\r\n0=" + fav + "\r\n");
        // Text that code page 936 cannot hold (a program folder's name, a channel from an XMLTV
        // guide) moves a GBK file to UTF-8 whole, but only when all it holds converts cleanly.
        QTest::newRow("GBK file moves to UTF-8 for what code page 936 lacks")
            << Gbk(channels) << "sc"
            << "0" << QStringLiteral("KBS 제1TV") << Utf8(channels + "[sc]\r\n0=KBS 제1TV\r\n");
        // The byte 0xff has no character, so converting the file would lose it. The file therefore
        // stays in code page 936, and the two Korean letters become two question marks.
        QTest::newRow("GBK file with bytes that do not decode: what it lacks becomes ?")
            << Gbk(channels) + "; z\xff\r\n"
            << "sc"
            << "0" << QStringLiteral("한국") << Gbk(channels) + "; z\xff\r\n" + "[sc]\r\n0=??\r\n";
        // U+FFFD only stands for a byte that was already lost, so it is no reason to convert,
        // although this file would convert without loss.
        QTest::newRow("GBK file: U+FFFD becomes ? and moves nothing")
            << Gbk(channels) << "sc"
            << "0" << QStringLiteral("z\uFFFD") << Gbk(channels + "[sc]\r\n0=z?\r\n");
        // Plain ASCII is the same in both encodings, so the first Chinese text decides. Code page
        // 936 is preferred as long as it can hold the value and read it back.
        QTest::newRow("ASCII file takes code page 936") << QByteArray("[a]\r\nk=v\r\n") << "sc"
                                                        << "0" << fav << Gbk("[a]\r\nk=v\r\n[sc]\r\n0=" + fav + "\r\n");
        QTest::newRow("ASCII file takes UTF-8 for what code page 936 lacks")
            << QByteArray("[a]\r\nk=v\r\n") << "a"
            << "k" << QStringLiteral("/home/한국/kvet") << Utf8("[a]\r\nk=/home/한국/kvet\r\n");
        // 一台 in code page 936 happens to be valid UTF-8: written so, it would read back as other text.
        QTest::newRow("ASCII file takes UTF-8 where code page 936 would read back as UTF-8")
            << QByteArray("[a]\r\nk=v\r\n") << "a"
            << "j" << QStringLiteral("一台") << Utf8("[a]\r\nk=v\r\nj=一台\r\n");
        // In code page 936, 新 is D0 C2, which is not valid UTF-8 and marks the file as GBK.
        // Replacing it by 一台 leaves only D2 BB and CC A8, which are all valid UTF-8 pairs, so the
        // next read would misjudge the file, its comment line included. Writing everything as
        // UTF-8 avoids that.
        QTest::newRow("GBK file whose rewrite would read back as UTF-8 moves to UTF-8 whole")
            << Gbk("[a]\r\nk=新\r\n; 台\r\n") << "a"
            << "k" << QStringLiteral("一台") << Utf8("[a]\r\nk=一台\r\n; 台\r\n");
    }
    // A config.ini that is a link (kept with the user's other settings elsewhere): the file it
    // names is rewritten, the link stays, and the file keeps its rights.
    void writesThroughALink() {
        // A folder of its own puts the link and its target in different places, so files left
        // beside the target can be told from those beside the link.
        QTemporaryDir elsewhere;
        const QString real = elsewhere.path() + QStringLiteral("/tarvoss.ini");
        Write(real, "[a]\r\nk=v\r\n");
        // Only the owner gets rights here, so a replacement made with ordinary default rights
        // would show as something other than 0600 below.
        QVERIFY(QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(QFile::link(real, path()));
        QVERIFY(WriteSettings(path(), {{QStringLiteral("a"), QStringLiteral("j"), QStringLiteral("1")}}));
        // Renaming a new file over the link's own path would have turned it into a plain file,
        // with no target to report.
        QCOMPARE(QFileInfo(path()).symLinkTarget(), real);
        QCOMPARE(Read(real), QByteArray("[a]\r\nk=v\r\nj=1\r\n"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(real).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // Hidden files are listed too, so a temporary or lock file with a leading dot would be
        // noticed.
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("tarvoss.ini")});
    }

    void write() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        // Tests for null and not for empty: only the rows with QByteArray() start without a file.
        if (!before.isNull())
            Write(path(), before);
        WriteSetting(section, key, value, path());
        QCOMPARE(Read(path()), after);
        // What was written is what is read, but for what the file's code page cannot hold.
        const QString back = QString(value).replace(u'\r', u' ').replace(u'\n', u' ');
        if (after.contains(Utf8(back)) || cp936::CanEncode(back))
            QCOMPARE(ReadSetting(section, key, QString(), path()), back);
    }

    // Several keys in one rewrite: each new key at the end of its section in the order written,
    // a key written twice once with its last value, sections matched without regard to case.
    void batch_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QStringList>("writes");  // section, key, value, ...
        QTest::addColumn<QByteArray>("after");
        // The writes alternate between the sections, yet x and z both end up in [a] and y and k in
        // [b], in the order given. The k for [b] must not touch the k in [a].
        QTest::newRow("new keys of two sections, interleaved")
            << QByteArray("[a]\r\nk=1\r\n\r\n[b]\r\n")
            << QStringList{"a", "x", "1", "b", "y", "2", "a", "z", "3", "b", "k", "4"}
            << QByteArray("[a]\r\nk=1\r\nx=1\r\nz=3\r\n\r\n[b]\r\ny=2\r\nk=4\r\n");
        // "X " is the same key as "x" after trimming and ignoring case. The line keeps the first
        // spelling and takes the last value.
        QTest::newRow("a new key written twice")
            << QByteArray("[a]\r\n") << QStringList{"a", "x", "1", "a", "X ", "2"} << QByteArray("[a]\r\nx=2\r\n");
        // The value goes 0, 1, 0. The last write counts even though it equals what the file
        // already held, so the 1 must not remain.
        QTest::newRow("an existing key written twice")
            << QByteArray("[a]\r\nk=0\r\n") << QStringList{"a", "k", "1", "a", "k", "0"}
            << QByteArray("[a]\r\nk=0\r\n");
        // " NEW" names the section that "New" has just introduced, so one header is written, in
        // the first spelling. The j between them goes to the existing [a], whose last line first
        // gets its missing end.
        QTest::newRow("a new section written under two spellings")
            << QByteArray("[a]\r\nk=v") << QStringList{"New", "x", "1", "a", "j", "2", " NEW", "y", "3"}
            << QByteArray("[a]\r\nk=v\r\nj=2\r\n[New]\r\nx=1\r\ny=3\r\n");
        QTest::newRow("new section after a last line without its end")
            << QByteArray("[a]\r\n; end") << QStringList{"b", "x", "1"} << QByteArray("[a]\r\n; end\r\n[b]\r\nx=1\r\n");
        // The j=9 in the second [a] is not replaced, because reads look only at the first [a]. A
        // value stored in the second could never be read back.
        QTest::newRow("a repeated section: keys go to the first")
            << QByteArray("[a]\r\nk=1\r\n[b]\r\n[a]\r\nj=9\r\n") << QStringList{"a", "j", "2", "a", "k", "3"}
            << QByteArray("[a]\r\nk=3\r\nj=2\r\n[b]\r\n[a]\r\nj=9\r\n");
    }
    void batch() {
        QFETCH(QByteArray, before);
        QFETCH(QStringList, writes);
        QFETCH(QByteArray, after);
        Write(path(), before);
        QList<SettingWrite> list;
        // Takes the strings in threes: twelve make four writes, at i = 0, 3, 6 and 9. An
        // incomplete group at the end would be dropped.
        for (qsizetype i = 0; i + 2 < writes.size(); i += 3)
            list.append({writes[i], writes[i + 1], writes[i + 2]});
        QVERIFY(WriteSettings(path(), list));
        QCOMPARE(Read(path()), after);
    }

    void longValuesComeBackWhole() {
        // The last character differs from the rest, so a value cut short at its end could not
        // compare equal.
        const QString value = QString(300, u'节') + QStringLiteral("尾");  // 602 bytes in GBK
        WriteSetting(QStringLiteral("tx"), QStringLiteral("0"), value, path());
        QCOMPARE(ReadSetting(QStringLiteral("tx"), QStringLiteral("0"), QString(), path()), value);
    }

    // The file is parsed again whenever it changed, also by another writer in the same second.
    void readsSeeEveryChange() {
        WriteSetting("a", "k", "1", path());
        QCOMPARE(ReadSetting("a", "k", "", path()), QStringLiteral("1"));
        // Same length as the file it replaces, ten bytes, and probably the same second. A cache
        // that compared only size and whole-second time would still answer 1.
        Write(path(), "[a]\r\nk=2\r\n");
        QCOMPARE(ReadSetting("a", "k", "", path()), QStringLiteral("2"));
        WriteSetting("a", "k", "3", path());
        QCOMPARE(ReadSetting("a", "k", "", path()), QStringLiteral("3"));
        // An editor saves the same text in another encoding: each reading looks at the content.
        Write(path(), Gbk("[a]\r\nk=中文\r\n"));
        QCOMPARE(ReadSetting("a", "k", "", path()), QStringLiteral("中文"));
        // The text is the same but the bytes are not. An encoding remembered from the reading
        // before would garble this one.
        Write(path(), Utf8("[a]\r\nk=中文\r\n"));
        QCOMPARE(ReadSetting("a", "k", "", path()), QStringLiteral("中文"));
    }

    void writeSettingsIsOneRewrite() {
        // num drops from 5 to 3, but entries 3 and 4 have to stay: the writer changes the keys it
        // is given and does not tidy up others.
        Write(path(), "[sc]\r\nnum=5\r\n0=a\r\n1=b\r\n2=c\r\n3=d\r\n4=e\r\n");
        QVERIFY(WriteSettings(
            path(), {{"sc", "num", "3"}, {"sc", "0", "x"}, {"sc", "1", "y"}, {"sc", "2", "z"}, {"system", "sc", "1"}}));
        QCOMPARE(Read(path()), QByteArray("[sc]\r\nnum=3\r\n0=x\r\n1=y\r\n2=z\r\n3=d\r\n4=e\r\n[system]\r\nsc=1\r\n"));
        QDir d(dir.path());
        QCOMPARE(d.entryList(QDir::Files), QStringList{"config.ini"});  // no temporary or lock left
    }

    void unreadableFileIsNeverReplaced() {
        Write(path(), "[a]\r\nk=v\r\n");
        // Write access alone is left, so a writer that did not check its read could still replace
        // the file and lose k.
        QFile::setPermissions(path(), QFileDevice::WriteOwner);
        {
            // Root can read a file whatever its mode, so the test needs that bypass given up. The
            // inner block ends this object's life before the rights are restored below.
            FilePermissionsApply asUser;
            if (!asUser.Ok())
                QSKIP("root's permission bypass cannot be given up here");
            // Confirms the premise; with a readable file the refused write would prove nothing.
            QVERIFY2(!QFile(path()).open(QIODevice::ReadOnly), "the file is unreadable");
            QVERIFY(!WriteSettings(path(), {{"a", "j", "1"}}));
        }
        // Read() needs the right back, otherwise it would return an empty array and the comparison
        // would fail for the wrong reason.
        QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(Read(path()), QByteArray("[a]\r\nk=v\r\n"));
    }

    void wholeNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("isNumber");
        QTest::newRow("0") << "0" << 0 << true;
        QTest::newRow("12") << "12" << 12 << true;
        // The largest value accepted; one more is no number at all instead of being cut down to
        // fit.
        QTest::newRow("32767") << "32767" << 32767 << true;
        QTest::newRow("32768") << "32768" << 0 << false;
        // A negative text is a valid number but not a usable count, so ToCount() gives 0 while
        // ToWholeNumber() still has a value.
        QTest::newRow("-1") << "-1" << 0 << true;
        QTest::newRow("-32768") << "-32768" << 0 << true;
        QTest::newRow("empty") << "" << 0 << false;
        QTest::newRow("abc") << "abc" << 0 << false;
        // The whole text must be a number; a leading 3 is not picked out of it.
        QTest::newRow("3x") << "3x" << 0 << false;
        QTest::newRow("huge") << "99999999999999999999" << 0 << false;
        QTest::newRow("blanks") << " 7 " << 7 << true;
    }
    void wholeNumbers() {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(bool, isNumber);
        // A count of 0 can mean zero, a negative number or no number, so the second check is what
        // tells "0" and "-1" from "abc".
        QCOMPARE(ToCount(text), count);
        QCOMPARE(ToWholeNumber(text).has_value(), isNumber);
    }

    // A writer killed in the middle of a save leaves the old file or the new one, never a mix.
    void killedWriterNeverTearsTheFile() {
        // Many entries make a save long enough for a kill to land inside it, and give many places
        // where a mix would show.
        const int entries = 400;
        // Builds one full set of 401 writes, num and the entries, with the tag at the front of
        // each entry's value. Two sets differ only in that tag, so it tells which save a line came
        // from.
        auto values = [&](const QString& tag) {
            QList<SettingWrite> w{{"tx", "num", QString::number(entries)}};
            for (int i = 0; i < entries; ++i)
                w.append(
                    {"tx", QString::number(i), tag + QStringLiteral(",19:30 新闻联播,cctv-1,") + QString::number(i)});
            return w;
        };
        // A complete file exists before the first child starts, so a child killed before its first
        // save still leaves something whole to check.
        QVERIFY(WriteSettings(path(), values("old")));
        for (int trial = 0; trial < 20; ++trial) {
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            // The child saves in turn "new" and "old" without end and never returns into the test
            // framework; only the signal stops it. The parent waits between 1 and 21 milliseconds,
            // so the kill falls at a different point in each trial.
            if (child == 0) {
                for (int round = 0;; ++round)
                    WriteSettings(path(), values(round % 2 ? "old" : "new"));
            }
            ::usleep(1000 + QRandomGenerator::global()->bounded(20000));
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            // The child has been reaped, so nothing writes during the checks. The tag is the text
            // before the first comma: "old" from "old,19:30 ...". Either one is right, but it then
            // binds all the other entries.
            const QString first = ReadSetting("tx", "0", "", path()).section(u',', 0, 0);
            QVERIFY(first == "old" || first == "new");
            QCOMPARE(ReadSetting("tx", "num", "", path()), QString::number(entries));
            // A torn file would show here as an entry with the other tag, or as an empty text
            // where an entry is missing.
            for (int i = 0; i < entries; ++i)
                QCOMPARE(ReadSetting("tx", QString::number(i), "", path()).section(u',', 0, 0), first);
        }
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
