/*
 * Checks when Combo emits listShowEntered and what it does with text set from code. A mouse press
 * on the arrow must emit the signal once, while the list is still closed, so that a slot can swap
 * the items and the list opens with the new ones. Opening with F4 must emit nothing. Text set on
 * an editable combo must stay as given, listed or not.
 */
#include "testsupport.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QStyleOptionComboBox>

#include "widgets/combo.h"

namespace {

// The current style is asked for the arrow's place, with the editable flag passed on since a style
// may draw the two kinds differently.
QPoint arrowCenter(Combo &combo)
{
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.editable = combo.isEditable();
    return combo.style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, &combo)
        .center();
}

// Reads the view's own model, so the result is what the open list offers.
QStringList shownItems(Combo &combo)
{
    QStringList items;
    const QAbstractItemModel *model = combo.view()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        items << model->index(row, 0).data().toString();
    return items;
}

} // namespace

class TestCombo : public QObject {
    Q_OBJECT
private slots:
    void pressRefillsListBeforeItOpens_data();
    void pressRefillsListBeforeItOpens();
    void keyboardOpeningDoesNotAnnounce();
    void setCurrentTextKeepsUnlistedText_data();
    void setCurrentTextKeepsUnlistedText();
};

void TestCombo::pressRefillsListBeforeItOpens_data()
{
    QTest::addColumn<bool>("editable");
    QTest::newRow("editable") << true;
    QTest::newRow("not editable") << false;
}

void TestCombo::pressRefillsListBeforeItOpens()
{
    QFETCH(bool, editable);
    Combo combo;
    combo.setEditable(editable);
    combo.addItems({"stale1", "stale2"});
    combo.resize(160, 24);
    combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&combo));

    int announced = 0;
    // Starts true, so only the slot, finding the list closed, can make it false.
    bool listWasOpen = true;
    connect(&combo, &Combo::listShowEntered, this, [&] {
        ++announced;
        listWasOpen = combo.view()->isVisible();
        combo.clear();
        combo.addItems({"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyACM0"});
    });

    QTest::mousePress(&combo, Qt::LeftButton, {}, arrowCenter(combo));
    QCOMPARE(announced, 1);
    QVERIFY(!listWasOpen);
    QTRY_VERIFY(combo.view()->isVisible());
    QCOMPARE(shownItems(combo), QStringList({"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyACM0"}));
    combo.hidePopup();
}

void TestCombo::keyboardOpeningDoesNotAnnounce()
{
    Combo combo;
    combo.addItems({"a", "b"});
    combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&combo));
    QSignalSpy announced(&combo, &Combo::listShowEntered);
    QTest::keyClick(&combo, Qt::Key_F4);
    // Waiting for the list first makes the zero below count for an opening that did happen.
    QTRY_VERIFY(combo.view()->isVisible());
    QCOMPARE(announced.count(), 0);
    combo.hidePopup();
}

void TestCombo::setCurrentTextKeepsUnlistedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("not in list") << "/dev/ttyUSB7";
    QTest::newRow("in list") << "/dev/ttyS1";
    QTest::newRow("empty") << "";
}

void TestCombo::setCurrentTextKeepsUnlistedText()
{
    QFETCH(QString, text);
    Combo combo;
    combo.setEditable(true);
    combo.addItems({"/dev/ttyS0", "/dev/ttyS1"});
    combo.setCurrentText(text);
    QCOMPARE(combo.currentText(), text);
    // "/dev/ttyUSB7" must not become a third item.
    QCOMPARE(combo.count(), 2); // the list is left as it was
    QCOMPARE(combo.lineEdit()->text(), text);
}

NEROLITH_TEST_MAIN(TestCombo)
#include "tst_combo.moc"
