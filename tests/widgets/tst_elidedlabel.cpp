// A status text that gives way: its whole width while there is room, a few characters'
// when there is not, the middle elided and the whole text in the tooltip.

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QToolTip>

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
        layout->addWidget(label);
        const QString text = QStringLiteral("Capturing to ") + QString(123, QLatin1Char('c'))
                             + QStringLiteral(".log: 16 bytes");
        label->setText(text);
        // Asks for its whole text, needs a few characters.
        QVERIFY(label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(text));
        QVERIFY(label->minimumSizeHint().width() <= label->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 10);
        QVERIFY(bar.minimumSizeHint().width() < 150);

        bar.resize(2000, 30);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QVERIFY(!label->isElided());
        QCOMPARE(label->shownText(), text);

        bar.resize(200, 30);
        QTRY_VERIFY(label->width() < 200);
        QVERIFY(label->isElided());
        const QString shown = label->shownText();
        QVERIFY2(shown.startsWith(QStringLiteral("Capt")) && shown.endsWith(QStringLiteral("bytes"))
                     && shown.contains(QChar(0x2026)),
                 qPrintable(shown));
        QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());

        // The tooltip tells the whole text; one of its own takes its place.
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(label, &help);
        QTRY_COMPARE(QToolTip::text(), text);
        QToolTip::hideText();
        label->setToolTip(QStringLiteral("/tmp/the/whole/path"));
        QApplication::sendEvent(label, &help);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("/tmp/the/whole/path"));
    }
};

NEROLITH_TEST_MAIN(TestElidedLabel)
#include "tst_elidedlabel.moc"
