// The 正在播出 view, the marked schedule, the column lists and the details window in real windows:
// a private X server, the clock moved with libfaketime, screenshots looked at pixel by pixel, in
// a light and a dark palette and at twice the scale. The test runs itself as the program that
// shows the views ("--show"), which reports where its rows lie and what it shows at each tick.
// The screenshots are kept in $TARVOSS_SHOT_DIR (default: epg-shots in the test's folder).

#include "window/guide_style.h"
#include "window/details_view.h"
#include "window/frmMain.h"
#include "window/listbox.h"
#include "window/now_playing_view.h"
#include "window/record_delegate.h"
#include "window/schedule_delegate.h"
#include "data/schedule.h"
#include "support/details_fixture.h"
#include "support/programdir.h"
#include "support/xvfb.h"
#include "common/week.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QSaveFile>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <csignal>
#include <cstdio>

namespace {

// Day numbers count from this Monday, starting at 0: day 1, used for the schedule and the details
// row, is Tuesday 2008-01-15.
const QDate kMonday(2008, 1, 14);
const QString kWeekStart = QStringLiteral("2008-1-14");
const QString kTitle = QStringLiteral("正在播出演示");

// 19:00 新闻联播 stands under both Monday and Tuesday, and 06:00 朝闻天下 under both Tuesday and
// Wednesday, so a line's text alone doesn't tell its day. The weekday and the date are separate
// lines, and the weekday line 星期二 is the one measured as the heading.
QStringList Cctv1() {
    return {"08/01/14 星期一", "19:00 新闻联播", "星期二",
            "08/01/15",        "06:00 朝闻天下", "12:00 新闻30分",
            "19:00 新闻联播",  "19:30 焦点访谈", "20:00 电视剧：长长长长长长的名字",
            "22:00 晚间新闻",  "星期三",         "08/01/16",
            "06:00 朝闻天下"};
}

// cctv-1 goes by the file name 1, in the listing as in the details row; the other two channels'
// files carry their own names.
void WriteProgramDir(const ProgramDir& dir) {
    dir.WriteListing(kWeekStart, "1.txt", Cctv1());
    dir.WriteListing(kWeekStart, "湖南卫视.txt", {"08/01/15 星期二", "19:10 快乐大本营", "21:00 晚间"});
    dir.WriteListing(kWeekStart, "体育.txt", {"08/01/15 星期二", "19:35 足球之夜", "22:00 篮球"});
    DetailsRow r;
    r.file = "1";
    r.day = 1;
    r.start = "19:30";
    // Ends ten minutes before the listing's next programme at 20:00. At 19:40 the bar therefore
    // stands at 10 of 20 minutes, 50%; reckoned from the listing alone it would be 10 of 30, 33%.
    r.stop = "2008-01-15 19:50";
    r.title = "焦点访谈";
    r.subTitle = "关注民生";
    r.description = "深度报道。<b>这不是标记</b>";
    r.categories = "新闻\n评论";
    r.episodeNs = "0.11.";
    r.premiere = 1;
    WriteDetails(dir.week(kWeekStart), {r});
}

// The colours have to satisfy checkRows: the base has a luma of 30, under its limit of 60 for a
// dark background, and the text 230, which gives plain rows a contrast of up to 200.
QPalette DarkPalette() {
    QPalette p;
    const QColor window(0x2b, 0x2b, 0x2b), base(0x1e, 0x1e, 0x1e), text(0xe6, 0xe6, 0xe6);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x7b, 0xd9));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    return p;
}

// The flush matters because stdout is a pipe here: without it the lines would sit in the buffer
// and the test would wait in vain. qPrintable writes the local encoding and Reports reads UTF-8,
// so the locale has to be a UTF-8 one.
void Say(const QString& line) {
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

// A rectangle of `w` in the screen's device pixels.
QString RectLine(const QString& name, QWidget* w, const QRect& r) {
    // Widget coordinates are logical, screenshots are in device pixels: at twice the scale a row
    // 240 wide is reported as 480. The name must contain no space, since the reader splits the
    // line at spaces and wants exactly six fields.
    const qreal dpr = w->devicePixelRatioF();
    const QPoint g = w->mapToGlobal(r.topLeft());
    return QStringLiteral("RECT %1 %2 %3 %4 %5")
        .arg(name)
        .arg(qRound(g.x() * dpr))
        .arg(qRound(g.y() * dpr))
        .arg(qRound(r.width() * dpr))
        .arg(qRound(r.height() * dpr));
}

// The program side: the views on one window, following the (faked) clock.
int ShowMain(int argc, char** argv) {
    // Expects the palette in argv[2] and the week's folder in argv[3]; main checks that both are
    // there before it calls this.
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    if (qstrcmp(argv[2], "dark") == 0)
        QApplication::setPalette(DarkPalette());
    else
        QApplication::setPalette(QApplication::style()->standardPalette());
    QApplication::setFont(DefaultGuideFont());
    const QString week = QString::fromLocal8Bit(argv[3]);

    QWidget window;
    window.setWindowTitle(kTitle);
    auto* layout = new QHBoxLayout(&window);
    auto* schedule = new ListBox(false, &window);
    schedule->setObjectName("lstTV");
    schedule->setAccessibleName("节目单");
    schedule->setFixedWidth(240);
    auto* marks = new ScheduleDelegate(schedule);
    auto* records = new ListBox(true, &window);
    records->setObjectName("lstTX");
    records->setAccessibleName("提醒列表");
    records->setFixedWidth(266);  // the guide's 4,000-twip lists
    records->setItemDelegate(new RecordDelegate(records));
    records->AddItems({"08/01/15,19:30 焦点访谈,cctv-1,1", "08/01/15,20:00 电视剧：长长长长长长的名字,cctv-1,1",
                       ",19:10 快乐大本营,湖南卫视,12", "湖南卫视" + QString(39, ' ') + ",12"});
    auto* now = new NowPlayingView(&window);
    layout->addWidget(schedule);
    layout->addWidget(records);
    layout->addWidget(now, 1);
    window.resize(1060, 360);

    DetailsStore store;
    store.SetWeekFolder(week);
    const QStringList rows = ScheduleRows(week, "cctv-1", 1);
    schedule->AddItems(rows);
    // The function keeps references to rows and store, so both must live as long as tooltips can
    // be asked for; they do, as locals that last until app.exec() has returned.
    marks->SetToolTip(
        [&](int row) { return ProgrammeSummary(DescribeScheduleRow(rows, row, 1, kMonday, &store, "1.txt")); });
    const QList<NowPlayingChannel> channels = {{"cctv-1", 1}, {"湖南卫视", 12}, {"体育", 5}};
    now->SetChannels(week, kMonday, channels, QDateTime::currentDateTime(), &store);
    marks->Update(rows, 1, QDateTime::currentDateTime());
    window.show();
    // Comes after Update, which works out the row on air, so that there is a current row to scroll
    // to. The rows' rectangles reported later depend on this scroll position.
    marks->ScrollToOnAir();

    DetailsWindow details(&window);
    const int focus = int(rows.indexOf("19:30 焦点访谈"));
    details.ShowProgramme(DescribeScheduleRow(rows, focus, 1, kMonday, &store, "1.txt"));
    // 400 down clears the main window's height of 360, so the details don't cover the rows whose
    // pixels the test examines.
    details.move(window.x() + 80, window.y() + 400);

    QString last;
    // Runs at each tick. One moment is read and given to both views, so that they can't fall on
    // different sides of a programme change within one report.
    const auto report = [&] {
        const QDateTime t = QDateTime::currentDateTime();
        now->Tick(t);
        const int onAir = marks->Update(rows, 1, t);
        const QString state =
            QStringLiteral("NOW %1|%2|%3")
                .arg(now->CellText(0, NowPlayingView::OnAirColumn), now->CellText(0, NowPlayingView::ProgressColumn),
                     onAir >= 0 ? rows.at(onAir) : QString());
        // The NOW line has to come first: on reading it the test side drops its ready flag, and
        // the rectangles that follow count only once READY has arrived.
        QStringList lines = {state};
        // Where the rows lie now, for the screenshot's checks.
        const auto rowAt = [&](int row) { return schedule->visualRect(schedule->model()->index(row, 0)); };
        const auto rowRect = [&](const QString& text) { return rowAt(int(rows.indexOf(text))); };
        // With nothing on air, onAir is negative and an empty rectangle is sent, so a stale
        // position is never left standing under this name.
        lines << (RectLine("onair", schedule->viewport(), onAir >= 0 ? rowAt(onAir) : QRect()));
        lines << (RectLine("past", schedule->viewport(), rowRect("06:00 朝闻天下")));
        lines << (RectLine("plain", schedule->viewport(), rowRect("22:00 晚间新闻")));
        lines << (RectLine("heading", schedule->viewport(), rowRect("星期二")));
        const QRect record = records->visualRect(records->model()->index(0, 0));
        // The channel's place is asked of the delegate's own layout function, with the list's font
        // and the row's actual rectangle, rather than repeated here as numbers.
        const RecordDelegate::Layout l =
            RecordDelegate::LayOut(SplitRecord(records->List(0)), records->fontMetrics(), record);
        lines << (RectLine("channel", records->viewport(), l.channel));
        lines << (RectLine("recordrow", records->viewport(), record));
        // In logical pixels, unlike the RECT lines; the test multiplies by the scale itself.
        lines << (QStringLiteral("SIZE %1 %2").arg(window.width()).arg(window.height()));
        // Said again whenever anything moved (the window is placed after it is first shown).
        const QString text = lines.join(u'\n');
        if (text == last)
            return;
        last = text;
        Say(text);
        Say("READY");
    };
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, report);
    tick.start(300);
    QTimer::singleShot(500, report);
    return app.exec();
}

// ---- the test side

bool SetClock(const QString& file, const QString& moment) {
    // QSaveFile puts the new file in place only on commit, so the running program can't read a
    // half-written time. The leading @ tells libfaketime to start at that moment and let the clock
    // run on, instead of standing still.
    QSaveFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write("@" + moment.toLatin1() + "\n") > 0 && f.commit();
}

// If import fails or takes more than 20 seconds, the output doesn't decode and a null image is
// returned; the caller has to check for that. The fixed RGB32 format makes equal colours equal
// values, which LookAt needs for counting.
QImage Screenshot(const Xvfb& x) {
    QProcess p;
    p.setProcessEnvironment(x.Environment());
    p.start("import", {"-window", "root", "png:-"});
    p.waitForFinished(20000);
    return QImage::fromData(p.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

// Whole numbers from 0 for black to 255 for white, the weights adding up to 1000; a grey gives its
// own value, so 0x1e gives 30.
int Luma(QRgb c) {
    return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000;
}

// The most common colour of a region (its background) and how far its furthest pixel lies from it.
struct Look {
    QRgb background = 0;
    int contrast = 0;
};
// Counts exact colours: smoothed text spreads over many shades, while the flat background gathers
// in one. The rectangle must lie within the image. An empty one counts nothing and leaves the
// contrast at 0, which fails the readability checks.
Look LookAt(const QImage& image, const QRect& r) {
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y)];
    Look look;
    int best = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > best) {
            best = it.value();
            look.background = it.key();
        }
    // Goes over the distinct colours, not the pixels again. A single far pixel is enough:
    // background 30 with one pixel of 230 gives 200, however little text there is.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        look.contrast = std::max(look.contrast, std::abs(Luma(it.key()) - Luma(look.background)));
    return look;
}

// The program's reports, read as they come.
struct Reports {
    // Keeps only a reference, so the process must outlive this object.
    explicit Reports(QProcess& process) : p(process) {}
    QProcess& p;
    // Holds the unfinished last line until a later read brings its newline.
    QString buffer;
    QHash<QString, QRect> rects;
    QString now;
    QSize size;
    bool ready = false;
    void Read() {
        buffer += QString::fromUtf8(p.readAllStandardOutput());
        qsizetype nl;
        while ((nl = buffer.indexOf('\n')) >= 0) {
            const QString line = buffer.left(nl);
            buffer.remove(0, nl + 1);
            const QStringList f = line.split(' ');
            if (line.startsWith("NOW ")) {
                // Until the READY of this report, rects may still hold places from the one before.
                now = line.mid(4);
                ready = false;
            } else if (f.value(0) == "RECT" && f.size() == 6) {
                rects.insert(f.at(1), QRect(f.at(2).toInt(), f.at(3).toInt(), f.at(4).toInt(), f.at(5).toInt()));
            } else if (f.value(0) == "SIZE" && f.size() == 3) {
                size = QSize(f.at(1).toInt(), f.at(2).toInt());
            } else if (line == "READY") {
                ready = true;
            }
        }
    }
    // Reads everything waiting before it looks, so now is the latest state and one that came and
    // went between two looks is missed. On success rects and size belong to the same report as
    // now.
    bool WaitFor(const QString& part, int timeoutMs) {
        return WaitUntil(
            [&] {
                Read();
                return ready && now.contains(part);
            },
            timeoutMs);
    }
};

}  // namespace

// Each data row gives one run of the program and three screenshots, at 19:29, 19:30 and 19:40. The
// pixels of the first two are checked; the third is only saved, its state being checked through
// the program's report.
class TestEpgXvfb : public QObject {
    Q_OBJECT
private slots:
    void views_data() {
        QTest::addColumn<QString>("palette");
        QTest::addColumn<int>("scale");
        QTest::newRow("light") << "light" << 1;
        QTest::newRow("dark") << "dark" << 1;
        QTest::newRow("light, twice the scale") << "light" << 2;
        QTest::newRow("dark, twice the scale") << "dark" << 2;
    }
    void views() {
        QFETCH(QString, palette);
        QFETCH(int, scale);
        for (const char* tool : {"Xvfb", "faketime", "xdotool", "import"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
        // The doubled screen leaves room for the doubled window: 1060 wide becomes 2120, which
        // wouldn't fit in 1280.
        Xvfb x(scale == 2 ? QStringLiteral("2560x1600x24") : QStringLiteral("1280x800x24"));
        if (!x.ok())
            QSKIP("Xvfb did not start");
        ProgramDir dir;
        WriteProgramDir(dir);
        QTemporaryDir elsewhere;
        const QString clock = elsewhere.path() + "/clock";
        // Seven seconds before the change: 1793 of the 1800 seconds since 19:00 are over, 99.6%,
        // shown as 99%. The clock then reaches 19:30 by running on, without being set again.
        QVERIFY(SetClock(clock, "2008-01-15 19:29:53"));
        QProcess ask;
        // Has faketime start a shell that prints the library it preloads. With that path the
        // program can be started directly, its time taken from the clock file, and it is the
        // program itself that gets terminated at the end.
        ask.start("faketime", {"-f", "+0", "/bin/sh", "-c", "printf %s \"$LD_PRELOAD\""});
        QVERIFY(ask.waitForFinished(10000));
        const QString library = QString::fromLocal8Bit(ask.readAllStandardOutput()).trimmed();
        QVERIFY2(library.contains("faketime"), qPrintable(library));

        QProcess shown;
        QProcessEnvironment env = x.Environment();
        // Only the shown program gets the false clock; the test's own waits and timeouts run on
        // real time.
        env.insert("LD_PRELOAD", library);
        env.insert("FAKETIME_TIMESTAMP_FILE", clock);
        // Makes libfaketime look at the file again after a second, so that a later SetClock
        // reaches the running program well within the wait.
        env.insert("FAKETIME_CACHE_DURATION", "1");
        if (scale == 2)
            env.insert("QT_SCALE_FACTOR", "2");
        shown.setProcessEnvironment(env);
        shown.start(QCoreApplication::applicationFilePath(), {"--show", palette, dir.week(kWeekStart)});
        QVERIFY(shown.waitForStarted());
        // A failed QVERIFY returns from views() at once, so the program is stopped in a
        // destructor. Being declared after the process, the X server and the folders, it runs
        // before any of them goes.
        struct Ending {
            QProcess& p;
            ~Ending() {
                if (p.state() == QProcess::NotRunning)
                    return;
                p.terminate();
                if (!p.waitForFinished(5000))
                    p.kill();
                p.waitForFinished(5000);
            }
        } ending{shown};
        Reports reports(shown);

        const QString shots = qEnvironmentVariable("TARVOSS_SHOT_DIR", QDir::currentPath() + "/epg-shots");
        QDir().mkpath(shots);
        const QString stem = QStringLiteral("%1/epg-%2-x%3").arg(shots, palette).arg(scale);

        // 19:29: the news is on, nearly over; the schedule marks it.
        QVERIFY2(reports.WaitFor("19:00 新闻联播|99%|19:00 新闻联播", 30000), qPrintable(reports.now));
        // A report only shows that the program has got that far, not that the X server shows its
        // window. xdotool takes the name as a pattern, hence ^ and $ for the whole title.
        QVERIFY(WaitUntil(
            [&] {
                return !x.Run("xdotool", {"search", "--onlyvisible", "--name", "^" + kTitle + "$"}).isEmpty();
            },
            10000));
        QVERIFY(WaitUntil(
            [&] {
                return !x.Run("xdotool", {"search", "--onlyvisible", "--name", "^节目详情 - 焦点访谈$"}).isEmpty();
            },
            10000));
        // A visible window needn't be painted yet; this gives the drawing time to arrive before
        // the screenshot.
        QTest::qWait(300);
        QImage before = Screenshot(x);
        QVERIFY(!before.isNull());
        before.save(stem + "-1929.png");
        // The window scales as a whole.
        const QString id =
            x.Run("xdotool", {"search", "--onlyvisible", "--name", "^" + kTitle + "$"}).trimmed().split('\n').first();
        const QString geometry = x.Run("xdotool", {"getwindowgeometry", id});
        // For a window of 1060 by 360 the text must contain 1060x360, or 2120x720 at twice the
        // scale.
        QVERIFY2(geometry.contains(
                     QStringLiteral("%1x%2").arg(reports.size.width() * scale).arg(reports.size.height() * scale)),
                 qPrintable(geometry));

        // Reads reports.rects when called, so each screenshot is measured with the places from the
        // latest report. A failing check leaves only this lambda: the failure is recorded and
        // views() goes on.
        const auto checkRows = [&](const QImage& image) {
            const Look onAir = LookAt(image, reports.rects.value("onair"));
            const Look plain = LookAt(image, reports.rects.value("plain"));
            const Look past = LookAt(image, reports.rects.value("past"));
            const Look heading = LookAt(image, reports.rects.value("heading"));
            const Look channel = LookAt(image, reports.rects.value("channel"));
            // The palette's own background, light or dark, with readable text on every kind of row.
            QVERIFY(palette == "dark" ? Luma(plain.background) < 60 : Luma(plain.background) > 200);
            // The past rows are left out, being meant to be dim; they have their own limits below.
            const QList<std::pair<const char*, Look>> readable = {
                {"onair", onAir}, {"plain", plain}, {"heading", heading}, {"channel", channel}};
            for (const auto& [name, l] : readable)
                QVERIFY2(l.contrast > 100, qPrintable(QStringLiteral("%1: %2").arg(name).arg(l.contrast)));
            // The on-air row and the heading stand out; the past rows are dimmer, still readable.
            QVERIFY(std::abs(Luma(onAir.background) - Luma(plain.background)) > 12);
            QVERIFY(std::abs(Luma(heading.background) - Luma(plain.background)) > 8);
            // With a plain contrast of 200, for example, a past row has to lie between 51 and 169.
            QVERIFY2(past.contrast < plain.contrast - 30 && past.contrast > 50,
                     qPrintable(QStringLiteral("%1 %2").arg(past.contrast).arg(plain.contrast)));
        };
        checkRows(before);

        // 19:30: the next programme comes on air by itself, in both views.
        QVERIFY2(reports.WaitFor("19:30 焦点访谈|0%|19:30 焦点访谈", 20000), qPrintable(reports.now));
        QTest::qWait(300);
        const QImage after = Screenshot(x);
        after.save(stem + "-1930.png");
        checkRows(after);

        // The clock moved on to 19:40: the bar is halfway through (its end from the details).
        QVERIFY(SetClock(clock, "2008-01-15 19:40:00"));
        // 50% holds from 19:40:00 for twelve seconds, a hundredth of the twenty minutes, so the
        // report has to come soon after the clock is set.
        QVERIFY2(reports.WaitFor("19:30 焦点访谈|50%|19:30 焦点访谈", 20000), qPrintable(reports.now));
        QTest::qWait(300);
        Screenshot(x).save(stem + "-1940.png");
    }
};

// The --show branch must come before the test's QApplication, since ShowMain makes its own and a
// process can have only one. Other arguments go on to QTest.
int main(int argc, char** argv) {
    if (argc >= 4 && qstrcmp(argv[1], "--show") == 0)
        return ShowMain(argc, argv);
    QApplication app(argc, argv);
    TestEpgXvfb test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_epg_xvfb.moc"
