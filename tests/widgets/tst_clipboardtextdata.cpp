// Text made for the clipboard on request: whatever goes wrong while it is made becomes a
// failure report and an empty answer, never an exception in the window system's hands;
// and what a store's clipboard offers is the text selected or nothing.

#include <memory>
#include <new>
#include <stdexcept>

#include <QClipboard>

#include "testsupport.h"
#include "widgets/clipboardtextdata.h"

class TestClipboardTextData : public QObject {
    Q_OBJECT

private slots:
    void answersWithTheTextOrReportsWhyNot_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("failure");
        QTest::newRow("text") << 0 << QString::fromUtf8("a\xc3\xa9\n\xf0\x9f\x98\x80") << QString();
        QTest::newRow("declined") << 1 << QString() << QString();
        QTest::newRow("out of memory") << 2 << QString()
                                       << "There is not enough memory to copy the selection. "
                                          "Use Save Log to keep the output.";
        QTest::newRow("other failure") << 3 << QString() << "broken";
        QTest::newRow("not even an exception") << 4 << QString()
                                               << "The selection could not be copied.";
    }

    void answersWithTheTextOrReportsWhyNot()
    {
        QFETCH(int, outcome);
        QFETCH(QString, text);
        QFETCH(QString, failure);
        QStringList reports;
        ClipboardTextData data(
            [&]() -> QString {
                switch (outcome) {
                case 0:
                    return text;
                case 2:
                    throw std::bad_alloc();
                case 3:
                    throw std::runtime_error("broken");
                case 4:
                    throw 4;
                default:
                    return QString();
                }
            },
            [&](const QString &message) { reports << message; });

        QVERIFY(data.hasText());
        QCOMPARE(data.formats(), QStringList{QStringLiteral("text/plain")});
        QCOMPARE(data.text(), text);
        QCOMPARE(data.data(QStringLiteral("text/plain")), text.toUtf8());
        QCOMPARE(data.data(QStringLiteral("text/html")), QByteArray());
        QCOMPARE(data.renders(), 2);
        const QStringList expected = failure.isEmpty() ? QStringList() : QStringList{failure, failure};
        QCOMPARE(reports, expected);
    }

    // An offer gives the text that was selected or nothing: never other text that came
    // to lie between the same positions, and never from a store that is gone.
    void offerGivesTheSelectedTextOrNothing_data()
    {
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("text");
        QTest::newRow("as offered") << 0 << QStringLiteral("llo\nwor");
        QTest::newRow("after the text moved") << 1 << QString();
        QTest::newRow("after the offering clipboard is gone") << 2 << QString();
    }

    void offerGivesTheSelectedTextOrNothing()
    {
        QFETCH(int, after);
        QFETCH(QString, text);
        QWidget owner;
        auto store = std::make_unique<LineStore>();
        store->append(QStringLiteral("hello\nworld"), LineStore::BLACK);
        auto clipboard = std::make_unique<StoreClipboard>(*store, &owner);
        clipboard->setSelectionMode(QClipboard::Clipboard);   // offscreen has no X11 selection
        clipboard->offer({1, 3}, {0, 2});
        if (after == 1) {
            store->replace({0, 0}, {0, 0}, QStringLiteral("he"));
            clipboard->textMoved();
        } else if (after == 2) {
            clipboard.reset();
            store.reset();
        }
        QCOMPARE(QApplication::clipboard()->text(), text);
    }
};

NEROLITH_TEST_MAIN(TestClipboardTextData)
#include "tst_clipboardtextdata.moc"
