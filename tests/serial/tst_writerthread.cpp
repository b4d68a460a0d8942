// The write worker on a real pseudo-terminal. A master side that nobody reads keeps a
// write larger than it holds running for as long as the test wants it to.
#include "serialsupport.h"

#include "serial/serialport.h"
#include "serial/writerthread.h"

#include <QElapsedTimer>

namespace {

constexpr int BIG = testsupport::MORE_THAN_A_PTY_HOLDS;

std::string randomString(int size, quint32 seed)
{
    return testsupport::randomBytes(size, seed).toStdString();
}

QByteArray bytesOf(const std::string &s) { return QByteArray(s.data(), int(s.size())); }

struct Ended {
    int order;   // which enqueue it came from
    WriterThread::Result result;
};

} // namespace

class TestWriterThread : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::Pty> pty;
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<WriterThread> writer;
    std::vector<Ended> ended;

    int enqueued = 0;

    void enqueue(const std::string &bytes, int tag)
    {
        const int order = enqueued++;
        writer->enqueue(bytes, tag,
                        [this, order](const WriterThread::Result &r) { ended.push_back({order, r}); });
    }

    bool waitForFullDevice() { return testsupport::waitForStalledWrite(*writer); }

private slots:
    void init()
    {
        pty = std::make_unique<testsupport::Pty>();
        port = std::make_unique<SerialPort>();
        port->setPort(pty->slavePath.toStdString());
        port->open();
        writer = std::make_unique<WriterThread>();
        writer->setPort(port.get());
        writer->start();
        ended.clear();
        enqueued = 0;
    }

    void cleanup()
    {
        writer.reset();
        port.reset();
        pty.reset();
    }

    void writesQueuedPayloadsWholeAndInOrder()
    {
        const std::string a = randomString(40000, 1), b = randomString(40000, 2), c = "tail";
        enqueue(a, 0);
        enqueue(b, 1);
        enqueue(c, 0);
        const QByteArray wire = pty->readExactly(int(a.size() + b.size() + c.size()), 20000);
        QVERIFY(wire == bytesOf(a + b + c));
        QTRY_COMPARE(int(ended.size()), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(ended[size_t(i)].order, i);
            const WriterThread::Result &r = ended[size_t(i)].result;
            QCOMPARE(r.written, r.size);
            QVERIFY(!r.cancelled);
            QCOMPARE(r.error, QString());
        }
        QVERIFY(!writer->pending());
    }

    // The running write of the tag ends with what the device took, its queued writes are
    // dropped, other tags go on, and every write is reported in the order it was queued.
    void cancelStopsItsTagOnlyKeepingWhatWasTaken()
    {
        const std::string a = randomString(BIG, 3), b = "other", c = "dropped";
        enqueue(a, 1);
        enqueue(b, 0);
        enqueue(c, 1);
        QVERIFY(waitForFullDevice());
        const WriterThread::Progress p = writer->progress();
        QCOMPARE(p.size, qint64(BIG));
        QVERIFY(writer->pending(1));

        writer->cancel(1);
        // What the device took of the stopped write, then the write of the other tag.
        const QByteArray wire = pty->readAvailable(300, 10000);
        QTRY_COMPARE(int(ended.size()), 3);
        QCOMPARE(ended[0].order, 0);
        QVERIFY(ended[0].result.cancelled);
        const qint64 taken = ended[0].result.written;
        QVERIFY(taken > 0 && taken < BIG);
        QVERIFY(wire == bytesOf(a.substr(0, size_t(taken)) + b));
        QCOMPARE(ended[1].order, 1);
        QCOMPARE(ended[1].result.written, qint64(b.size()));
        QVERIFY(!ended[1].result.cancelled);
        QCOMPARE(ended[2].order, 2);
        QVERIFY(ended[2].result.cancelled);
        QCOMPARE(ended[2].result.written, qint64(0));
        QVERIFY(!writer->pending(1));
    }

    void stalledWriteFailsWithWhatWasTakenAndPortGoesOn()
    {
        writer->setStallTimeout(0.3);
        const std::string a = randomString(BIG, 4);
        QElapsedTimer t;
        t.start();
        enqueue(a, 0);
        QTRY_COMPARE_WITH_TIMEOUT(int(ended.size()), 1, 10000);
        QVERIFY(t.elapsed() >= 300);
        const WriterThread::Result &r = ended[0].result;
        QCOMPARE(r.error, QStringLiteral(
                              "Write timed out: the device took no data for 0.3 s (flow control?)"));
        QVERIFY(!r.cancelled);
        QVERIFY(r.written > 0 && r.written < BIG);
        QVERIFY(port->isOpen());
        const QByteArray taken = pty->readAvailable(200);
        QVERIFY(taken == bytesOf(a.substr(0, size_t(r.written))));
        // The rest was dropped; the next write goes through whole.
        enqueue("next", 0);
        QCOMPARE(pty->readExactly(4), QByteArray("next"));
        QTRY_COMPARE(int(ended.size()), 2);
        QCOMPARE(ended[1].result.error, QString());
    }

    void joinEndsABlockedWriteAtOnce()
    {
        writer->setStallTimeout(0);   // the device may hold the line off for ever
        enqueue(randomString(BIG, 5), 0);
        enqueue("queued", 1);
        QVERIFY(waitForFullDevice());
        QElapsedTimer t;
        t.start();
        writer->join();
        QVERIFY2(t.elapsed() < 1000, "join waited for the device");
        QVERIFY(!writer->isRunning());
        writer->deliver();
        QCOMPARE(int(ended.size()), 2);
        QVERIFY(ended[0].result.cancelled && ended[1].result.cancelled);
        QVERIFY(ended[0].result.written > 0);
        QCOMPARE(ended[1].result.written, qint64(0));
        // Without a worker a write counts as stopped, reported through the event loop.
        enqueue("late", 0);
        QCOMPARE(int(ended.size()), 2);
        QTRY_COMPARE(int(ended.size()), 3);
        QVERIFY(ended[2].result.cancelled);
    }

    // A write queued behind others begins when they have been reported.
    void beginComesWhenEarlierWritesAreDone()
    {
        QStringList events;
        for (const char *name : {"a", "b"}) {
            const QString n = QString::fromLatin1(name);
            writer->enqueue(
                randomString(20000, 6), 0,
                [&events, n](const WriterThread::Result &) { events << "done " + n; },
                [&events, n] { events << "begin " + n; });
        }
        QCOMPARE(events, QStringList{"begin a"});   // the first begins at once
        pty->readExactly(40000, 20000);
        QTRY_COMPARE(events, (QStringList{"begin a", "done a", "begin b", "done b"}));
    }
};

NEROLITH_CORE_TEST_MAIN(TestWriterThread)
#include "tst_writerthread.moc"
