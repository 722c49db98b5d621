// config.ini under faults: a writer killed at random moments, and the guide and the updater
// writing at the same time. Real processes (this program started again as a child), real files.
// Quick by default; TARVOSS_FAULT_LONG=1 runs the long trials (200 kills, 500 races).

#include "common/durable.h"
#include "common/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

constexpr int kReminders = 1000;

bool LongRun() {
    return qEnvironmentVariableIntValue("TARVOSS_FAULT_LONG") != 0;
}

QString ReminderValue(int generation, int i) {
    return QStringLiteral("08/01/%1,19:%2 第%3代晚间新闻,cctv-%4,%4")
        .arg(14 + i % 7)
        .arg(i % 60, 2, 10, QLatin1Char('0'))
        .arg(generation)
        .arg(i % 16);
}

// The 1,000 reminders of one generation, as the guide's shutdown writes them.
QList<SettingWrite> Generation(int generation) {
    QList<SettingWrite> writes;
    writes.append({QStringLiteral("tx"), QStringLiteral("num"), QString::number(kReminders)});
    for (int i = 0; i < kReminders; ++i)
        writes.append({QStringLiteral("tx"), QString::number(i), ReminderValue(generation, i)});
    writes.append({QStringLiteral("system"), QStringLiteral("gen"), QString::number(generation)});
    return writes;
}

// Child: rewrites all reminders, generation after generation, until it is killed; a byte on
// standard output after each rewrite tells the parent that the writing is under way.
int CrashWriter(const QString& path) {
    for (int generation = 1;; ++generation) {
        WriteSettings(path, Generation(generation));
        if (::write(1, "w", 1) != 1)
            return 1;
    }
}

// Child: waits for the common start moment, then writes its keys one rewrite at a time, either
// key by key (as the updater does) or in small batches (as the guide's update request does).
int Racer(const QString& path, const QString& section, const QString& prefix, int count, bool batched, qint64 startNs) {
    timespec now{};
    do {
        clock_gettime(CLOCK_REALTIME, &now);
    } while (qint64(now.tv_sec) * 1000000000 + now.tv_nsec < startNs);
    for (int i = 0; i < count; i += batched ? 2 : 1) {
        if (batched) {
            WriteSettings(
                path,
                {{section, prefix + QString::number(i), prefix + QString::number(i) + QStringLiteral("值")},
                 {section, prefix + QString::number(i + 1), prefix + QString::number(i + 1) + QStringLiteral("值")}});
        } else {
            WriteSetting(section, prefix + QString::number(i), prefix + QString::number(i) + QStringLiteral("值"),
                         path);
        }
    }
    return 0;
}

// Child: writes the updater's outcome, pausing inside its rewrite (after the temporary file is
// written, the lock held) for `holdMs`; a byte on standard output says it is inside.
int SlowWriter(const QString& path, int holdMs) {
    durable::SetPauseHandlerForTests([holdMs](const char* point) {
        if (std::strcmp(point, "replace:written") != 0)
            return;
        if (::write(1, "p", 1) != 1)
            ::_exit(2);
        QThread::msleep(holdMs);
    });
    return WriteSettings(path, {{QStringLiteral("system"), QStringLiteral("updateresult"), QStringLiteral("abc,ok")}})
               ? 0
               : 1;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QString Self() {
    return QCoreApplication::applicationFilePath();
}

}  // namespace

class TestSettingsFaults : public QObject {
    Q_OBJECT
private slots:
    void killedWriterLeavesOldOrNewFile();
    void racingProgramsLoseNoKey();
    void slowHolderIsWaitedForOrTheWriteGivenUp_data();
    void slowHolderIsWaitedForOrTheWriteGivenUp();
    void onlyARegularFileOfSaneSizeIsRead_data();
    void onlyARegularFileOfSaneSizeIsRead();
    void readersSeeTheOldOrTheNewFileAtEveryStep();
};

// A writer that holds the lock longer than a moment (6 s here): the other waits for it, or gives
// its write up and says so. Never both write: the updater's outcome survives either way.
void TestSettingsFaults::slowHolderIsWaitedForOrTheWriteGivenUp_data() {
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<bool>("written");
    QTest::newRow("waits out the holder") << 20000 << true;
    QTest::newRow("gives up, the holder's write kept") << 800 << false;
}

void TestSettingsFaults::slowHolderIsWaitedForOrTheWriteGivenUp() {
    QFETCH(int, waitMs);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    QVERIFY(WriteSettings(path, {{QStringLiteral("system"), QStringLiteral("downloading"), QStringLiteral("1")}}));
    QProcess holder;
    holder.start(Self(), {QStringLiteral("--slow-writer"), path, QStringLiteral("6000")});
    QVERIFY(holder.waitForReadyRead(10000));  // inside its rewrite, the lock held
    SetSettingsLockWaitForTests(waitMs);
    const auto restore = qScopeGuard([] { SetSettingsLockWaitForTests(20000); });
    QCOMPARE(WriteSettings(path, {{QStringLiteral("tx"), QStringLiteral("0"), QStringLiteral("guide")}}), written);
    QVERIFY(holder.waitForFinished(20000));
    QCOMPARE(holder.exitCode(), 0);
    QCOMPARE(ReadSetting(QStringLiteral("system"), QStringLiteral("updateresult"), QString(), path),
             QStringLiteral("abc,ok"));
    QCOMPARE(ReadSetting(QStringLiteral("tx"), QStringLiteral("0"), QString(), path),
             written ? QStringLiteral("guide") : QString());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("config.ini")});
}

// A FIFO, a folder or a file far too large named config.ini: read as no settings at once (no hang,
// no gigabyte of memory), never replaced by a write.
void TestSettingsFaults::onlyARegularFileOfSaneSizeIsRead_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("100 MB file") << "huge";
}

void TestSettingsFaults::onlyARegularFileOfSaneSizeIsRead() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    const QByteArray native = QFile::encodeName(path);
    if (kind == u"fifo") {
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    } else if (kind == u"folder") {
        QVERIFY(QDir().mkdir(path));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[system]\r\nsource=http://a/\r\n");
        QVERIFY(f.resize(100 * 1024 * 1024));
    }
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(ReadSetting(QStringLiteral("system"), QStringLiteral("source"), QStringLiteral("d"), path),
             QStringLiteral("d"));
    QVERIFY(!WriteSettings(path, {{QStringLiteral("system"), QStringLiteral("downloading"), QStringLiteral("0")}}));
    QVERIFY2(clock.elapsed() < 5000, "a reading that should have been refused at once");
    struct stat st {};
    QCOMPARE(::lstat(native.constData(), &st), 0);
    QCOMPARE(S_ISFIFO(st.st_mode), kind == u"fifo");
    QCOMPARE(S_ISDIR(st.st_mode), kind == u"folder");
    if (kind == u"huge")
        QCOMPARE(qint64(st.st_size), qint64(100) * 1024 * 1024);
}

// At every step of a rewrite a reader finds config.ini whole: the old file until the rename, the
// new one from then on; and each step is reached, so a rewrite in place cannot pass unnoticed.
void TestSettingsFaults::readersSeeTheOldOrTheNewFileAtEveryStep() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    QVERIFY(WriteSettings(path, Generation(1)));
    const QByteArray before = ReadAll(path);
    QStringList seen;
    durable::SetPauseHandlerForTests([&](const char* point) {
        const QByteArray now = ReadAll(path);
        seen << QStringLiteral("%1 %2").arg(QString::fromLatin1(point),
                                            now == before ? QStringLiteral("old") : QStringLiteral("other"));
    });
    const auto restore = qScopeGuard([] { durable::SetPauseHandlerForTests({}); });
    QVERIFY(WriteSettings(path, Generation(2)));
    durable::SetPauseHandlerForTests({});
    QCOMPARE(seen, (QStringList{QStringLiteral("replace:written old"), QStringLiteral("replace:synced old"),
                                QStringLiteral("replace:renamed other")}));
    QCOMPARE(ReadSetting(QStringLiteral("system"), QStringLiteral("gen"), QString(), path), QStringLiteral("2"));
}

void TestSettingsFaults::killedWriterLeavesOldOrNewFile() {
    const int trials = LongRun() ? 200 : 12;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    const QByteArray channels = "[1]\r\nnum=1\r\n0=0,cctv-1\r\n; kept as it is\r\n";
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(channels);
    }
    QElapsedTimer clock;
    clock.start();
    QVERIFY(WriteSettings(path, Generation(0)));
    // How long one rewrite takes in this build on this machine: the kills spread over two of them.
    const quint32 rewriteUs = quint32(qMax<qint64>(clock.nsecsElapsed() / 1000, 100));
    QRandomGenerator rnd(20080114);
    int changed = 0;
    for (int trial = 0; trial < trials; ++trial) {
        QProcess writer;
        writer.start(Self(), {QStringLiteral("--crash-writer"), path});
        QVERIFY(writer.waitForStarted());
        QVERIFY(writer.waitForReadyRead(30000));  // its first rewrite is done
        // Any moment of the rewrites that follow: a parse, the temporary file's write, the rename.
        QThread::usleep(rnd.bounded(2 * rewriteUs));
        ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished());

        const QString gen = ReadSetting(QStringLiteral("system"), QStringLiteral("gen"), QString(), path);
        bool ok = false;
        const int g = gen.toInt(&ok);
        QVERIFY2(ok, qPrintable(QStringLiteral("trial %1: generation key lost").arg(trial)));
        QCOMPARE(ReadSetting(QStringLiteral("tx"), QStringLiteral("num"), QString(), path),
                 QString::number(kReminders));
        for (int i = 0; i < kReminders; ++i) {
            const QString v = ReadSetting(QStringLiteral("tx"), QString::number(i), QString(), path);
            if (v != ReminderValue(g, i))
                QFAIL(qPrintable(QStringLiteral("trial %1: reminder %2 is \"%3\" in generation %4")
                                     .arg(trial)
                                     .arg(i)
                                     .arg(v)
                                     .arg(g)));
        }
        QCOMPARE(ReadSetting(QStringLiteral("1"), QStringLiteral("0"), QString(), path), QStringLiteral("0,cctv-1"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(f.readAll().startsWith(channels), "lines the writer does not own changed");
        }
        QVERIFY2(g >= 1, "a rewrite that had finished was lost");
        changed += g - 1;  // rewrites finished after the first one
        // The next writer is never kept out by the lock of the one that died.
        QVERIFY(WriteSettings(path, Generation(0)));
    }
    // A killed writer may leave its unfinished temporary file behind; it is never config.ini.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files);
    qInfo("%d trials, %d more rewrites finished before their kill; files left: %s", trials, changed,
          qPrintable(left.join(u' ')));
}

void TestSettingsFaults::racingProgramsLoseNoKey() {
    const int trials = LongRun() ? 500 : 15;
    constexpr int kKeys = 6;
    for (int trial = 0; trial < trials; ++trial) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.ini"));
        if (trial % 2) {  // half the trials start without a file: both may try to create it
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[system]\r\ndownloading=0\r\n[1]\r\nnum=1\r\n0=0,cctv-1\r\n");
        }
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const qint64 start = qint64(now.tv_sec) * 1000000000 + now.tv_nsec + 60'000'000;
        QProcess updater, guide;
        updater.start(Self(), {QStringLiteral("--racer"), path, QStringLiteral("system"), QStringLiteral("u"),
                               QString::number(kKeys), QStringLiteral("single"), QString::number(start)});
        guide.start(Self(), {QStringLiteral("--racer"), path, QStringLiteral("tx"), QStringLiteral("g"),
                             QString::number(kKeys), QStringLiteral("batched"), QString::number(start)});
        QVERIFY(updater.waitForFinished(20000) && guide.waitForFinished(20000));
        QCOMPARE(updater.exitCode(), 0);
        QCOMPARE(guide.exitCode(), 0);
        for (int i = 0; i < kKeys; ++i) {
            const QString u = QStringLiteral("u") + QString::number(i), g = QStringLiteral("g") + QString::number(i);
            QCOMPARE(ReadSetting(QStringLiteral("system"), u, QString(), path), u + QStringLiteral("值"));
            QCOMPARE(ReadSetting(QStringLiteral("tx"), g, QString(), path), g + QStringLiteral("值"));
        }
        if (trial % 2) {
            QCOMPARE(ReadSetting(QStringLiteral("system"), QStringLiteral("downloading"), QString(), path),
                     QStringLiteral("0"));
            QCOMPARE(ReadSetting(QStringLiteral("1"), QStringLiteral("0"), QString(), path),
                     QStringLiteral("0,cctv-1"));
        }
    }
}

int main(int argc, char** argv) {
    if (argc >= 3 && !std::strcmp(argv[1], "--crash-writer"))
        return CrashWriter(QString::fromLocal8Bit(argv[2]));
    if (argc >= 4 && !std::strcmp(argv[1], "--slow-writer"))
        return SlowWriter(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    if (argc >= 8 && !std::strcmp(argv[1], "--racer"))
        return Racer(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]),
                     std::atoi(argv[5]), !std::strcmp(argv[6], "batched"), std::atoll(argv[7]));
    QCoreApplication app(argc, argv);
    TestSettingsFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_settings_faults.moc"
