// A status text that gives way: its whole width while there is room, none it needs when
// there is not, the text then cut (in the middle where it says so) and whole in the tooltip.

#include <QHBoxLayout>

#include "testsupport.h"
#include "widgets/elidedlabel.h"

class TestElidedLabel : public QObject {
    Q_OBJECT

private slots:
    void givesWayAndTellsTheWholeText()
    {
        QWidget bar;
        auto *layout = new QHBoxLayout(&bar);
        auto *label = new ElidedLabel;
        layout->addWidget(label, 1);
        label->setElideMode(Qt::ElideMiddle);
        const QString text = QStringLiteral("Capturing to ") + QString(123, QLatin1Char('c'))
                             + QStringLiteral(".log: 16 bytes");
        label->setText(text);
        // Asks for its whole text, needs nothing.
        QVERIFY(label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(text));
        QCOMPARE(label->minimumSizeHint().width(), 0);
        QVERIFY(bar.minimumSizeHint().width() < 50);

        bar.resize(2000, 30);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QCOMPARE(label->text(), text);

        bar.resize(200, 30);
        QTRY_VERIFY(label->width() < 200);
        const QString shown = label->text();
        QVERIFY2(shown.startsWith(QStringLiteral("Capt")) && shown.endsWith(QStringLiteral("bytes"))
                     && shown.contains(QChar(0x2026)),
                 qPrintable(shown));
        QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->width());
        QCOMPARE(label->fullText(), text);
        QCOMPARE(label->toolTip(), text);

        // Wide again, whole again.
        bar.resize(2000, 30);
        QTRY_COMPARE(label->text(), text);
    }
};

NEROLITH_TEST_MAIN(TestElidedLabel)
#include "tst_elidedlabel.moc"
