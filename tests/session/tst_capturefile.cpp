// The capture's files without a window: pieces reach the file in order and at once, a
// file that cannot be opened or written ends the capture with the system's reason and
// keeps what it took, a capture that falls too far behind ends instead of growing, and
// the files of "every port opened" begin and end with the port.

#include <csignal>

#include <sys/resource.h>

#include <QDir>
#include <QSignalSpy>

#include "formats/errors.h"
#include "session/capture.h"
#include "session/capturefilethread.h"
#include "session/portsession.h"
#include "serial/readerthread.h"
#include "serialsupport.h"

using testsupport::randomBytes;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
}

// The messages of `failed`, taken on this thread as the capture's owner takes them
// (QSignalSpy would take them on the file's thread).
struct Failures : QObject {
    explicit Failures(CaptureFileThread &file)
    {
        connect(&file, &CaptureFileThread::failed, this,
                [this](const QString &m) { messages << m; }, Qt::QueuedConnection);
    }
    QStringList messages;
};

} // namespace

class TestCaptureFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString file(const QString &name) const { return dir.filePath(name); }

private slots:
    void init() { QVERIFY(dir.isValid()); }

    void writesPiecesInOrderAndAppends()
    {
        const QString path = file(QStringLiteral("order.log"));
        writeFile(path, "before");
        QByteArray expected = "before";
        {
            CaptureFileThread capture;
            capture.open(path);
            capture.start();
            for (int i = 0; i < 500; ++i) {
                const QByteArray piece = randomBytes(1 + i % 97, quint32(i));
                if (i % 2) {
                    QVERIFY(capture.write(piece));
                    expected += piece;
                } else {
                    const QString text = QStringLiteral("\n%1 a\r\nb ").arg(i);
                    QVERIFY(capture.writeText(text));
                    expected += QStringLiteral("\n%1 a\nb ").arg(i).toUtf8();
                }
            }
            // Each piece is handed to the system as soon as the thread takes it.
            QTRY_COMPARE(readFile(path), expected);
            QCOMPARE(capture.written(), expected.size() - 6);
        }
        QCOMPARE(readFile(path), expected);
    }

    // What was queued before the end is written, then the file is closed.
    void finishWritesWhatWasQueued()
    {
        const QString path = file(QStringLiteral("finish.bin"));
        const QByteArray data = randomBytes(4 << 20, 7);
        CaptureFileThread capture;
        capture.open(path);
        capture.start();
        for (int at = 0; at < data.size(); at += 4096)
            QVERIFY(capture.write(data.mid(at, 4096)));
        capture.finish();
        QVERIFY(!capture.write("late"));
        QVERIFY(capture.wait(10000));
        QCOMPARE(readFile(path), data);
    }

    void refusesFileThatCannotBeOpened_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder gone") << QStringLiteral("gone/x.log") << "No such file or directory";
        QTest::newRow("a folder") << QString() << "Is a directory";
    }

    void refusesFileThatCannotBeOpened()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        const QString full = path.isEmpty() ? dir.path() : file(path);
        CaptureFileThread capture;
        try {
            capture.open(full);
            QFAIL("opened");
        } catch (const FileError &e) {
            QCOMPARE(failureText(e), QStringLiteral("Could not open %1: %2").arg(full, reason));
        }
    }

    void fullDiskEndsTheFileWithTheReason()
    {
        CaptureFileThread capture;
        Failures failed(capture);
        capture.open(QStringLiteral("/dev/full"));
        capture.start();
        QVERIFY(capture.write("abc"));
        QTRY_COMPARE(failed.messages,
                     QStringList{"Could not write /dev/full: No space left on device"});
        QVERIFY(!capture.write("more"));
        QTest::qWait(20);
        QCOMPARE(failed.messages.size(), 1);
    }

    // A limit on the file's size, as a full disk does to a real file: the file keeps
    // every byte up to the limit.
    void fileKeepsWhatWasWrittenBeforeTheFailure()
    {
        const QString path = file(QStringLiteral("limited.bin"));
        const QByteArray data = randomBytes(10000, 3);
        // Undone however the test ends, so that later files are not limited.
        struct FileSizeLimit {
            explicit FileSizeLimit(rlim_t bytes)
            {
                getrlimit(RLIMIT_FSIZE, &saved);
                handler = std::signal(SIGXFSZ, SIG_IGN);
                rlimit limited = saved;
                limited.rlim_cur = bytes;
                ok = setrlimit(RLIMIT_FSIZE, &limited) == 0;
            }
            ~FileSizeLimit()
            {
                setrlimit(RLIMIT_FSIZE, &saved);
                std::signal(SIGXFSZ, handler);
            }
            rlimit saved{};
            void (*handler)(int) = nullptr;
            bool ok = false;
        };
        QString message;
        {
            FileSizeLimit limit(4000);
            QVERIFY(limit.ok);
            CaptureFileThread capture;
            Failures failed(capture);
            capture.open(path);
            capture.start();
            for (int at = 0; at < data.size(); at += 1000)
                capture.write(data.mid(at, 1000));
            QTRY_VERIFY(!failed.messages.isEmpty());
            message = failed.messages.first();
        }
        QCOMPARE(message, QStringLiteral("Could not write %1: File too large").arg(path));
        QCOMPARE(readFile(path), data.left(4000));
    }

    // Behind by more than it may hold, a capture ends rather than grow or skip: the file
    // holds what came before, with no gap.
    void queueBoundEndsTheCapture()
    {
        const QString path = file(QStringLiteral("bound.bin"));
        CaptureFileThread capture(100);
        QSignalSpy failed(&capture, &CaptureFileThread::failed);
        capture.open(path);
        capture.start();
        QVERIFY(capture.write("first"));
        QVERIFY(!capture.write(QByteArray(101, 'x')));
        QVERIFY(!capture.write("after"));
        QCOMPARE(failed.count(), 1);
        QVERIFY(failed.first().first().toString().startsWith(
            QStringLiteral("Could not write %1: the disk has not taken").arg(path)));
        QTRY_COMPARE(readFile(path), QByteArray("first"));
    }

    // The capture of a session: raw chunks as the device sent them, across a close and a
    // reopen, and files of their own for every port opened.
    void sessionCapturesRawAcrossReopen()
    {
        testsupport::Pty pty;
        PortSession session;
        const PortSettings settings = testsupport::portSettings(pty.slavePath);
        const QString path = file(QStringLiteral("raw.bin"));
        session.capture()->start(path, CaptureForm::Raw);
        const QByteArray a = randomBytes(3000, 1), b = randomBytes(5000, 2);
        session.open(settings);
        QVERIFY(pty.writeAll(a));
        QTRY_COMPARE(readFile(path), a);
        session.close();
        session.open(settings);
        QVERIFY(pty.writeAll(b));
        QTRY_COMPARE(readFile(path), a + b);
        QVERIFY(session.capture()->isCapturing());
        session.close();
    }

    void everyPortOpenedGetsAFileOfItsOwn()
    {
        testsupport::Pty pty;
        PortSession session;
        const PortSettings settings = testsupport::portSettings(pty.slavePath);
        Capture *capture = session.capture();
        capture->setEveryPort(dir.path(), CaptureForm::Raw);
        QStringList names;
        for (const QByteArray &data : {QByteArray("first"), QByteArray("second")}) {
            session.open(settings);
            QVERIFY(capture->isCapturing());
            const QString path = capture->path();
            QVERIFY(!names.contains(path));
            names << path;
            QVERIFY(pty.writeAll(data));
            QTRY_COMPARE(readFile(path), data);
            session.close();
            // The file ends once what was received before the close has been handled.
            QVERIFY(capture->isCapturing());
            QTRY_VERIFY(!capture->isCapturing());
        }
        const QString stem = QStringLiteral("nerolith-%1-").arg(QFileInfo(pty.slavePath).fileName());
        for (const QString &path : names) {
            QVERIFY2(QFileInfo(path).fileName().startsWith(stem), qPrintable(path));
            QVERIFY(path.endsWith(QLatin1String(".bin")));
        }

        // A capture the user started is not replaced by one of the port's.
        const QString own = file(QStringLiteral("own.bin"));
        capture->start(own, CaptureForm::Raw);
        session.open(settings);
        QCOMPARE(capture->path(), own);
        session.close();
        QTest::qWait(50);
        QCOMPARE(capture->path(), own);
    }

    void everyPortFolderGoneIsReportedAndPortStaysOpen()
    {
        testsupport::Pty pty;
        PortSession session;
        const PortSettings settings = testsupport::portSettings(pty.slavePath);
        QSignalSpy failed(session.capture(), &Capture::failed);
        session.capture()->setEveryPort(file(QStringLiteral("gone")), CaptureForm::Text);
        session.open(settings);
        QVERIFY(session.isOpen());
        QCOMPARE(failed.count(), 1);
        QVERIFY(failed.first().first().toString().endsWith(QLatin1String(": No such file or directory")));
        QVERIFY(!session.capture()->isCapturing());
    }
};

NEROLITH_CORE_TEST_MAIN(TestCaptureFile)
#include "tst_capturefile.moc"
