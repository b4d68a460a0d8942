#pragma once
// The modem-line worker: while the port is open it watches CTS, DSR, DCD and RI and hands
// each change to the GUI thread. A port without modem lines is told once per start, not
// once per look, and the worker ends.

#include <atomic>

#include <QMetaType>
#include <QThread>

#include "serial/serialport.h"

Q_DECLARE_METATYPE(ModemLines)

class LineWatcher : public QThread {
    Q_OBJECT
public:
    explicit LineWatcher(QObject *parent = nullptr);
    ~LineWatcher() override;

    void setPort(SerialPort *port);
    // Starts the worker unless it runs already. It reports the lines as they are first,
    // then each change of the inputs, within 100 ms.
    void start(Priority priority = InheritPriority);
    // Stops the worker and returns once it has finished, which is at once.
    void join();

signals:
    void linesChanged(const ModemLines &lines);
    // The port has no modem lines to report; the worker has ended.
    void unavailable(const QString &text);
    // Reading the lines failed otherwise (the device has gone, say); the worker has ended.
    void exception(const QString &text);

protected:
    void run() override;

private:
    std::atomic<bool> _alive{false};
    std::atomic<bool> _stopped{true};
    SerialPort *_serialport = nullptr;
};
