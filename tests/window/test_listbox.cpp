// The guide's list box under real mouse events: what a click chooses, what it leaves alone, and
// what a removal leaves selected.

#include "window/listbox.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
struct Box {
    ListBox box{false};
    QSignalSpy clicks{&box, &ListBox::Click};

    explicit Box(const QStringList& items) {
        box.resize(200, 300);  // room below the rows: empty space to click on
        box.AddItems(items);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
    }
    QPoint Row(int row) const { return box.visualRect(box.model()->index(row, 0)).center(); }
    QPoint Below() const { return QPoint(20, box.viewport()->height() - 10); }
    void Click(const QPoint& at, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(box.viewport(), button, mods, at);
    }
};
}  // namespace

class TestListBox : public QObject {
    Q_OBJECT
private slots:
    // Clicks that must leave the selected row as it is, and the row a plain click chooses.
    void clicksThatChangeNothing_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("button");
        QTest::newRow("empty space") << "below" << 0 << int(Qt::LeftButton);
        QTest::newRow("Ctrl on the selected row") << "selected" << int(Qt::ControlModifier) << int(Qt::LeftButton);
        QTest::newRow("Ctrl on empty space") << "below" << int(Qt::ControlModifier) << int(Qt::LeftButton);
        QTest::newRow("Shift on empty space") << "below" << int(Qt::ShiftModifier) << int(Qt::LeftButton);
        QTest::newRow("the selected row again") << "selected" << 0 << int(Qt::LeftButton);
        QTest::newRow("right button on another row") << "other" << 0 << int(Qt::RightButton);
    }
    void clicksThatChangeNothing() {
        QFETCH(QString, where);
        QFETCH(int, modifiers);
        QFETCH(int, button);
        Box b({"a", "b", "c"});
        b.Click(b.Row(1));
        QCOMPARE(b.box.ListIndex(), 1);
        QCOMPARE(b.clicks.size(), 1);
        const QPoint at = where == "below" ? b.Below() : where == "selected" ? b.Row(1) : b.Row(2);
        b.Click(at, Qt::KeyboardModifiers(modifiers), Qt::MouseButton(button));
        QTest::qWait(1);
        QCOMPARE(b.box.ListIndex(), 1);
        QCOMPARE(b.box.Text(), QStringLiteral("b"));
        QCOMPARE(b.clicks.size(), 1);
    }

    // With a modifier held a click on another row still chooses that row alone.
    void modifiersStillChoose_data() {
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Ctrl") << int(Qt::ControlModifier);
        QTest::newRow("Shift") << int(Qt::ShiftModifier);
    }
    void modifiersStillChoose() {
        QFETCH(int, modifiers);
        Box b({"a", "b", "c"});
        b.Click(b.Row(0));
        b.Click(b.Row(2), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(b.box.ListIndex(), 2);
        QCOMPARE(b.box.selectionModel()->selectedIndexes().size(), 1);
        QCOMPARE(b.clicks.size(), 2);
    }

    // The keyboard's Ctrl+Space does not deselect either.
    void ctrlSpaceKeepsTheSelection() {
        Box b({"a", "b"});
        b.Click(b.Row(0));
        b.box.setFocus();
        QTest::keyClick(&b.box, Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(b.box.ListIndex(), 0);
    }

    // After a removal nothing is selected, also once the view's own queued work has run, and the
    // next click on any row (the neighbour included) chooses it.
    void removalLeavesNothingSelected_data() {
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("clicked");
        QTest::newRow("middle row, then its neighbour") << 1 << 1;
        QTest::newRow("last row, then the new last") << 2 << 1;
        QTest::newRow("first row, then another") << 0 << 1;
    }
    void removalLeavesNothingSelected() {
        QFETCH(int, removed);
        QFETCH(int, clicked);
        Box b({"a", "b", "c"});
        b.Click(b.Row(removed));
        b.box.RemoveItem(b.box.ListIndex());
        QTest::qWait(50);
        QCOMPARE(b.box.ListIndex(), -1);
        QCOMPARE(b.box.Text(), QString());
        QCOMPARE(b.clicks.size(), 1);  // nothing was chosen by the removal
        b.Click(b.Row(clicked));
        QCOMPARE(b.box.ListIndex(), clicked);
        QCOMPARE(b.clicks.size(), 2);
    }

    // Removing another row keeps the selected item selected.
    void removingAnotherRowKeepsTheSelection() {
        Box b({"a", "b", "c"});
        b.Click(b.Row(2));
        b.box.RemoveItem(0);
        QTest::qWait(50);
        QCOMPARE(b.box.Text(), QStringLiteral("c"));
    }

    // Rows of a source are made only when the list needs them: a hundred thousand of them shown
    // ask for the few on screen; choosing, reading, removing and adding after them work as for
    // any item.
    void sourceRowsAreMadeWhenAsked() {
        struct Numbers : ListBox::RowSource {
            mutable int asked = 0;
            qsizetype Count() const override { return 100000; }
            QString Text(qsizetype row) const override {
                ++asked;
                return QString::number(row);
            }
        };
        const auto numbers = std::make_shared<Numbers>();
        Box b({"first"});
        b.box.AddRows(numbers);
        QCOMPARE(b.box.ListCount(), 100001);
        QVERIFY(!b.box.grab().isNull());
        QVERIFY2(numbers->asked < 1000, qPrintable(QString::number(numbers->asked)));
        b.Click(b.Row(2));
        QCOMPARE(b.box.Text(), QStringLiteral("1"));
        b.box.RemoveItem(0);
        QCOMPARE(b.box.Text(), QStringLiteral("1"));
        QCOMPARE(b.box.List(99999), QStringLiteral("99999"));
        // A row out of their middle, then one added after them: the others keep their places.
        b.box.RemoveItem(500);
        QCOMPARE(b.box.ListCount(), 99999);
        QCOMPARE(b.box.List(499), QStringLiteral("499"));
        QCOMPARE(b.box.List(500), QStringLiteral("501"));
        QCOMPARE(b.box.Text(), QStringLiteral("1"));
        b.box.AddItem("last");
        QCOMPARE(b.box.List(99998), QStringLiteral("99999"));
        QCOMPARE(b.box.List(99999), QStringLiteral("last"));
        b.box.RemoveItem(1);  // the selected one: nothing is selected after it
        QTest::qWait(50);
        QCOMPARE(b.box.ListIndex(), -1);
        QCOMPARE(b.box.List(1), QStringLiteral("2"));
        b.box.Clear();
        QCOMPARE(b.box.ListCount(), 0);

        // A sorted list puts each at its place.
        ListBox sorted(true);
        sorted.AddItem("b5");
        struct Few : ListBox::RowSource {
            qsizetype Count() const override { return 3; }
            QString Text(qsizetype row) const override { return QStringList{"c", "a", "b9"}.at(row); }
        };
        sorted.AddRows(std::make_shared<Few>());
        QCOMPARE(sorted.Items(), QStringList({"a", "b5", "b9", "c"}));
    }

    // A row of megabytes is drawn from its first few thousand characters; its text stays whole.
    void hugeRowIsDrawnCut() {
        const QString huge = QString(2'000'000, u'节') + u'x';
        Box b({huge, "b"});
        const QString drawn = b.box.model()->index(0, 0).data(Qt::DisplayRole).toString();
        QVERIFY(drawn.size() <= ListBox::kMaxDrawnChars);
        QVERIFY(huge.startsWith(drawn));
        QCOMPARE(b.box.List(0), huge);
        b.Click(b.Row(0));
        QCOMPARE(b.box.Text(), huge);
        QVERIFY(!b.box.grab().isNull());
    }
};

QTEST_MAIN(TestListBox)
#include "test_listbox.moc"
