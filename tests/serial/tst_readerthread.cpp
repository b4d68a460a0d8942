// The receive worker on a real pseudo-terminal: how a burst becomes chunks.
#include "serialsupport.h"

#include "app/constants.h"
#include "formats/chunkformat.h"
#include "serial/readerthread.h"
#include "serial/serialport.h"

#include <unistd.h>

class TestReaderThread : public QObject {
    Q_OBJECT

private slots:
    // The line discipline reports at most 4 KiB as waiting while the rest of a burst waits
    // in the driver's buffer behind it. The worker must still take the whole burst after
    // its pause, rather than 8 KiB a turn, which at 4 Mbaud falls behind for good.
    void burstBeyondTheWaitingCountIsOneChunk()
    {
        testsupport::Pty pty;
        SerialPort port;
        port.setPort(pty.slavePath.toStdString());
        port.setTimeout(0.5);
        port.open();
        ReaderThread reader;
        reader.setPort(&port);
        reader.setViewMode(VIEWMODE_HEX_UPPERCASE);
        // Collected on this thread, through a queued connection as the window's own.
        QStringList chunks;
        QObject receiver;
        connect(&reader, &ReaderThread::read, &receiver,
                [&chunks](const QString &text) { chunks.append(text); });

        // The whole burst is in the kernel before the worker starts, so no scheduling of
        // the test's own thread can split it. A pseudo-terminal that nobody reads holds
        // about 13 KiB on Linux: more than two reads of the waiting count take.
        QByteArray burst = testsupport::randomBytes(12000, 7);
        const ssize_t put = ::write(pty.master, burst.constData(), size_t(burst.size()));
        if (put <= 2 * 4095)
            QSKIP("this kernel's pseudo-terminals hold too little to show it");
        burst.truncate(int(put));
        reader.start();
        const QString expected = formatHex(burst, true);
        QTRY_VERIFY_WITH_TIMEOUT(chunks.join(QString()).size() >= expected.size(), 10000);
        reader.join();
        port.close();

        QCOMPARE(chunks.join(QString()), expected);
        QCOMPARE(chunks.size(), 1);
    }

    // In the text view a burst with a malformed escape used to vanish: a device printing
    // a Windows path, or binary data, lost whole lines.
    void textViewShowsBurstsWithMalformedEscapes()
    {
        testsupport::Pty pty;
        SerialPort port;
        port.setPort(pty.slavePath.toStdString());
        port.setTimeout(0.5);
        port.open();
        ReaderThread reader;
        reader.setPort(&port);
        reader.setViewMode(VIEWMODE_ASCII);
        QStringList chunks;
        QObject receiver;
        connect(&reader, &ReaderThread::read, &receiver,
                [&chunks](const QString &text) { chunks.append(text); });
        reader.start();

        const QList<QPair<QByteArray, QString>> bursts = {
            {"dir C:\\Users\\x\\", "dir C:\\Users\\x\\"},
            {"ok\\N{BEL}\\N{no such}\\x4", "ok\a\\N{no such}\\x4"},
        };
        for (const auto &burst : bursts) {
            const int before = chunks.size();
            QVERIFY(pty.writeAll(burst.first));
            QTRY_COMPARE_WITH_TIMEOUT(chunks.size(), before + 1, 5000);
            QCOMPARE(chunks.last(), burst.second);
        }
        reader.join();
        port.close();
    }
};

NEROLITH_CORE_TEST_MAIN(TestReaderThread)
#include "tst_readerthread.moc"
