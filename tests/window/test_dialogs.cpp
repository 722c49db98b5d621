// The guide's questions, as real modal message boxes: Chinese standard buttons whether or not
// Qt's translation is installed, in Qt's order with its default and Escape buttons, and the
// question shown as the text it is.

#include "window/desktop.h"
#include "window/translation.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>

namespace {
// Plain copies of what the box held while it was open, so the test can compare them after the
// question has returned, without keeping a pointer to the box.
struct Seen {
    QString title;
    QStringList captions;  // left to right
    QString defaultCaption;
    Qt::TextFormat format = Qt::AutoText;
    QString text;
};

// Asks through the real desktop and answers with `key` once the box is up; what the box showed
// goes to `seen`.
bool AskAndPress(bool yesNo, const QString& question, Qt::Key key, Seen& seen) {
    // The question blocks in its own modal event loop, so the timer has to be running before it is
    // asked. Its ticks are delivered inside that loop, and the captured references stay valid
    // because this function has not returned.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Stopped before anything is read: one more tick on the same box would append its captions
        // a second time.
        poll.stop();
        seen.title = box->windowTitle();
        QList<QAbstractButton*> buttons = box->buttons();
        // buttons() promises no screen order, so the x positions decide what counts as left to
        // right.
        std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
        for (QAbstractButton* b : buttons) {
            seen.captions << b->text();
            if (auto* push = qobject_cast<QPushButton*>(b); push && push->isDefault())
                seen.defaultCaption = b->text();
        }
        seen.format = box->textFormat();
        // Read from the label that Qt names this way, so it is the text on screen. If no such
        // label is found, `text` stays empty and the comparison with the question fails.
        if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            seen.text = label->text();
        QTest::keyClick(box, key);
    });
    poll.start();
    return yesNo ? desktop().AskYesNo(nullptr, question) : desktop().AskOkCancel(nullptr, question);
}

void RemoveTranslators() {
    // findChildren returns its own list, so deleting while looping is fine. Only translators that
    // have the application as an ancestor are found.
    for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}
}  // namespace

class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each data row, also a failed one. The rows with the translation come
    // first, so without it their translators would still serve the rows that must do without.
    void cleanup() { RemoveTranslators(); }

    void questionBoxes_data() {
        QTest::addColumn<bool>("translation");
        QTest::addColumn<bool>("yesNo");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("captions");
        const QStringList yesNo = {"是(&Y)", "否(&N)"}, okCancel = {"确定", "取消"};
        for (const bool translation : {true, false}) {
            const char* from = translation ? "Qt's translation" : "no translation file";
            QTest::addRow("%s, Yes/No, Return", from) << translation << true << int(Qt::Key_Return) << true << yesNo;
            QTest::addRow("%s, Yes/No, Escape", from) << translation << true << int(Qt::Key_Escape) << false << yesNo;
            QTest::addRow("%s, OK/Cancel, Return", from)
                << translation << false << int(Qt::Key_Return) << true << okCancel;
            QTest::addRow("%s, OK/Cancel, Escape", from)
                << translation << false << int(Qt::Key_Escape) << false << okCancel;
        }
    }
    void questionBoxes() {
        QFETCH(bool, translation);
        QFETCH(bool, yesNo);
        QFETCH(int, key);
        QFETCH(bool, answer);
        QFETCH(QStringList, captions);
        if (translation) {
            QVERIFY2(InstallQtChinese(*qApp), "qtbase_zh_CN.qm of qt6-translations-l10n is not installed");
        } else {
            // An empty directory holds no translation file, so the install must report failure,
            // while the expected captions stay the same.
            QTemporaryDir empty;
            QVERIFY(!InstallQtChinese(*qApp, empty.path()));
        }
        // The tags would make Qt's automatic format detection choose rich text. As plain text they
        // must arrive in the label unchanged.
        const QString question = QStringLiteral("你确定要删除(08/01/15,20:00 <b>电影</b>:<br>真实的故事,cctv-6,6)吗?");
        Seen seen;
        QCOMPARE(AskAndPress(yesNo, question, Qt::Key(key), seen), answer);
        QCOMPARE(seen.title, QStringLiteral("提示"));
        QCOMPARE(seen.captions, captions);
        QCOMPARE(seen.defaultCaption, captions.first());
        QCOMPARE(seen.format, Qt::PlainText);
        QCOMPARE(seen.text, question);
    }
};

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
