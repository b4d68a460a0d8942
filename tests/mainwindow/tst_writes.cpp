// Long writes in the real window, over a pseudo-terminal whose master side the test reads
// only when it wants to: the window stays usable, shows progress, can stop a write, and
// gives up on a device that takes nothing. A master nobody reads holds about 13 KiB on
// Linux, so a larger payload keeps a write running.

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include "mainwindow/mainwindow.h"
#include "testsupport.h"
#include "widgets/animationswitchbutton.h"
#include "widgets/balloontip.h"
#include "widgets/combo.h"

using testsupport::balloonMessage;
using testsupport::balloonTitle;
using testsupport::randomBytes;

namespace {

using testsupport::paneLines;

constexpr int BIG = testsupport::MORE_THAN_A_PTY_HOLDS;

// Tells whether the GUI thread kept running its event loop: a 20 ms timer and the
// longest gap between two of its firings.
struct LoopWatch {
    LoopWatch()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            maxGapMs = std::max(maxGapMs, since.restart());
            ++ticks;
        });
        since.start();
        timer.start();
    }
    QTimer timer;
    QElapsedTimer since;
    qint64 maxGapMs = 0;
    int ticks = 0;
};

} // namespace

class TestWrites : public QObject, testsupport::OpenWindowFixture {
    Q_OBJECT

    QTemporaryDir files;

    QToolButton *labelButton(int row) const { return w->quickSendButton(row, 0); }

    QString fileRow(int row, const QByteArray &content)
    {
        const QString path = files.filePath(QStringLiteral("file-%1.bin").arg(row));
        testsupport::writeFile(path, content);
        w->initQuickSendButton(row, QString::number(row + 1), QStringLiteral("BF"), path);
        return path;
    }

    bool waitForFullDevice() { return testsupport::waitForStalledWrite(*w->writerThread); }

private slots:
    void init() { QVERIFY(open()); }
    void cleanup() { close(); }

    // The real time-out of 5 s: this test takes that long.
    void unreadDeviceLeavesWindowFreeShowsProgressThenTimesOut()
    {
        const QByteArray payload(BIG, 'x');
        w->rdoASC->setChecked(true);
        w->txtEdtInput->setPlainText(QString::fromLatin1(payload));
        LoopWatch watch;
        QElapsedTimer t;
        t.start();
        w->btnSend->click();
        QTRY_VERIFY(w->statusbar->currentMessage().startsWith(QStringLiteral("Sending: ")));
        QVERIFY(t.elapsed() >= 500);
        const QRegularExpressionMatch progress =
            QRegularExpression(QStringLiteral("^Sending: (\\d+) of 102400 bytes \\((\\d+)%\\)$"))
                .match(w->statusbar->currentMessage());
        QVERIFY2(progress.hasMatch(), qPrintable(w->statusbar->currentMessage()));
        QVERIFY(progress.captured(1).toInt() > 0);
        QCOMPARE(progress.captured(2).toInt(), progress.captured(1).toInt() * 100 / BIG);

        QTRY_COMPARE_WITH_TIMEOUT(balloonTitle(), QStringLiteral("Send Failed"), 10000);
        QVERIFY(t.elapsed() >= 5000);
        QCOMPARE(balloonMessage(),
                 QStringLiteral("Write timed out: the device took no data for 5 s (flow control?)"));
        QVERIFY2(watch.maxGapMs < 1000, qPrintable(QString::number(watch.maxGapMs)));
        QVERIFY(watch.ticks > 100);
        QCOMPARE(w->statusbar->currentMessage(), QString());
        QCOMPARE(paneLines(*w).last(), QString::fromLatin1(payload));   // the echo line, once

        // The port stays open: once the device reads again, the next send goes through.
        QVERIFY(w->serialport.isOpen());
        const QByteArray taken = pty->readAvailable(200);
        QVERIFY(taken.size() > 0 && taken.size() < BIG);
        w->txtEdtInput->setPlainText(QStringLiteral("ok"));
        w->btnSend->click();
        QCOMPARE(pty->readExactly(2), QByteArray("ok"));
    }

    // Ticks that come while the loop's write is held off are skipped, and Stop ends that
    // write at once, keeping what the device took.
    void stopEndsLoopWriteAtOnceAndTicksDoNotPileUp()
    {
        const QByteArray payload = randomBytes(BIG, 1).toHex();
        w->txtEdtInput->setPlainText(QString::fromLatin1(payload));
        w->btnLoop->click();
        w->spnPeriod->setValue(10);
        w->btnSend->click();
        QVERIFY(waitForFullDevice());
        QTest::qWait(300);   // some thirty ticks
        QCOMPARE(paneLines(*w).size(), 1);   // one echo line: one send

        QElapsedTimer t;
        t.start();
        w->btnSend->click();
        QCOMPARE(w->btnSend->text(), QStringLiteral("Start"));
        QTRY_VERIFY_WITH_TIMEOUT(!w->writerThread->pending(WRITE_LOOP), 1000);
        QVERIFY(t.elapsed() < 1000);
        QVERIFY(balloonTitle().isEmpty());   // a stop is no failure
        const QByteArray bytes = QByteArray::fromHex(payload);
        const QByteArray wire = pty->readAvailable(300);
        QVERIFY(wire.size() > 0 && wire.size() < bytes.size());
        QVERIFY(wire == bytes.left(wire.size()));
        QVERIFY(w->serialport.isOpen());
    }

    // Closing the port ends a file's write at once; its line reports what the device got.
    void closingPortEndsFileWriteAndReportsBytesTaken()
    {
        const QByteArray content = randomBytes(BIG, 2);
        const QString path = fileRow(3, content);
        labelButton(3)->click();
        QVERIFY(waitForFullDevice());
        QTRY_VERIFY(!w->statusbar->currentMessage().isEmpty());

        QElapsedTimer t;
        t.start();
        QTest::mouseClick(w->asbtnOpen, Qt::LeftButton);
        QVERIFY(!w->serialport.isOpen());
        QVERIFY2(t.elapsed() < 1000, "closing waited for the write");
        const QStringList lines = paneLines(*w);
        QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("sending %1 [BF]").arg(path));
        QVERIFY(lines.last().endsWith(QStringLiteral(" bytes sent")));
        const int count = lines.last().section(' ', 0, 0).toInt();
        const QByteArray wire = pty->readAvailable(300);
        QCOMPARE(wire.size(), count);
        QVERIFY(wire == content.left(count));
        QVERIFY(count < BIG);
        QCOMPARE(w->statusbar->currentMessage(), QString());
    }

    // The second file waits for the first: the bytes never interleave, and each file's
    // lines stay together with the count the device read.
    void twoQuickSendsArriveInOrderAndWhole()
    {
        const QByteArray a = randomBytes(40000, 3), b = randomBytes(30000, 4);
        const QString pathA = fileRow(0, a), pathB = fileRow(1, b);
        labelButton(0)->click();
        labelButton(1)->click();
        w->txtEdtInput->setPlainText(QStringLiteral("7E"));
        w->btnSend->click();
        const QByteArray wire = pty->readExactly(a.size() + b.size() + 1, 20000);
        QVERIFY(wire == a + b + QByteArray("\x7e"));
        QTRY_VERIFY(!w->writerThread->pending());
        QCOMPARE(paneLines(*w), (QStringList{QStringLiteral("sending %1 [BF]").arg(pathA),
                                             QStringLiteral("7E "), "40000 bytes sent",
                                             QStringLiteral("sending %1 [BF]").arg(pathB),
                                             "30000 bytes sent"}));
    }

    void closingWindowDoesNotWaitForWrite()
    {
        w->writerThread->setStallTimeout(0);   // a device that holds the line off for ever
        fileRow(0, randomBytes(BIG, 5));
        labelButton(0)->click();
        QVERIFY(waitForFullDevice());
        QElapsedTimer t;
        t.start();
        w->close();
        w.reset();
        QVERIFY2(t.elapsed() < 1000, "closing the window waited for the write");
    }
};

NEROLITH_TEST_MAIN(TestWrites)
#include "tst_writes.moc"
