// The capture's files without a window: pieces reach the file in order and at once, a
// file that cannot be opened or written ends the capture with the system's reason and
// keeps what it took, a capture that falls too far behind ends instead of growing, and
// the files of "every port opened" begin and end with the port. Targets that block (a
// pipe without a reader, a reader that stops reading) never hold up the owner; a file
// deleted under a capture ends it; links and files planted by another user in a shared
// folder are not written through.

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryFile>

#include "formats/capturename.h"
#include "formats/errors.h"
#include "session/capture.h"
#include "session/capturefilethread.h"
#include "session/portsession.h"
#include "serial/readerthread.h"
#include "serialsupport.h"

using testsupport::randomBytes;

namespace {

using testsupport::readFile;
using testsupport::writeFile;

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

// Makes a named pipe at `path`.
bool makeFifo(const QString &path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }

// What is there to read on `fd` now, without waiting.
QByteArray readNow(int fd)
{
    QByteArray bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, int(n));
    return bytes;
}

// What the process writes to standard error while it lives.
class StderrCapture {
public:
    StderrCapture()
    {
        std::fflush(stderr);
        _saved = ::dup(2);
        if (_file.open())
            ::dup2(_file.handle(), 2);
    }
    ~StderrCapture() { restore(); }
    QString text()
    {
        restore();
        _file.seek(0);
        return QString::fromLocal8Bit(_file.readAll());
    }

private:
    void restore()
    {
        if (_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(_saved, 2);
        ::close(_saved);
        _saved = -1;
    }
    int _saved = -1;
    QTemporaryFile _file;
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

    // A file the user replaces holds the new capture alone, but only once an earlier
    // capture of the same path, still writing, has written its last; a pipe is simply
    // written to.
    void replacedFileHoldsTheNewCaptureAlone()
    {
        const QString path = file(QStringLiteral("replaced.log"));
        writeFile(path, "an old night's log");
        Capture capture;
        capture.start(path, CaptureForm::Raw);
        const QByteArray earlier = randomBytes(8 << 20, 3);
        capture.appendRaw(earlier);
        capture.start(path, CaptureForm::Raw, true);
        capture.appendRaw("new");
        capture.stop();
        QTRY_COMPARE_WITH_TIMEOUT(readFile(path), QByteArray("new"), 10000);

        const QString pipe = file(QStringLiteral("replaced.fifo"));
        QVERIFY(makeFifo(pipe));
        const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        capture.start(pipe, CaptureForm::Raw, true);
        capture.appendRaw("to the pipe");
        QByteArray read;
        QTRY_VERIFY((read += readNow(reader)) == "to the pipe");
        QVERIFY(capture.isCapturing());
        capture.stop();
        ::close(reader);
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

    // A named pipe that no program reads yet: the open does not wait for one (a blocking
    // open would hold the window until a reader came). The file's thread opens it once a
    // reader is there, and what was captured meanwhile reaches the reader first.
    void pipeWithoutReaderIsOpenedOnceRead()
    {
        const QString path = file(QStringLiteral("cap.fifo"));
        QVERIFY(makeFifo(path));
        CaptureFileThread capture;
        capture.open(path);
        QVERIFY(capture.waitingForReader());
        capture.start();
        QVERIFY(capture.write("early "));
        QTest::qWait(150);
        QVERIFY(capture.waitingForReader());
        const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        QTRY_VERIFY(!capture.waitingForReader());
        QVERIFY(capture.write("late"));
        QByteArray got;
        QTRY_COMPARE((got += readNow(reader)), QByteArray("early late"));
        capture.finish();
        QVERIFY(capture.wait(5000));
        ::close(reader);
    }

    // A reader that goes away ends the capture with the reason; the program goes on (the
    // write's SIGPIPE would end it).
    void pipeWhoseReaderLeavesEndsTheCapture()
    {
        const QString path = file(QStringLiteral("gone.fifo"));
        QVERIFY(makeFifo(path));
        const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        CaptureFileThread capture;
        Failures failed(capture);
        capture.open(path);
        QVERIFY(!capture.waitingForReader());
        capture.start();
        QVERIFY(capture.write("one"));
        QByteArray got;
        QTRY_COMPARE((got += readNow(reader)), QByteArray("one"));
        ::close(reader);
        QVERIFY(capture.write("two"));
        QTRY_COMPARE(failed.messages, QStringList{QStringLiteral("Could not write %1: Broken pipe").arg(path)});
    }

    // A reader that stops reading fills the pipe and the file's thread waits on it: the
    // owner does not. Stopping, a new capture to the same path and the end all return at
    // once or after a bounded wait, and the end says on standard error what was lost.
    void stalledPipeNeverHoldsTheOwner()
    {
        const QString path = file(QStringLiteral("stalled.fifo"));
        QVERIFY(makeFifo(path));
        const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        auto capture = std::make_unique<Capture>();
        capture->start(path, CaptureForm::Raw);
        const QByteArray lot(1 << 20, 'x');
        capture->appendRaw(lot);
        // The pipe takes what it holds, then nothing more.
        QTRY_VERIFY(capture->written() > 0);
        QTest::qWait(300);
        const qint64 taken = capture->written();
        QVERIFY(taken < lot.size());

        QElapsedTimer owner;
        owner.start();
        capture->stop();
        // The same path again: its bytes wait on the file's thread for the one before.
        capture->start(path, CaptureForm::Raw);
        capture->appendRaw("after");
        QVERIFY(capture->isCapturing());
        QVERIFY2(owner.elapsed() < 1000, qPrintable(QString::number(owner.elapsed())));

        StderrCapture err;
        owner.restart();
        capture.reset();
        const qint64 ending = owner.elapsed();
        const QString said = err.text();
        qInfo("the end took %lld ms", static_cast<long long>(ending));
        QVERIFY2(ending < 5000, qPrintable(QString::number(ending)));
        QVERIFY2(said.contains(QStringLiteral("%1 bytes were not written to the capture %2")
                                   .arg(lot.size() - taken)
                                   .arg(path)),
                 qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("5 bytes were not written to the capture %1").arg(path)),
                 qPrintable(said));
        ::close(reader);
    }

    // A capture whose file is deleted or moved away ends with a balloon's message naming
    // it, instead of counting on into nothing.
    void deletedFileEndsTheCapture_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("file removed") << 0;
        QTest::newRow("folder removed") << 1;
        QTest::newRow("file moved") << 2;
    }

    void deletedFileEndsTheCapture()
    {
        QFETCH(int, how);
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("logs")));
        const QString path = file(QStringLiteral("logs/cap.bin"));
        Capture capture;
        QSignalSpy failed(&capture, &Capture::failed);
        capture.start(path, CaptureForm::Raw);
        capture.appendRaw("kept");
        QTRY_COMPARE(readFile(path), QByteArray("kept"));
        QElapsedTimer told;
        told.start();
        if (how == 0)
            QVERIFY(QFile::remove(path));
        else if (how == 1)
            QVERIFY(QDir(file(QStringLiteral("logs"))).removeRecursively());
        else
            QVERIFY(QFile::rename(path, file(QStringLiteral("logs/elsewhere.bin"))));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 5000);
        qInfo("told %lld ms after the file went", static_cast<long long>(told.elapsed()));
        QCOMPARE(failed.first().first().toString(),
                 QStringLiteral("Could not write %1: the file was deleted or moved").arg(path));
        QVERIFY(!capture.isCapturing());
    }

    // In a folder every user may write to, another user can plant a link or a file at a
    // name: a path the user chose is refused when it is one, and a name of the program's
    // is never opened through one (the next free name is taken). Elsewhere a link the user
    // made is followed as before.
    void plantedNamesAreNotWrittenThrough_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("link in a shared folder") << "link" << true
                                                 << "it is a symbolic link, in a folder that "
                                                    "every user may write to";
        QTest::newRow("another user's file in a shared folder")
            << "foreign" << true << "it belongs to another user, in a folder that every user "
                                    "may write to";
        QTest::newRow("own file in a shared folder") << "own" << true << QString();
        QTest::newRow("link in an own folder") << "link" << false << QString();
    }

    void plantedNamesAreNotWrittenThrough()
    {
        QFETCH(QString, planted);
        QFETCH(bool, shared);
        QFETCH(QString, refusal);
        QTemporaryDir here;
        const QString folder = here.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), shared ? 01777 : 0700) == 0);
        const QString victim = here.filePath(QStringLiteral("victim"));
        writeFile(victim, "victim");
        const QString path = folder + QStringLiteral("/night.log");
        if (planted == QLatin1String("link")) {
            QVERIFY(QFile::link(victim, path));
        } else {
            writeFile(path, "planted");
            if (planted == QLatin1String("foreign") &&
                ::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0)
                QSKIP("another user's file needs root to make");
        }
        Capture capture;
        try {
            capture.start(path, CaptureForm::Raw);
            QVERIFY2(refusal.isEmpty(), "opened");
            capture.appendRaw("data");
            capture.stop();
            QTRY_VERIFY(readFile(path).endsWith("data"));
        } catch (const FileError &e) {
            QCOMPARE(failureText(e), QStringLiteral("Could not open %1: %2").arg(path, refusal));
            QVERIFY(!capture.isCapturing());
        }
        QCOMPARE(readFile(victim), QByteArray(planted == QLatin1String("link") && !shared
                                                  ? "victimdata"
                                                  : "victim"));
    }

    void portFileIsNeverOpenedThroughAPlantedLink()
    {
        QTemporaryDir here;
        const QString folder = here.filePath(QStringLiteral("ports"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 01777) == 0);
        const QString victim = here.filePath(QStringLiteral("victim"));
        // Dangling links at the names of this second and the next: a link's target would
        // be made and written.
        const QDateTime now = QDateTime::currentDateTime();
        for (int s = 0; s < 2; ++s)
            QVERIFY(QFile::link(victim, folder + QLatin1Char('/') +
                                            captureFileName(QStringLiteral("/dev/ttyUSB0"),
                                                            now.addSecs(s), true)));
        Capture capture;
        capture.setEveryPort(folder, CaptureForm::Raw);
        capture.portOpened(QStringLiteral("/dev/ttyUSB0"));
        QVERIFY(capture.isCapturing());
        capture.appendRaw("data");
        const QString path = capture.path();
        QVERIFY2(path.endsWith(QStringLiteral("-2.bin")), qPrintable(path));
        capture.stop();
        QTRY_COMPARE(readFile(path), QByteArray("data"));
        QVERIFY(!QFileInfo::exists(victim));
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
