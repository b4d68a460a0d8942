#pragma once
// The modem-line worker: while the port is open it watches CTS, DSR, DCD and RI and hands
// each change to the owner's thread. A port without modem lines is told once per start,
// not once per look, and the worker ends.

#include <QMetaType>

#include "serial/serialport.h"
#include "serial/workerthread.h"

Q_DECLARE_METATYPE(ModemLines)

class LineWatcherThread : public WorkerThread {
    Q_OBJECT
public:
    explicit LineWatcherThread(QObject *parent = nullptr);
    ~LineWatcherThread() override;

    void setPort(SerialPort *port);

    // start() and join() come from WorkerThread. Once started, the worker reports the
    // lines as they are first, then each change of the inputs, within 100 ms, but no more
    // than 25 times a second: inputs that change faster are reported as they stand at each
    // report, and the last report shows them as they end up. join() returns at once.

signals:
    void linesChanged(const ModemLines &lines);
    // The port has no modem lines to report; the worker has ended.
    void unavailable(const QString &text);
    // Reading the lines failed otherwise (the device has gone, say); the worker has ended.
    void exception(const QString &text);

protected:
    void work() override;
    void interrupt() override;

private:
    // Waits until the next report may go, or the worker is stopped.
    void holdBack();

    SerialPort *_serialport = nullptr;
};
