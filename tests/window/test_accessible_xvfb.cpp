// The built guide as a screen reader meets it: in a private X server with a session bus of the
// test's own, where the accessibility bus and its registry start on demand, the guide's windows
// are read over AT-SPI (atspi_walk.py, with pyatspi): every control's Chinese name and role, the
// option buttons as radio buttons, the main window as a frame; then a channel chosen with the
// keyboard, and the on-air panel's new text heard as a name change.

#include "support/programdir.h"
#include "support/xvfb.h"
#include "common/week.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");  // the one pyatspi is installed for

struct Node {
    int depth;
    QString role;
    QString name;
    QStringList states;
};

// A week of listings for the real clock: a programme every half hour of every day.
bool WriteWeek(const ProgramDir& dir, const QString& weekStart, const QString& channel) {
    QStringList lines;
    const QDate monday = WeekStartDate(weekStart);
    for (int d = 0; d < 7; ++d) {
        lines << DateText(monday.addDays(d)) + u' ' + DayNames().at(d);
        for (int h = 0; h < 24; ++h)
            for (const int m : {0, 30})
                lines << QStringLiteral("%1:%2 %3台节目")
                             .arg(h, 2, 10, QChar(u'0'))
                             .arg(m, 2, 10, QChar(u'0'))
                             .arg(channel);
    }
    return dir.WriteListing(weekStart, channel + QStringLiteral(".txt"), lines);
}

void End(QProcess& p) {
    if (p.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

}  // namespace

class TestAccessibleXvfb : public QObject {
    Q_OBJECT
private slots:
    void readByAScreenReader() {
        for (const char* tool : {"dbus-daemon", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QString::fromLatin1(tool) + " is not installed"));
        if (!QFileInfo::exists(QStringLiteral("/usr/share/dbus-1/services/org.a11y.Bus.service")))
            QSKIP("the accessibility bus (at-spi2-core) is not installed");
        if (QProcess::execute(kPython, {QStringLiteral("-c"), QStringLiteral("import pyatspi")}) != 0)
            QSKIP("pyatspi (python3-pyatspi) is not installed");
        Xvfb x;
        if (!x.ok())
            QSKIP("Xvfb is not installed");

        // The session bus: the guide's bridge asks it for the accessibility bus, which it starts.
        QProcess bus;
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY(bus.waitForStarted());
        QVERIFY(WaitUntil([&] { return bus.canReadLine(); }, 10000));
        const QString address = QString::fromUtf8(bus.readLine()).trimmed();
        QVERIFY(!address.isEmpty());
        QProcessEnvironment env = x.Environment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);

        ProgramDir dir;
        QVERIFY(dir.InstallBuilt(QStringLiteral("tarvoss")));
        const QString weekStart = WeekStartFor(QDate::currentDate());
        QVERIFY(WriteWeek(dir, weekStart, QStringLiteral("1")));
        QVERIFY(WriteWeek(dir, weekStart, QStringLiteral("3")));
        QVERIFY(dir.WriteConfig({"[0]", "num=1", "0=央视", "[1]", "num=2", "0=0,cctv-1", "1=0,cctv-3"}));

        QProcess guide;
        QProcessEnvironment guideEnv = env;
        guideEnv.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        if (::geteuid() == 0)
            guideEnv.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        guide.setProcessEnvironment(guideEnv);
        guide.setWorkingDirectory(dir.path());
        guide.start(dir.path() + QStringLiteral("/tarvoss"), {});
        QVERIFY(guide.waitForStarted());
        QString window;
        QVERIFY(WaitUntil(
            [&] {
                window = x.Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                           QStringLiteral("--name"), QStringLiteral("^Vindla$")})
                             .section(u'\n', 0, 0);
                return !window.isEmpty();
            },
            60000));

        // The reader: the tree of objects, then it listens for the on-air panel's new name.
        QProcess reader;
        reader.setProcessEnvironment(env);
        reader.start(kPython, {QStringLiteral(TESTS_SOURCE_DIR "/window/atspi_walk.py"), QStringLiteral("tarvoss"),
                               QStringLiteral("正在播出：") + TimeText(QTime::currentTime()).left(2), "40"});
        QList<Node> nodes;
        QStringList lines;
        const bool ready = WaitUntil(
            [&] {
                while (reader.canReadLine()) {
                    const QString line = QString::fromUtf8(reader.readLine()).chopped(1);
                    lines << line;
                    const QStringList f = line.split(u'\t');
                    if (f.size() == 4)
                        nodes << Node{f[0].toInt(), f[1], f[2], f[3].split(u',', Qt::SkipEmptyParts)};
                }
                return lines.contains(QStringLiteral("READY")) || reader.state() == QProcess::NotRunning;
            },
            90000);
        const QString seen = lines.join(u'\n') + QString::fromUtf8(reader.readAllStandardError());
        QVERIFY2(ready && lines.contains(QStringLiteral("READY")), qPrintable(seen.right(3000)));

        const auto find = [&nodes](const QString& role, const QString& name) -> const Node* {
            for (const Node& n : nodes)
                if (n.role == role && n.name == name)
                    return &n;
            return nullptr;
        };
        // The main window is a frame with a Chinese name; every control in it is named.
        const Node* frame = find(QStringLiteral("frame"), QStringLiteral("电视节目预告"));
        QVERIFY2(frame && frame->depth == 1, qPrintable(seen));
        const struct {
            const char* role;
            const char* name;
            bool checked;
        } expected[] = {
            {"radio button", "所有", true},  {"radio button", "收藏", false},   {"radio button", "提醒", true},
            {"radio button", "搜索", false}, {"push button", "隐藏", false},    {"push button", "搜索节目", false},
            {"tree", "频道", false},         {"list", "收藏", false},           {"list", "节目表", false},
            {"list", "提醒", false},         {"list", "搜索结果", false},       {"text", "搜索文字", false},
            {"status bar", "状态栏", false}, {"label", "频道：cctv-1", false},  {"page tab", "本周", false},
            {"page tab", "星期日", false},   {"page tab list", nullptr, false},
        };
        for (const auto& e : expected) {
            const QString role = QString::fromLatin1(e.role);
            const Node* n = nullptr;
            for (const Node& candidate : nodes)
                if (candidate.role == role && (!e.name || candidate.name == QString::fromUtf8(e.name)))
                    n = n ? n : &candidate;
            QVERIFY2(n, qPrintable(role + u' ' + QString::fromUtf8(e.name ? e.name : "") + u'\n' + seen));
            QCOMPARE(n->states.contains(QStringLiteral("checked")), e.checked);
        }
        int onAir = 0;
        bool inStrip = false;
        for (const Node& n : nodes) {
            if (n.depth <= 2)
                inStrip = n.name == QStringLiteral("广告") || n.role == QStringLiteral("application") ||
                          (n.depth == 1 && n.name != QStringLiteral("电视节目预告"));
            onAir += n.role == QStringLiteral("label") && n.name.startsWith(QStringLiteral("正在播出："));
            // The option pairs read as radio buttons; only the search's options are check boxes.
            const QStringList checkBoxes = {QStringLiteral("忽略大小写和全半角"), QStringLiteral("搜索简介")};
            const bool toggles = n.role == QStringLiteral("check box") || n.role == QStringLiteral("toggle button");
            QVERIFY2(!toggles || (n.role == QStringLiteral("check box") && checkBoxes.contains(n.name)),
                     qPrintable(n.name));
            // What the browser engine puts into the strip is its own; rows are named by their text.
            const bool item = QStringList{"list item", "table cell", "table column header"}.contains(n.role);
            QVERIFY2(inStrip || item || !n.name.isEmpty(), qPrintable(n.role + u'\n' + seen));
        }
        QCOMPARE(onAir, 1);

        // A channel chosen with the keyboard alone: the tree's first row clicked for the focus,
        // then Down, Down, Return on cctv-3. Its programme on air is heard.
        const QString pos = x.Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), window});
        x.Run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        const QStringList at = pos.section(QStringLiteral("Position: "), 1).section(u' ', 0, 0).split(u',');
        QCOMPARE(at.size(), 2);
        x.Run(QStringLiteral("xdotool"),
              {QStringLiteral("mousemove"), QString::number(at[0].toInt() + 40), QString::number(at[1].toInt() + 96),
               QStringLiteral("click"), QStringLiteral("1")});
        QTest::qWait(300);
        x.Run(QStringLiteral("xdotool"),
              {QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
        QVERIFY(reader.waitForFinished(60000));
        const QString heard = QString::fromUtf8(reader.readAllStandardOutput());
        QVERIFY2(heard.contains(QStringLiteral("EVENT\t正在播出：")) && heard.contains(QStringLiteral("3台节目")),
                 qPrintable(heard.right(2000)));

        End(guide);
        End(bus);
    }
};

QTEST_GUILESS_MAIN(TestAccessibleXvfb)
#include "test_accessible_xvfb.moc"
