// The receive worker on a real pseudo-terminal: how a burst becomes chunks.
#include "serialsupport.h"

#include "formats/chunkformat.h"
#include "formats/newline.h"
#include "formats/timestamp.h"
#include "formats/viewmode.h"
#include "serial/readerthread.h"
#include "serial/serialport.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A worker reading a port on a pseudo-terminal; its chunks are collected on this thread
// through a queued connection, as the window's own.
struct Receiving {
    explicit Receiving(int viewMode)
    {
        port.setPort(pty.slavePath.toStdString());
        port.setTimeout(0.5);
        port.open();
        reader.setPort(&port);
        reader.setViewMode(viewMode);
        // Each hand-over is a chunk: its pieces as the pane shows them, one after the
        // other (in Each Burst, one piece).
        QObject::connect(&reader, &ReaderThread::readLines, &receiver,
                         [this](const ReceivedLines &lines) {
                             QString text;
                             for (const LinePiece &piece : lines.pieces)
                                 text += shown(piece, lines.viewMode);
                             chunks.append(text);
                             received += text.size();
                             handOvers.append(lines);
                             for (const LinePiece &piece : lines.pieces)
                                 bytes += piece.bytes.size();
                         });
    }
    // What the pane shows of a piece in a view: pairs, or the text view's text.
    static QString shown(const LinePiece &piece, int viewMode)
    {
        if (viewMode != VIEWMODE_ASCII)
            return formatHex(piece.bytes, viewMode != VIEWMODE_HEX_LOWERCASE);
        return piece.text.isNull() ? QString::fromLatin1(piece.bytes.constData(), piece.bytes.size())
                                   : piece.text;
    }
    ~Receiving()
    {
        reader.join();
        port.close();
    }

    testsupport::Pty pty;
    SerialPort port;
    ReaderThread reader;
    QObject receiver;
    QStringList chunks;
    qsizetype received = 0;   // characters in all chunks
    QVector<ReceivedLines> handOvers;
    qsizetype bytes = 0;   // in all pieces

    // The lines the pieces make, each with the time of its first byte; a line still open
    // at the end too.
    QList<QPair<QByteArray, qint64>> lines() const
    {
        QList<QPair<QByteArray, qint64>> all;
        bool open = false;
        for (const ReceivedLines &handOver : handOvers)
            for (const LinePiece &piece : handOver.pieces) {
                if (piece.beginsLine || !open)
                    all.append({QByteArray(), piece.at});
                all.last().first += piece.bytes;
                open = !piece.endsLine;
            }
        return all;
    }
};

// The device sending from a thread of its own: `bytes` into the master as fast as the pty
// takes them, until all are in or `stop` is set.
void feed(int master, const QByteArray &bytes, const std::atomic<bool> &stop)
{
    qsizetype done = 0;
    while (done < bytes.size() && !stop.load()) {
        const ssize_t n = ::write(master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        pollfd p{master, POLLOUT, 0};
        ::poll(&p, 1, 10);
    }
}

} // namespace

class TestReaderThread : public QObject {
    Q_OBJECT

private slots:
    // The line discipline holds at most 4 KiB while the rest of a burst waits in the
    // driver's buffer behind it. The worker must still take the whole burst as one chunk,
    // rather than 4 KiB a turn, which at 4 Mbaud falls behind for good.
    void burstBeyondTheWaitingCountIsOneChunk()
    {
        Receiving r(VIEWMODE_HEX_UPPERCASE);
        // The whole burst is in the kernel before the worker starts, so no scheduling of
        // the test's own thread can split it. A pseudo-terminal that nobody reads holds
        // about 13 KiB on Linux: more than two reads of the waiting count take.
        QByteArray burst = testsupport::randomBytes(12000, 7);
        const ssize_t put = ::write(r.pty.master, burst.constData(), size_t(burst.size()));
        if (put <= 2 * 4095)
            QSKIP("this kernel's pseudo-terminals hold too little to show it");
        burst.truncate(int(put));
        r.reader.start();
        const QString expected = formatHex(burst, true);
        QTRY_VERIFY_WITH_TIMEOUT(r.received >= expected.size(), 10000);
        QCOMPARE(r.chunks.join(QString()), expected);
        QCOMPARE(r.chunks.size(), 1);
    }

    // In the text view a burst with a malformed escape used to vanish: a device printing
    // a Windows path, or binary data, lost whole lines.
    void textViewShowsBurstsWithMalformedEscapes()
    {
        Receiving r(VIEWMODE_ASCII);
        r.reader.start();
        const QList<QPair<QByteArray, QString>> bursts = {
            {"dir C:\\Users\\x\\", "dir C:\\Users\\x\\"},
            {"ok\\N{BEL}\\N{no such}\\x4", "ok\a\\N{no such}\\x4"},
        };
        for (const auto &burst : bursts) {
            const int before = r.chunks.size();
            QVERIFY(r.pty.writeAll(burst.first));
            QTRY_COMPARE_WITH_TIMEOUT(r.chunks.size(), before + 1, 5000);
            QCOMPARE(r.chunks.last(), burst.second);
        }
    }

    // A burst that a slow line sends in pieces is still one chunk, one line in the pane:
    // the worker reads the pieces as they come and hands them over together.
    void burstSentInPiecesIsOneChunk()
    {
        Receiving r(VIEWMODE_HEX_UPPERCASE);
        r.reader.start();
        const QByteArray burst = testsupport::randomBytes(400, 3);
        Clock::duration sending{};
        std::thread device([&] {
            const std::atomic<bool> never{false};
            const auto first = Clock::now();
            for (int i = 0; i < 4; ++i) {
                if (i > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(8));
                feed(r.pty.master, burst.mid(100 * i, 100), never);
            }
            sending = Clock::now() - first;
        });
        device.join();
        const QString expected = formatHex(burst, true);
        QTRY_VERIFY_WITH_TIMEOUT(r.received >= expected.size(), 5000);
        QCOMPARE(r.chunks.join(QString()), expected);
        if (sending > std::chrono::milliseconds(40))
            QSKIP("the machine was too busy to send the pieces within the gathering time");
        QCOMPARE(r.chunks.size(), 1);
    }

    // A stream as a UART's FIFO delivers it, 16 bytes every 40 us (4 Mbaud), for a second:
    // the worker lets the bytes collect between reads, and the stream still comes as a
    // chunk a gathering, about twenty a second, every byte once and in order.
    void hardwarePacedStreamIsAChunkAGathering()
    {
        Receiving r(VIEWMODE_HEX_UPPERCASE);
        r.reader.start();
        const QByteArray stream = testsupport::randomBytes(400000, 17);
        std::thread device([&] {
            const auto start = Clock::now();
            for (int at = 0; at < stream.size(); at += 16) {
                // On a fixed schedule: a late turn writes what is due at once.
                std::this_thread::sleep_until(start + std::chrono::microseconds(40 * at / 16));
                const std::atomic<bool> never{false};
                feed(r.pty.master, stream.mid(at, 16), never);
            }
        });
        device.join();
        const QString expected = formatHex(stream, true);
        QTRY_VERIFY_WITH_TIMEOUT(r.received >= expected.size(), 10000);
        QVERIFY2(r.chunks.join(QString()) == expected, "bytes lost, doubled or out of order");
        QVERIFY2(r.chunks.size() >= 12 && r.chunks.size() <= 26,
                 qPrintable(QStringLiteral("%1 chunks").arg(r.chunks.size())));
    }

    // Faster than a chunk can hold, the stream is cut at the cap: every byte once, in
    // order, and no chunk larger than the cap.
    void streamBeyondTheCapIsCutIntoChunksInOrder()
    {
        Receiving r(VIEWMODE_HEX_LOWERCASE);
        r.reader.start();
        const QByteArray stream = testsupport::randomBytes(int(3.5 * ReaderThread::MAX_CHUNK), 11);
        std::atomic<bool> stop{false};
        std::thread device(feed, r.pty.master, std::cref(stream), std::cref(stop));
        const QString expected = formatHex(stream, false);
        QTRY_VERIFY_WITH_TIMEOUT(r.received >= expected.size(), 30000);
        device.join();

        QVERIFY2(r.chunks.join(QString()) == expected, "bytes lost, doubled or out of order");
        QVERIFY(r.chunks.size() >= 4);
        for (const QString &chunk : qAsConst(r.chunks))
            QVERIFY(chunk.size() <= 3 * int(ReaderThread::MAX_CHUNK));
    }

    // With a limit of one chunk ahead, a window that has not taken its chunk holds the
    // worker back, and the device with it; a stop then returns at once. Once chunks are
    // taken, the stream goes on, every byte once and in order.
    void untakenChunkHoldsTheWorkerBack()
    {
        Receiving r(VIEWMODE_HEX_UPPERCASE);
        r.reader.setMaxAhead(1);
        r.reader.start();
        const QByteArray stream = testsupport::randomBytes(int(2.5 * ReaderThread::MAX_CHUNK), 13);
        std::atomic<bool> stop{false};
        std::thread device(feed, r.pty.master, std::cref(stream), std::cref(stop));
        QTRY_COMPARE_WITH_TIMEOUT(r.chunks.size(), 1, 10000);
        QTest::qWait(300);
        QCOMPARE(r.chunks.size(), 1);   // nothing more while the first is not taken
        const QString expected = formatHex(stream, true);
        QVERIFY(r.received < expected.size());

        QElapsedTimer stopping;
        stopping.start();
        r.reader.join();
        QVERIFY(stopping.elapsed() < 2000);

        // Taken as the window takes them: after each one is shown.
        QObject::connect(&r.reader, &ReaderThread::readLines, &r.receiver, [&r] { r.reader.taken(); });
        r.reader.start();
        QTRY_VERIFY_WITH_TIMEOUT(r.received >= expected.size(), 30000);
        device.join();
        QVERIFY2(r.chunks.join(QString()) == expected, "bytes lost, doubled or out of order");
    }

    // The Terminal view takes every chunk as bytes alone, whatever they hold (escapes,
    // backslashes, bytes that are no text), and each one counts as handed over: taken as
    // the window takes them, the stream goes on, every byte once and in order.
    void terminalViewTakesChunksAsBytesAlone()
    {
        Receiving r(VIEWMODE_TERMINAL);
        r.reader.setMaxAhead(1);
        // Lines cut at line feeds make no difference there: nothing waits for its end.
        r.reader.setNewLineMode(*newLineModeFromText(QStringLiteral("lf")));
        QByteArray bytes;
        int handedOver = 0;
        QObject::connect(&r.reader, &ReaderThread::readTerminal, &r.receiver,
                         [&](const QByteArray &chunk) {
                             bytes += chunk;
                             ++handedOver;
                             r.reader.taken();
                         });
        r.reader.start();
        QByteArray stream = "\\x41 \\N{SNOWMAN} \\\\\x1b[31mred\x1b[0m\r\n";
        stream += testsupport::randomBytes(3 * 65536, 23);
        std::atomic<bool> stop{false};
        std::thread device(feed, r.pty.master, std::cref(stream), std::cref(stop));
        QTRY_VERIFY_WITH_TIMEOUT(bytes.size() >= stream.size(), 10000);
        device.join();
        QVERIFY2(bytes == stream, "bytes lost, doubled or out of order");
        QVERIFY(handedOver >= 1);
        QVERIFY(r.chunks.isEmpty());   // no lines
    }

    // Lines where the device ends them, on a real port: the device writes its pieces on
    // a schedule (ms after the start), and the lines come out whole, each timed by its
    // first byte, every byte once and in order.
    void framesLinesAsTheDeviceEndsThem_data()
    {
        using Writes = QList<QPair<int, QByteArray>>;
        QTest::addColumn<QString>("mode");
        QTest::addColumn<Writes>("writes");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::newRow("a device line in two pieces 60 ms apart")
            << "lf" << Writes{{0, "temp=2"}, {60, "1.5\r\n"}} << QList<QByteArray>{"temp=21.5\r\n"};
        QByteArray ten;
        QList<QByteArray> tenLines;
        for (int i = 0; i < 10; ++i) {
            tenLines << QByteArray("line ") + QByteArray::number(i) + "\r\n";
            ten += tenLines.last();
        }
        QTest::newRow("ten device lines in one burst") << "lf" << Writes{{0, ten}} << tenLines;
        QTest::newRow("CR LF split across two chunks")
            << "lf" << Writes{{0, "ab\r"}, {120, "\ncd\r\n"}} << QList<QByteArray>{"ab\r\n", "cd\r\n"};
        QTest::newRow("03 02 split across two chunks")
            << "bytes:0302" << Writes{{0, "a\x03"}, {120, "\x02" "b\x03\x02"}}
            << QList<QByteArray>{"a\x03\x02", "b\x03\x02"};
        QTest::newRow("pause of 20 ms")
            << "pause:20" << Writes{{0, "ab"}, {2, "cd"}, {200, "ef"}, {202, "gh"}}
            << QList<QByteArray>{"abcd", "efgh"};
        QTest::newRow("each burst, as described")
            << "burst" << Writes{{0, "a\r\nb"}, {200, "c"}} << QList<QByteArray>{"a\r\nb", "c"};
        const QByteArray long100k = testsupport::randomBytes(100 * 1024, 23).replace('\n', 'n');
        QTest::newRow("100 KiB without a line feed is cut at the bound")
            << "lf" << Writes{{0, long100k}, {1600, "\n"}}
            << QList<QByteArray>{long100k.left(LineFramer::MAX_LINE), long100k.mid(LineFramer::MAX_LINE) + "\n"};
    }
    void framesLinesAsTheDeviceEndsThem()
    {
        using Writes = QList<QPair<int, QByteArray>>;
        QFETCH(QString, mode);
        QFETCH(Writes, writes);
        QFETCH(QList<QByteArray>, lines);
        Receiving r(VIEWMODE_HEX_UPPERCASE);
        r.port.setBaudrate(115200);
        r.reader.setNewLineMode(*newLineModeFromText(mode));
        r.reader.start();
        QTest::qWait(100);   // the worker waits in its read
        const qint64 start = steadyNowNs();
        qsizetype total = 0;
        for (const auto &w : writes)
            total += w.second.size();
        std::thread device([&] {
            const std::atomic<bool> never{false};
            const auto begin = Clock::now();
            for (const auto &w : writes) {
                std::this_thread::sleep_until(begin + std::chrono::milliseconds(w.first));
                feed(r.pty.master, w.second, never);
            }
        });
        device.join();
        QTRY_COMPARE_WITH_TIMEOUT(r.bytes, total, 10000);
        r.reader.join();   // hands over a line still open
        const auto got = r.lines();
        QCOMPARE(got.size(), lines.size());
        qint64 before = start;
        for (int i = 0; i < lines.size(); ++i) {
            QCOMPARE(got[i].first, lines[i]);
            // Each line its own time, in order, none before the first write.
            QVERIFY2(got[i].second >= before && got[i].second <= steadyNowNs(),
                     qPrintable(QStringLiteral("line %1 timed %2 ms after the start")
                                    .arg(i).arg((got[i].second - start) / 1e6)));
            before = got[i].second;
        }
        // A line that waits for its end is handed over once whole, or after a second.
        for (const ReceivedLines &handOver : r.handOvers)
            for (const LinePiece &piece : handOver.pieces)
                QVERIFY(piece.bytes.size() <= LineFramer::MAX_LINE);
    }

    // The device keeps sending while the port is closed: the worker stops within a read
    // timeout and one gathering, not when the stream ends.
    void stopDuringAStreamEndsTheWorker()
    {
        Receiving r(VIEWMODE_HEX_UPPERCASE);
        r.reader.start();
        const QByteArray block = testsupport::randomBytes(1 << 16, 5);
        std::atomic<bool> stop{false};
        std::thread device([&] {
            while (!stop.load())
                feed(r.pty.master, block, stop);
        });
        QTRY_VERIFY_WITH_TIMEOUT(r.chunks.size() >= 2, 10000);
        QElapsedTimer stopping;
        stopping.start();
        r.reader.join();
        const qint64 ms = stopping.elapsed();
        stop.store(true);
        device.join();
        QVERIFY(r.reader.isFinished());
        QVERIFY2(ms < 2000, qPrintable(QStringLiteral("the stop took %1 ms").arg(ms)));
    }
};

NEROLITH_CORE_TEST_MAIN(TestReaderThread)
#include "tst_readerthread.moc"
