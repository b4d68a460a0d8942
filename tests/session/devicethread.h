#pragma once
// The device side of a pseudo-terminal on a thread of its own, so that the test's thread
// can run the event loop meanwhile: every byte that arrives is kept with the time its
// read came (taken on the device side), and `answer` may reply to what arrived.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>

#include <poll.h>
#include <unistd.h>

#include <QByteArray>

namespace testsupport {

inline double steadyMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

class DeviceThread {
public:
    // Called on the device's thread with each read; what it returns is written back.
    using Answer = std::function<QByteArray(const QByteArray &read)>;

    explicit DeviceThread(int master, Answer answer = {})
        : _master(master), _answer(std::move(answer)), _thread([this] { run(); })
    {
    }
    ~DeviceThread()
    {
        _running.store(false);
        _thread.join();
    }
    DeviceThread(const DeviceThread &) = delete;
    DeviceThread &operator=(const DeviceThread &) = delete;

    // Writes as the device; returns the time it did.
    double write(const QByteArray &bytes)
    {
        const double at = steadyMs();
        std::lock_guard<std::mutex> lock(_writeMutex);
        writeAll(bytes);
        return at;
    }

    // A copy of its own: a shared one would be let go of outside the lock while the
    // device's thread appends to the original.
    QByteArray received() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return QByteArray(_bytes.constData(), _bytes.size());
    }
    // The time each received byte's read came, in ms of the steady clock.
    std::vector<double> times() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _times;
    }

private:
    void writeAll(const QByteArray &bytes)
    {
        for (int done = 0; done < bytes.size();) {
            const ssize_t n = ::write(_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += int(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
        }
    }

    void run()
    {
        char buffer[4096];
        while (_running.load()) {
            pollfd p{_master, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN))
                continue;
            const ssize_t n = ::read(_master, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            const double at = steadyMs();
            const QByteArray read(buffer, int(n));
            {
                std::lock_guard<std::mutex> lock(_mutex);
                _bytes += read;
                _times.insert(_times.end(), size_t(n), at);
            }
            if (_answer) {
                const QByteArray reply = _answer(read);
                std::lock_guard<std::mutex> lock(_writeMutex);
                writeAll(reply);
            }
        }
    }

    int _master;
    Answer _answer;
    std::atomic<bool> _running{true};
    mutable std::mutex _mutex;
    std::mutex _writeMutex;
    QByteArray _bytes;
    std::vector<double> _times;
    std::thread _thread;   // last: it starts once the rest exists
};

} // namespace testsupport
