#include "window/frmTS.h"
#include "data/reminder_schedule.h"
#include "window/lifetime.h"

#include <QAccessible>
#include <QApplication>
#include <QBitmap>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLabel>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QtTest>

// The reminder pop-up on its own: message, slide, single instance, drag, close and outline.
class TestFrmTS : public QObject {
    Q_OBJECT

    // The accessibility events sent, as "type object-name".
    static QStringList& Events() {
        static QStringList events;
        return events;
    }
    static void RecordEvent(QAccessibleEvent* e) {
        if (e->object())
            Events() << QStringLiteral("%1 %2").arg(int(e->type())).arg(e->object()->objectName());
    }

    // Destroys whatever pop-up a test left open, so each test starts with none.
    static void CloseAll() {
        delete TSWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private slots:
    void cleanup() {
        CloseAll();
        SetProgramEndHandler(nullptr);
        NoteMainWindowUnloaded(false);
    }

    void message_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("message");
        const QString b = QStringLiteral("\r\n\r\n");
        QTest::newRow("full record") << QStringLiteral("08/01/15,19:30 新闻,cctv-3,3")
                                     << QStringLiteral("提醒日期  08/01/15") + b +
                                            QStringLiteral("提醒节目  19:30 新闻") + b +
                                            QStringLiteral("电 视 台  cctv-3");
        QTest::newRow("three fields") << QStringLiteral("08/01/15,19:30 新闻,cctv-3")
                                      << QStringLiteral("提醒日期  08/01/15") + b +
                                             QStringLiteral("提醒节目  19:30 新闻") + b +
                                             QStringLiteral("电 视 台  cctv-3");
        QTest::newRow("two fields") << QStringLiteral("08/01/15,19:30 新闻")
                                    << QStringLiteral("提醒日期  08/01/15") + b +
                                           QStringLiteral("提醒节目  19:30 新闻") + b;
        QTest::newRow("one field") << QStringLiteral("08/01/15") << QStringLiteral("提醒日期  08/01/15") + b;
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("empty fields") << QStringLiteral(",,")
                                      << QStringLiteral("提醒日期  ") + b + QStringLiteral("提醒节目  ") + b +
                                             QStringLiteral("电 视 台  ");
        QTest::newRow("comma in the line")
            << QStringLiteral("08/01/15,19:30 新闻,联播,cctv-3,3")
            << QStringLiteral("提醒日期  08/01/15") + b + QStringLiteral("提醒节目  19:30 新闻") + b +
                   QStringLiteral("电 视 台  联播");
    }
    void message() {
        QFETCH(QString, record);
        QFETCH(QString, message);
        QCOMPARE(TSMessage(record), message);
        QCOMPARE(TSMessage(record, 0), message);
    }

    // A lead adds "N 分钟后开始" after the date, and the message still fits the label.
    void startsIn() {
        const QString record = QStringLiteral("08/01/15,19:30 新闻,cctv-3,3");
        QCOMPARE(TSMessage(record, 5),
                 QStringLiteral("提醒日期  08/01/15  5 分钟后开始\r\n\r\n提醒节目  19:30 新闻\r\n\r\n"
                                "电 视 台  cctv-3"));
        QCOMPARE(TSMessage(QStringLiteral("08/01/15"), 5), QStringLiteral("提醒日期  08/01/15  5 分钟后开始\r\n\r\n"));
        QCOMPARE(TSMessage(record, -2), TSMessage(record));
        ShowTS(record, 10);
        frmTS* ts = TSWindow();
        QCOMPARE(ts->Label2->text(), TSMessage(record, 10));
        const QRectF needed =
            ts->Label2->fontMetrics().boundingRect(ts->Label2->contentsRect(), Qt::TextWordWrap, ts->Label2->text());
        QVERIFY2(needed.height() <= ts->Label2->height(), qPrintable(QString::number(needed.height())));
        // The digest of missed reminders fits the same pop-up.
        const QString digest = MissedPopupText(QStringList(5, QStringLiteral("08/01/15,19:30 新闻联播,cctv-1,1")));
        ShowTSText(digest);
        QCOMPARE(TSWindow(), ts);
        QCOMPARE(ts->Label2->text(), digest);
        const QRect digestNeeds =
            ts->Label2->fontMetrics().boundingRect(ts->Label2->contentsRect(), Qt::TextWordWrap, digest);
        QVERIFY(digestNeeds.height() <= ts->Label2->height());
    }

    // Escape and Return close the pop-up once the user is in it; other keys do not.
    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << true;
        QTest::newRow("Return") << int(Qt::Key_Return) << true;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << true;
        QTest::newRow("space") << int(Qt::Key_Space) << false;
        QTest::newRow("Tab") << int(Qt::Key_Tab) << false;
        QTest::newRow("a letter") << int(Qt::Key_A) << false;
    }
    void keys() {
        QFETCH(int, key);
        QFETCH(bool, closes);
        ShowTS(QStringLiteral("08/01/15,19:30 新闻,cctv-3,3"));
        QPointer<frmTS> ts = TSWindow();
        QVERIFY(QTest::qWaitForWindowExposed(ts));
        QTest::keyClick(ts, Qt::Key(key));
        QCOMPARE(TSWindow() == nullptr, closes);
        if (closes)
            QTRY_VERIFY_WITH_TIMEOUT(ts.isNull(), 2000);
    }

    // To assistive technology an alert named by its title with the message as its description,
    // announced when it comes up and again when a reminder replaces its text.
    // Needs a platform with accessibility: test_popup_xvfb runs it on an X server with an AT-SPI bus.
    void accessible() {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("the offscreen platform has no accessibility; test_popup_xvfb runs this on X");
        // The accessibility bus is started on demand: asking for its address starts it, and the
        // guide's bridge to it turns on once it is there.
        QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
        QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(&TestFrmTS::RecordEvent);
        Events().clear();
        ShowTS(QStringLiteral("08/01/15,19:30 新闻,cctv-3,3"), 5);
        frmTS* ts = TSWindow();
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(ts);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::AlertMessage);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("提示"));
        QCOMPARE(a->text(QAccessible::Description),
                 QStringLiteral("提醒日期  08/01/15  5 分钟后开始\n提醒节目  19:30 新闻\n电 视 台  cctv-3"));
        const QString alert = QStringLiteral("%1 frmTS").arg(int(QAccessible::Alert));
        QCOMPARE(Events().count(alert), 1);
        ShowTS(QStringLiteral("08/01/15,19:31 天气,cctv-1,1"));
        QCOMPARE(Events().count(alert), 2);
        QCOMPARE(a->text(QAccessible::Description),
                 QStringLiteral("提醒日期  08/01/15\n提醒节目  19:31 天气\n电 视 台  cctv-1"));
        QAccessible::installUpdateHandler(previous);
    }

    void windowSettings() {
        ShowTS(QStringLiteral("08/01/15,19:30 新闻,cctv-3,3"));
        frmTS* ts = TSWindow();
        QVERIFY(ts);
        QCOMPARE(ts->windowTitle(), QStringLiteral("提示"));
        QCOMPARE(ts->size(), QSize(245, 159));
        const Qt::WindowFlags flags = ts->windowFlags();
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
        QCOMPARE(ts->Label2->geometry(), QRect(16, 16, 209, 105));
        QVERIFY(ts->Label2->wordWrap());
        QCOMPARE(ts->Label2->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QCOMPARE(ts->Label1->text(), QStringLiteral("我知道了"));
        QCOMPARE(ts->Label1->pos(), QPoint(96, 128));
        QCOMPARE(ts->Label1->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        QVERIFY(ts->Label1->font().bold());
        QCOMPARE(ts->Timer1->interval(), 10);
        QVERIFY(ts->Timer1->isActive());
        // Shown without taking the focus from the program in use (test_popup_xvfb watches it).
        QVERIFY(ts->testAttribute(Qt::WA_ShowWithoutActivating));
    }

    // A run without blanks wider than the label is wrapped, not cut at the right edge: the run
    // shows on as many lines as it needs. Markup in a record is shown as the text it is.
    void longRunWraps() {
        const QString run(40, u'W');
        ShowTS(QStringLiteral("08/01/15,") + run);
        frmTS* ts = TSWindow();
        const QLabel* label = ts->Label2;
        const int runWidth = label->fontMetrics().horizontalAdvance(run);
        QVERIFY2(runWidth > 2 * label->width(), "the run must need three lines");
        // Count the bands of text lines drawn in the message's colour.
        const QImage drawn = ts->Label2->grab().toImage();
        int bands = 0;
        bool inBand = false;
        for (int y = 0; y < drawn.height(); ++y) {
            bool ink = false;
            for (int x = 0; x < drawn.width() && !ink; ++x) {
                const QColor c = drawn.pixelColor(x, y);
                ink = c.blue() > 150 && c.red() < 120 && c.green() < 120;
            }
            bands += ink && !inBand;
            inBand = ink;
        }
        // The date line, "提醒节目", and the run on three lines.
        QVERIFY2(bands >= 5, qPrintable(QStringLiteral("%1 lines drawn").arg(bands)));
        QCOMPARE(ts->Label2->text(), TSMessage(QStringLiteral("08/01/15,") + run));

        ShowTS(QStringLiteral("08/01/15,20:00 <b>电影</b>:<br>真实的故事,cctv-6"));
        QCOMPARE(ts->Label2->textFormat(), Qt::PlainText);
        QCOMPARE(ts->Label2->text(), TSMessage(QStringLiteral("08/01/15,20:00 <b>电影</b>:<br>真实的故事,cctv-6")));
    }

    // The panel's outermost pixels and the rounded corners are white, and white is cut out.
    void outline() {
        const QImage pic = TSPicture();
        QCOMPARE(pic.size(), QSize(244, 158));
        for (int x = 0; x < pic.width(); ++x) {
            QCOMPARE(pic.pixel(x, 0), 0xFFFFFFFFu);
            QCOMPARE(pic.pixel(x, pic.height() - 1), 0xFFFFFFFFu);
        }
        for (int y = 0; y < pic.height(); ++y) {
            QCOMPARE(pic.pixel(0, y), 0xFFFFFFFFu);
            QCOMPARE(pic.pixel(pic.width() - 1, y), 0xFFFFFFFFu);
        }
        ShowTS(QString());
        const QRegion shape = TSWindow()->mask();
        QVERIFY(shape.contains(QPoint(122, 79)));  // centre
        QVERIFY(shape.contains(QPoint(20, 2)));    // the panel's edge along the top
        QVERIFY(!shape.contains(QPoint(3, 3)));    // outside the rounded corner
        QVERIFY(!shape.contains(QPoint(240, 154)));
        QVERIFY(!shape.contains(QPoint(244, 80)));  // the strip the picture does not cover
        QVERIFY(!shape.contains(QPoint(120, 158)));
    }

    // From just below the screen to 315 twips above its bottom edge in 54 steps of 50 twips.
    void slide() {
        ShowTS(QStringLiteral("08/01/15,19:30 新闻,cctv-3,3"));
        frmTS* ts = TSWindow();
        QVERIFY(ts->ScreenHeight > 0);
        QCOMPARE(ts->Top, ts->ScreenHeight);
        QCOMPARE(ts->Left, ts->ScreenWidth - 3675);
        QCOMPARE(ts->pos(), QPoint(ts->ScreenWidth / 15 - 245, ts->ScreenHeight / 15));
        int ticks = 0;
        while (ts->Timer1->isActive() && ticks < 1000) {
            ts->Timer1_Timer();
            ++ticks;
        }
        QCOMPARE(ticks, 54);
        QCOMPARE(ts->Top, ts->ScreenHeight - 2700);
        QCOMPARE(ts->ScreenHeight / 15 - (ts->y() + ts->height()), 21);
    }

    // Dragged with the mouse while it slides: the slide goes on from where it was dragged to
    // and stops at the first tick that finds its top above the stop line.
    void dragDuringSlide_data() {
        QTest::addColumn<int>("slidFirst");   // ticks before the drag
        QTest::addColumn<int>("dragPixels");  // downwards
        QTest::addColumn<int>("ticksLeft");
        // From 50 twips up: 180 px (2700 twips) up is past the stop line, 2685 twips up.
        QTest::newRow("dragged up past the stop line") << 1 << -180 << 1;
        // From 1000 twips up, 40 px (600) down: 400 up, then 46 steps of 50 to pass 2685.
        QTest::newRow("dragged down below where it was") << 20 << 40 << 46;
    }
    void dragDuringSlide() {
        QFETCH(int, slidFirst);
        QFETCH(int, dragPixels);
        QFETCH(int, ticksLeft);
        ShowTS(QStringLiteral("x"));
        frmTS* ts = TSWindow();
        ts->Timer1->setInterval(24 * 3600 * 1000);  // still running, but the test gives the ticks
        for (int i = 0; i < slidFirst; ++i)
            ts->Timer1_Timer();
        const int top = ts->Top;
        const QPoint press(30, 40);
        QTest::mousePress(ts, Qt::LeftButton, {}, press);
        QTest::mouseMove(ts, press + QPoint(0, dragPixels));
        QTest::mouseRelease(ts, Qt::LeftButton, {}, press + QPoint(0, dragPixels));
        QCOMPARE(ts->Top, top + dragPixels * 15);
        QVERIFY(ts->Timer1->isActive());
        int ticks = 0;
        while (ts->Timer1->isActive() && ticks < 1000) {
            ts->Timer1_Timer();
            ++ticks;
        }
        QCOMPARE(ticks, ticksLeft);
        QVERIFY(ts->Top < ts->ScreenHeight - 2385 - 300);
    }

    // One window for the program: a second ShowTS replaces the text where the window is.
    void singleInstance() {
        ShowTS(QStringLiteral("08/01/15,19:30 新闻,cctv-3,3"));
        QPointer<frmTS> first = TSWindow();
        for (int i = 0; i < 10; ++i)
            first->Timer1_Timer();
        const QPoint at = first->pos();
        const int top = first->Top;
        ShowTS(QStringLiteral("08/01/15,19:31 天气,cctv-1,1"));
        ShowTS(QStringLiteral("08/01/15,19:32 体育,cctv-5,5"));
        QCOMPARE(TSWindow(), first.data());
        QCOMPARE(first->pos(), at);
        QCOMPARE(first->Top, top);
        QVERIFY(first->Timer1->isActive());
        QVERIFY(first->isVisible());
        QCOMPARE(first->Label2->text(), TSMessage(QStringLiteral("08/01/15,19:32 体育,cctv-5,5")));
    }

    void drag_data() {
        QTest::addColumn<QList<Qt::MouseButton>>("held");
        QTest::addColumn<bool>("moves");
        QTest::newRow("left") << QList<Qt::MouseButton>{Qt::LeftButton} << true;
        QTest::newRow("right") << QList<Qt::MouseButton>{Qt::RightButton} << false;
        QTest::newRow("middle") << QList<Qt::MouseButton>{Qt::MiddleButton} << false;
        QTest::newRow("left and right") << QList<Qt::MouseButton>{Qt::LeftButton, Qt::RightButton} << false;
    }
    void drag() {
        QFETCH(QList<Qt::MouseButton>, held);
        QFETCH(bool, moves);
        ShowTS(QStringLiteral("08/01/15,19:30 新闻,cctv-3,3"));
        frmTS* ts = TSWindow();
        ts->Timer1->stop();
        ts->Top = 6000;
        ts->Left = 3000;
        ts->Timer1_Timer();  // places it at Top 5950
        QVERIFY(QTest::qWaitForWindowExposed(ts));
        const QPoint start = ts->pos();
        // Pressed on the message: it drags the window as the background does.
        const QPoint press = ts->Label2->mapTo(ts, QPoint(30, 20));
        for (const Qt::MouseButton b : held)
            QTest::mousePress(ts, b, {}, press);
        QTest::mouseMove(ts, press + QPoint(12, 7));
        for (const Qt::MouseButton b : held)
            QTest::mouseRelease(ts, b, {}, press + QPoint(12, 7));
        if (moves) {
            QCOMPARE(ts->Left, 3000 + 12 * 15);
            QCOMPARE(ts->Top, 5950 + 7 * 15);
            QCOMPARE(ts->pos(), start + QPoint(12, 7));
        } else {
            QCOMPARE(ts->Left, 3000);
            QCOMPARE(ts->Top, 5950);
            QCOMPARE(ts->pos(), start);
        }
    }

    void closeButton() {
        ShowTS(QStringLiteral("08/01/15,19:30 新闻,cctv-3,3"));
        QPointer<frmTS> ts = TSWindow();
        QVERIFY(QTest::qWaitForWindowExposed(ts));
        QLabel* label = ts->Label1;
        QCOMPARE(label->frameShape(), QFrame::NoFrame);
        // Pressed and released outside: the border goes, the window stays.
        QTest::mousePress(label, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(label->frameShape(), QFrame::Box);
        QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(-20, -20));
        QCOMPARE(label->frameShape(), QFrame::NoFrame);
        QCOMPARE(TSWindow(), ts.data());
        // A click inside closes and destroys it.
        QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!TSWindow());
        QTRY_VERIFY_WITH_TIMEOUT(ts.isNull(), 2000);
        // The next ShowTS starts again below the screen.
        ShowTS(QStringLiteral("x"));
        QVERIFY(TSWindow());
        QCOMPARE(TSWindow()->Top, TSWindow()->ScreenHeight);
    }

    // With the main window unloaded, closing the pop-up ends the program; while it is open it does not.
    void keepsProgramAlive() {
        int ends = 0;
        SetProgramEndHandler([&ends] { ++ends; });
        ShowTS(QStringLiteral("x"));
        NoteMainWindowUnloaded(true);
        EndProgramIfNoWindowLeft();
        QCOMPARE(ends, 0);
        QPointer<frmTS> ts = TSWindow();
        QVERIFY(QTest::qWaitForWindowExposed(ts));
        QTest::mouseClick(ts->Label1, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY_WITH_TIMEOUT(ts.isNull(), 2000);
        QCOMPARE(ends, 1);
    }
};

QTEST_MAIN(TestFrmTS)
#include "test_frmTS.moc"
