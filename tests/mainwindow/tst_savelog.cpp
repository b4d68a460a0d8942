// Save Log beside the window's thread, as the window shows it: a save that runs for a
// while shows its progress and can be cancelled, what arrives meanwhile stays out of the
// file, and a window closed during a save closes once the save has ended. The target is a
// pipe the test reads, so that the save runs exactly as long as the test lets it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolButton>

#include "mainwindow/logsavecontroller.h"
#include "mainwindow/mainwindow.h"
#include "testsupport.h"
#include "widgets/elidedlabel.h"
#include "widgets/outputview.h"

namespace {

// What the pipe holds now, without waiting; `ended` once the writer has closed it.
QByteArray drain(int fd, bool *ended)
{
    QByteArray bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, int(n));
    *ended = n == 0;
    return bytes;
}

} // namespace

class TestSaveLog : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> w;
    QTemporaryDir dir;
    QString fifo;
    int reader = -1;

    // A pane of a few megabytes, more than the pipe holds many times over.
    QByteArray fillPane()
    {
        QString pairs;
        for (int i = 0; i < 300000; ++i)
            pairs += QStringLiteral("A5 ");
        for (int i = 0; i < 4; ++i)
            w->onReceive(pairs);
        return w->txtEdtOutput->text().toUtf8();
    }

private slots:
    void init()
    {
        testsupport::freshStart();
        w = std::make_unique<MainWindow>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        fifo = dir.filePath(QStringLiteral("log.fifo"));
        QFile::remove(fifo);
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
    }

    void cleanup()
    {
        w.reset();
        ::close(reader);
    }

    void slowSaveShowsProgressKeepsLaterLinesOutAndHoldsTheClose()
    {
        const QByteArray before = fillPane();
        w->saveLog(fifo);
        w->onReceive(QStringLiteral("later"));
        ElidedLabel *note = w->logSaveController->lblSaving;
        QTRY_VERIFY_WITH_TIMEOUT(note->isVisible(), 5000);
        QVERIFY2(note->fullText().startsWith(QStringLiteral("Saving log.fifo: ")), qPrintable(note->fullText()));
        QVERIFY(w->logSaveController->btnCancelSave->isVisible());

        w->close();
        QVERIFY(w->isVisible());
        QVERIFY2(note->fullText().endsWith(QStringLiteral("; the window closes once it is saved")),
                 qPrintable(note->fullText()));
        QByteArray got;
        bool ended = false;
        QTRY_VERIFY_WITH_TIMEOUT((got += drain(reader, &ended), ended), 20000);
        QCOMPARE(got, before);
        QVERIFY(w->txtEdtOutput->text().endsWith(QStringLiteral("\nlater")));
        QTRY_VERIFY(!w->isVisible());
    }

    void cancelStopsTheSave()
    {
        const QByteArray before = fillPane();
        QSignalSpy ended(w->logSaveController, &LogSaveController::ended);
        w->saveLog(fifo);
        QTRY_VERIFY_WITH_TIMEOUT(w->logSaveController->btnCancelSave->isVisible(), 5000);
        w->logSaveController->btnCancelSave->click();
        QByteArray got;
        bool closed = false;
        QTRY_VERIFY_WITH_TIMEOUT((got += drain(reader, &closed), closed), 20000);
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.first().at(1).value<LogSave::Outcome>(), LogSave::Outcome::Cancelled);
        QVERIFY(got.size() < before.size());
        QVERIFY(before.startsWith(got));
        QVERIFY(!w->logSaveController->lblSaving->isVisible());
        QCOMPARE(w->statusbar->currentMessage(),
                 QStringLiteral("Saving log.fifo cancelled; the file is as it was before"));
    }
};

NEROLITH_TEST_MAIN(TestSaveLog)
#include "tst_savelog.moc"
