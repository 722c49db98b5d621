// Replays the fuzz seeds and every input a fuzzer ever broke something with (fuzz/regressions)
// through the same targets: a failed check aborts this program.

#include "fuzz/targets.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {
// TESTS_SOURCE_DIR has to be a string literal, since it is joined to the rest of the path at
// compile time.
const QString kFuzzDir = QStringLiteral(TESTS_SOURCE_DIR "/../fuzz");
}

class TestFuzzRegressions : public QObject {
    Q_OBJECT
private slots:
    void replay_data();
    void replay();
};

// Makes one row per file, tagged like settings/corpus/name. entryList gives nothing for a folder
// that does not exist, so a target without regressions adds no rows for them.
void TestFuzzRegressions::replay_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("path");
    for (const QString& target : {QStringLiteral("settings"), QStringLiteral("listing"), QStringLiteral("cp936"),
                                  QStringLiteral("extract"), QStringLiteral("xmltv"), QStringLiteral("search")}) {
        for (const QString& kind : {QStringLiteral("corpus"), QStringLiteral("regressions")}) {
            const QDir dir(kFuzzDir + u'/' + kind + u'/' + target);
            for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
                QTest::newRow(qPrintable(target + u'/' + kind + u'/' + name)) << target << dir.filePath(name);
        }
    }
}

// The last branch takes whatever name is not tested before it, with the rows above only extract; a
// target added there needs its own branch here, or its files go to FuzzExtract.
void TestFuzzRegressions::replay() {
    QFETCH(QString, target);
    QFETCH(QString, path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Points into bytes, which has to outlive the call; for an empty file the size is 0 and the
    // pointer still not null.
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const size_t size = size_t(bytes.size());
    if (target == u"settings")
        FuzzSettings(data, size);
    else if (target == u"listing")
        FuzzListing(data, size);
    else if (target == u"cp936")
        FuzzCp936(data, size);
    else if (target == u"xmltv")
        FuzzXmltv(data, size);
    else if (target == u"search")
        FuzzSearch(data, size);
    else
        FuzzExtract(data, size);
}

QTEST_GUILESS_MAIN(TestFuzzRegressions)
#include "test_fuzz_regressions.moc"
