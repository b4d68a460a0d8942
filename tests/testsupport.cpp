/*
 * Implements the helpers the window tests share: the environment set before the application
 * exists, a window driven through its own widgets, and readers of what the pane, the balloon and
 * standard output hold. A fixture's open() clears the settings and the balloon, builds the window
 * and then the terminal pair, and joins the two. The readers look straight into widget members, so
 * they report the state at the moment of the call.
 */
#include "testsupport.h"

#include <cstdio>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>

#include "formats/configpath.h"
#include "mainwindow/logsavecontroller.h"
#include "mainwindow/mainwindow.h"
#include "widgets/animationswitchbutton.h"
#include "widgets/balloontip.h"
#include "widgets/combo.h"

namespace testsupport {

void prepareEnvironment()
{
    temporaryHome();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

QByteArray withInt(QByteArray blob, int at, quint32 value)
{
    // The shift runs 24, 16, 8, 0, so 0x00000102 becomes the bytes 00 00 01 02. The blob must
    // reach at least to `at` + 3.
    for (int i = 0; i < 4; ++i)
        blob[at + i] = char(value >> (24 - 8 * i));
    return blob;
}

bool saveLog(MainWindow &w, const QString &path)
{
    // Attached before the save starts, so an end reported inside saveLog() already counts. A wait
    // that runs out after 60 seconds gives false before first() is touched.
    QSignalSpy ended(w.logSaveController, &LogSaveController::ended);
    w.saveLog(path);
    return (!ended.isEmpty() || ended.wait(60000)) &&
           ended.first().at(1).value<LogSave::Outcome>() == LogSave::Outcome::Saved;
}

QStringList paneLines(const MainWindow &w)
{
    QStringList lines = w.txtEdtOutput->toPlainText().split('\n');
    if (!lines.isEmpty() && lines.first().isEmpty())
        lines.removeFirst();
    return lines;
}

QString balloonTitle()
{
    const BalloonTip *balloon = BalloonTip::instance();
    return balloon ? balloon->titleLabel->text() : QString();
}

QString balloonMessage()
{
    const BalloonTip *balloon = BalloonTip::instance();
    return balloon ? balloon->message() : QString();
}

void freshStart()
{
    QDir(configpath::setting_root()).removeRecursively();
    BalloonTip::hideBalloon();
}

bool openPortOn(MainWindow &w, const Pty &pty)
{
    w.cmbPort->setCurrentText(pty.slavePath);
    QTest::mouseClick(w.asbtnOpen, Qt::LeftButton);
    return w.serialport.isOpen();
}

OpenWindowFixture::~OpenWindowFixture() { close(); }

bool OpenWindowFixture::open()
{
    freshStart();
    w = std::make_unique<MainWindow>();
    pty = std::make_unique<Pty>();
    return openPortOn(*w, *pty);
}

void OpenWindowFixture::close()
{
    w.reset();
    pty.reset();
}

StdoutCapture::StdoutCapture()
{
    // Text buffered before the capture must go to the old output, or a later flush would put it in
    // the file.
    std::fflush(stdout);
    if (!_file.open())
        qFatal("cannot create a capture file");
    // Keeps the real output open under a second descriptor, because dup2 closes the one it
    // replaces.
    _saved = ::dup(STDOUT_FILENO);
    ::dup2(_file.handle(), STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture()
{
    std::fflush(stdout);
    ::dup2(_saved, STDOUT_FILENO);
    ::close(_saved);
}

QString StdoutCapture::text()
{
    std::fflush(stdout);
    // A handle of its own leaves the write offset of the capture where it is.
    QFile reader(_file.fileName());
    return reader.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(reader.readAll()) : QString();
}

} // namespace testsupport
