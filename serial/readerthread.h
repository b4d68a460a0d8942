#pragma once
// The receive worker: blocks on the port until a burst begins, gathers it for 50 ms,
// formats it for the view mode and hands the text to the GUI thread.

#include <atomic>
#include <deque>
#include <mutex>

#include <QString>
#include <QThread>

class SerialPort;

class ReaderThread : public QThread {
    Q_OBJECT
public:
    explicit ReaderThread(QObject *parent = nullptr);
    ~ReaderThread() override;

    void setPort(SerialPort *port);
    void setViewMode(int mode);
    int viewMode() const { return _viewMode.load(); }
    void start(Priority priority = InheritPriority);
    // Stops the worker and returns once it has finished.
    void join();

signals:
    void read(const QString &text);
    void exception(const QString &text);

protected:
    void run() override;

private slots:
    // Runs on the GUI thread: emits the oldest text handed over.
    void deliver();

private:
    struct HandedOver {
        bool failure = false;   // for `exception`, else for `read`
        QString text;
    };

    // Called by the worker: queues a text and asks the GUI thread to emit it.
    void handOver(bool failure, QString text);

    std::mutex _handOverMutex;
    std::deque<HandedOver> _handedOver;   // oldest first
    std::atomic<bool> _alive{false};
    std::atomic<bool> _stopped{true};
    std::atomic<int> _viewMode{-1};
    SerialPort *_serialport = nullptr;
};
