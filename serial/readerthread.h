#pragma once
// The receive worker: blocks on the port until a burst begins, gathers it for 50 ms,
// formats it for the view mode and hands the text to the GUI thread.

#include <atomic>

#include "serial/workerthread.h"

class SerialPort;

class ReaderThread : public WorkerThread {
    Q_OBJECT
public:
    explicit ReaderThread(QObject *parent = nullptr);
    ~ReaderThread() override;

    void setPort(SerialPort *port);
    void setViewMode(int mode);
    int viewMode() const { return _viewMode.load(); }

signals:
    void read(const QString &text);
    void exception(const QString &text);

protected:
    void work() override;
    void interrupt() override;

private:
    std::atomic<int> _viewMode{-1};
    SerialPort *_serialport = nullptr;
};
