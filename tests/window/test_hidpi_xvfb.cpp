// The built programs on a high-density screen (2560 × 1600, twice and one and a half times the usual density): the main
// window, the reminder pop-up and the updater's window scale as a whole, the pop-up rests at its
// place above the bottom-right corner and its mask cuts exactly the picture's white.

#include "support/httpserver.h"
#include "support/programdir.h"
#include "support/xvfb.h"

#include <QImage>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <csignal>

namespace {
// "Position: X,Y" and "Geometry: W×H" of a window, as xdotool reports them.
QRect Geometry(const Xvfb& x, const QString& id) {
    const QString out = x.Run("xdotool", {"getwindowgeometry", id});
    const auto pos = QRegularExpression(R"(Position: (-?\d+),(-?\d+))").match(out);
    const auto size = QRegularExpression(R"(Geometry: (\d+)x(\d+))").match(out);
    if (!pos.hasMatch() || !size.hasMatch())
        return {};
    return {pos.captured(1).toInt(), pos.captured(2).toInt(), size.captured(1).toInt(), size.captured(2).toInt()};
}

QString FindWindow(const Xvfb& x, const QString& title) {
    return x.Run("xdotool", {"search", "--name", '^' + title + '$'}, 3000).trimmed().split('\n').first();
}

QImage Screenshot(const Xvfb& x, const QRect& r) {
    if (r.isEmpty())  // a crop of 0x0 would take the whole screen
        return {};
    QProcess p;
    p.setProcessEnvironment(x.Environment());
    p.start("import",
            {"-window", "root", "-crop",
             QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()), "+repage", "png:-"});
    p.waitForFinished(20000);
    return QImage::fromData(p.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

// `a` and `b` differ by at most `by`: fractional factors round each edge on its own.
bool Near(int a, int b, int by = 1) {
    return std::abs(a - b) <= by;
}
bool Near(QSize a, QSize b) {
    return Near(a.width(), b.width()) && Near(a.height(), b.height());
}
QSize Scaled(int w, int h, double f) {
    return {int(std::lround(w * f)), int(std::lround(h * f))};
}

// Ends a program the test started, however the test ends.
struct Ending {
    QProcess& p;
    ~Ending() {
        if (p.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
};
}  // namespace

class TestHidpiXvfb : public QObject {
    Q_OBJECT
private slots:
    void scalesAsAWhole_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<double>("f");
        QTest::newRow("QT_SCALE_FACTOR=2") << "factor" << 2.0;
        QTest::newRow("192-dpi desktop (Xft.dpi)") << "dpi" << 2.0;
        QTest::newRow("QT_SCALE_FACTOR=1.5") << "factor" << 1.5;
    }
    void scalesAsAWhole() {
        QFETCH(QString, how);
        QFETCH(double, f);
        for (const char* tool : {"xdotool", "import", "xprop"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(QString(tool) + " is not installed"));
        // -noreset keeps the root window's resources between clients, as a desktop's server does.
        Xvfb x("2560x1600x24", {"-dpi", "192", "-noreset"});
        if (!x.ok())
            QSKIP("Xvfb is not installed");
        QProcessEnvironment env = x.Environment();
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        if (how == "factor")
            env.insert("QT_SCALE_FACTOR", QString::number(f));
        else  // what a desktop sets for a 192-dpi screen, and what Qt reads on X11
            x.Run("xprop",
                  {"-root", "-format", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER", "Xft.dpi:\t192\n"});

        ProgramDir dir;
        QVERIFY(dir.InstallBuilt("tarvoss"));
        QVERIFY(dir.InstallBuilt("weekfetch.dll"));
        QVERIFY(dir.WriteListing("2008-1-14", "3.txt", {"08/01/15 星期二", "19:30 新闻"}));
        QVERIFY(dir.WriteConfig({"[0]", "num=1", "0=央视", "[1]", "num=4", "3=0,cctv-3", "[tx]", "num=1",
                                 "0=08/01/15,19:30 新闻,cctv-3,3"}));
        QProcess guide;
        guide.setProcessEnvironment(env);
        guide.setWorkingDirectory(dir.path());
        guide.start(dir.path() + "/tarvoss", {});
        QVERIFY(guide.waitForStarted());
        const Ending endGuide{guide};
        QString main;
        QVERIFY(WaitUntil([&] { return !(main = FindWindow(x, "Vindla")).isEmpty(); }, 60000));
        // 864 × 641 scaled, centred.
        QVERIFY(WaitUntil([&] { return Near(Geometry(x, main).size(), Scaled(864, 641, f)); }, 10000));
        const QRect placed = Geometry(x, main);
        QVERIFY(Near(placed.center().x(), 1280, 4) && Near(placed.center().y(), 800, 4));

        // Out of the pop-up's way, so its cut-away corners show the bare (black) screen.
        x.Run("xdotool", {"windowmove", main, "0", "0"});
        QVERIFY(WaitUntil([&] { return Geometry(x, main).topLeft() == QPoint(0, 0); }, 5000));
        // A double click on the reminder (lstTX at 624, 88) shows it in the pop-up.
        x.Run("xdotool",
              {"mousemove", "--sync", QString::number(int(f * (624 + 40))), QString::number(int(f * (88 + 8)))});
        x.Run("xdotool", {"click", "--repeat", "2", "--delay", "80", "1"});
        QString ts;
        QVERIFY(WaitUntil([&] { return !(ts = FindWindow(x, "提示")).isEmpty(); }, 10000));
        // At rest: right edge on the screen's, bottom 21 pixels (scaled) above the screen's bottom.
        const auto resting = [&] {
            const QRect g = Geometry(x, ts);
            return Near(g.size(), Scaled(245, 159, f)) && Near(g.x() + g.width(), 2560) &&
                   Near(1600 - (g.y() + g.height()), int(std::lround(21 * f)), 2);
        };
        QVERIFY2(WaitUntil(resting, 10000), qPrintable(x.Run("xdotool", {"getwindowgeometry", ts})));
        const QRect rest = Geometry(x, ts);

        // The mask matches the picture: not one white pixel is left, the rounded corners show the
        // screen behind, and the panel and its texts are there. Judged on the look that succeeded:
        // a loaded machine may paint the window a moment after it has moved into place.
        QString seen;
        const auto popupLooksRight = [&] {
            // A fractional factor may leave the last column just past the screen's edge.
            const QImage shot = Screenshot(x, rest);
            if (!Near(shot.size(), rest.size()))
                return false;
            int white = 0, yellow = 0, blue = 0, red = 0, rightmostRed = -1;
            for (int py = 0; py < shot.height(); ++py)
                for (int px = 0; px < shot.width(); ++px) {
                    const QColor c = shot.pixelColor(px, py);
                    white += c == Qt::white;
                    yellow += c.red() > 240 && c.green() > 220 && c.blue() > 150 && c.blue() < 235;
                    blue += c.red() < 60 && c.green() < 60 && c.blue() > 200;
                    const bool isRed = c.red() > 200 && c.green() < 60 && c.blue() < 60;
                    red += isRed;
                    if (isRed && py > f * 128)  // "我知道了", below the message
                        rightmostRed = std::max(rightmostRed, px);
                }
            const int r = shot.width() - 1, b = shot.height() - 1;
            int corners = 0;
            for (const QPoint corner : {QPoint(0, 0), QPoint(r, 0), QPoint(0, b), QPoint(r, b), QPoint(2, 2)})
                corners += shot.pixelColor(corner) == QColor(Qt::black);
            seen = QStringLiteral("white %1, black corners %2/5, yellow %3, blue %4, red %5, last red column %6")
                       .arg(white)
                       .arg(corners)
                       .arg(yellow)
                       .arg(blue)
                       .arg(red)
                       .arg(rightmostRed);
            // Label1 lies wholly inside the panel: its last red pixel is left of the panel's edge.
            return white == 0 && corners == 5 && yellow > shot.width() * shot.height() / 2 && blue > 250 && red > 100 &&
                   rightmostRed > f * 96 && rightmostRed < f * 230;
        };
        QVERIFY2(WaitUntil(popupLooksRight, 10000), qPrintable(seen));

        // The updater's window, held open by a server that sends nothing.
        HttpServer server;
        server.Serve("/week.zip", HttpReply::Stalled(QByteArray(1000, 'x'), 0));
        ProgramDir other;
        QVERIFY(other.InstallBuilt("weekfetch.dll"));
        QVERIFY(other.WriteConfig({"[system]", "downloadfile=" + server.Url("/week.zip").toString(),
                                   "unzippath=" + other.path() + "/kvet/2008-1-14", "updateid=x"}));
        QProcess updater;
        updater.setProcessEnvironment(env);
        updater.setWorkingDirectory(other.path());
        updater.start(other.path() + "/weekfetch.dll", {});
        const Ending endUpdater{updater};
        QString form;
        QVERIFY(WaitUntil([&] { return !(form = FindWindow(x, "Form1")).isEmpty(); }, 20000));
        // Sized and centred, judged on one look: a loaded machine may map it before it is moved.
        QRect placedForm;
        QVERIFY2(WaitUntil(
                     [&] {
                         placedForm = Geometry(x, form);
                         return Near(placedForm.size(), Scaled(312, 116, f)) &&
                                Near(placedForm.center().x(), 1280, 4) && Near(placedForm.center().y(), 800, 4);
                     },
                     5000),
                 qPrintable(x.Run("xdotool", {"getwindowgeometry", form})));
        // Judged where it was seen sized and centred: it does not move once placed.
        const auto updaterLooksRight = [&] {
            const QImage box = Screenshot(x, placedForm);
            if (box.isNull())
                return false;
            int text = 0;
            for (int py = 5; py < box.height() - 6; ++py)
                for (int px = 5; px < box.width() - 4; ++px)
                    text += qGray(box.pixel(px, py)) < 100;
            seen = QStringLiteral("dark text pixels %1, frame %2 %3")
                       .arg(text)
                       .arg(qGray(box.pixel(0, 100)))
                       .arg(qGray(box.pixel(box.width() - 1, 100)));
            // "正在更新节目......", scaled, and Shape1's frame drawn whole on both edges.
            return text > 200 && qGray(box.pixel(0, 100)) == 0 && qGray(box.pixel(box.width() - 1, 100)) == 0;
        };
        QVERIFY2(WaitUntil(updaterLooksRight, 10000), qPrintable(seen));
    }
};

QTEST_GUILESS_MAIN(TestHidpiXvfb)
#include "test_hidpi_xvfb.moc"
