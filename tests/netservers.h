#pragma once
// Serial servers for the network-port tests, started by the test on loopback with a
// pseudo-terminal as their device: ser2net (a Telnet accepter with RFC 2217 and a raw
// TCP one, and a plain Telnet one that refuses COM-PORT-OPTION) and pyserial's RFC 2217
// example server. Each runs as a child process on free ports of 127.0.0.1, is killed by
// the destructor, and can be killed and started again on the same ports. Also a peer
// that accepts connections and never says a word.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <thread>

namespace testsupport {

// A TCP port of 127.0.0.1 that nothing listens on at the moment.
quint16 freeLoopbackPort();
// Whether something listens on 127.0.0.1:`port`, as the kernel lists it (without
// connecting, which would make a server open its device).
bool listeningOn(quint16 port);

class SerialServer {
public:
    enum Kind { Ser2net, PySerial };

    // Empty when the server can run here; else why not, for a skip.
    static QString missing(Kind kind);

    // `environment` is added to the server's (LD_PRELOAD=... for the modem-line stand-in).
    SerialServer(Kind kind, const QString &device, const QStringList &environment = {});
    ~SerialServer();
    SerialServer(const SerialServer &) = delete;
    SerialServer &operator=(const SerialServer &) = delete;

    // ser2net only: options for every connection, as YAML "name: value" lines, such as
    // "dev-to-net-bufsize: 65536"; taken at the next start.
    void setOptions(const QStringList &options) { _options = options; }
    // Starts the server and waits until it listens; false with `error` set if it did not.
    bool start();
    // Ends it at once (SIGKILL): its connections drop as when the server's machine goes.
    void kill();

    QString rfc2217Url() const;
    // ser2net only: the bytes as they are, and Telnet without COM-PORT-OPTION.
    QString rawUrl() const;
    QString telnetUrl() const;

    // What the server printed so far, for a failure's message.
    QString log() const;
    // The CPU time the server has used, from the system's accounts.
    double cpuSeconds() const;

    QString error;

private:
    Kind _kind;
    QString _device;
    QStringList _environment;
    QStringList _options;
    QTemporaryDir _dir;
    QProcess _process;
    quint16 _rfc2217 = 0, _raw = 0, _telnet = 0;
};

// Listens on a free port of 127.0.0.1 and never accepts: the kernel completes the
// connection, and nothing is ever said on it.
class SilentPeer {
public:
    SilentPeer();
    ~SilentPeer();
    SilentPeer(const SilentPeer &) = delete;
    SilentPeer &operator=(const SilentPeer &) = delete;
    quint16 port = 0;

private:
    int _fd = -1;
};

// A scripted RFC 2217 server on a free port of 127.0.0.1, on a thread of its own: it takes
// one connection at a time, says yes to BINARY, SGA and COM-PORT-OPTION, keeps its baud
// rate at `keptBaud` whatever is asked (answering with it), and answers every other
// request with the value asked. What it is sent as data it keeps, for the test to see.
class ScriptedRfc2217Peer {
public:
    explicit ScriptedRfc2217Peer(quint32 keptBaud);
    ~ScriptedRfc2217Peer();
    ScriptedRfc2217Peer(const ScriptedRfc2217Peer &) = delete;
    ScriptedRfc2217Peer &operator=(const ScriptedRfc2217Peer &) = delete;
    QString url() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(port); }
    quint16 port = 0;

private:
    void serve();
    quint32 _keptBaud;
    int _fd = -1;
    int _stop[2] = {-1, -1};
    std::thread _thread;
};

} // namespace testsupport
