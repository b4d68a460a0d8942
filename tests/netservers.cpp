/*
 * Provides the network ends that port tests connect to, on 127.0.0.1. SerialServer picks its port
 * numbers when constructed, and start() turns them into a ser2net config or the arguments of a
 * Python script, launches the child and polls the kernel's socket table until the ports it serves
 * are listed. The URL methods build on the same numbers, so they stay valid across kill() and
 * another start(). The two peers need no child process: they open a listening socket in the test
 * itself, and the scripted one answers from its own thread, which a pipe tells to end.
 */
#include "netservers.h"
#include "testhome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace testsupport {

namespace {

// kPySerialMain loads this script by path under a module name, so code it keeps for running as the
// main program does not start.
const char *const kPySerialServer = "/usr/share/doc/python3-serial/examples/rfc2217_server.py";
// The example's own Redirector and pyserial's PortManager, served as the example's main
// serves them, but on 127.0.0.1 alone: the example listens on every interface.
const char *const kPySerialMain = R"(
import importlib.util, socket, sys, serial
spec = importlib.util.spec_from_file_location("rfc2217_server", sys.argv[1])
example = importlib.util.module_from_spec(spec)
spec.loader.exec_module(example)
ser = serial.serial_for_url(sys.argv[3], do_not_open=True)
ser.timeout = 3
ser.dtr = False
ser.rts = False
ser.open()
settings = ser.get_settings()
srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", int(sys.argv[2])))
srv.listen(1)
while True:
    client, addr = srv.accept()
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    ser.rts = True
    ser.dtr = True
    r = example.Redirector(ser, client)
    try:
        r.shortcircuit()
    finally:
        r.stop()
        client.close()
        ser.dtr = False
        ser.rts = False
        ser.apply_settings(settings)
)";
// The system's Python, which has the system's python3-serial, whatever PATH finds first.
const char *const kPython = "/usr/bin/python3";

// Port 0 lets the kernel choose a free port at bind(); getsockname() then tells which. Both fields
// are in network byte order.
sockaddr_in loopback(quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

} // namespace

// Binds a throwaway socket to port 0 and reads back the number it got. The socket is closed before
// returning so that a server can bind that number; 0 means bind() or getsockname() failed.
quint16 freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

bool listeningOn(quint16 port)
{
    // Lines of "sl local_address rem_address st ...": 0100007F:PORT, state 0A is LISTEN.
    const QByteArray wanted = QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : readFile(QStringLiteral("/proc/net/tcp")).split('\n')) {
        // The columns are padded with blanks; simplified() makes them single, so the indexes hold.
        // The empty piece after the last line feed has too few fields and is passed over.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[1] == wanted && fields[3] == "0A")
            return true;
    }
    return false;
}

// ser2net is searched for in PATH, as start() launches it by bare name; the Python side needs both
// fixed paths to exist.
QString SerialServer::missing(Kind kind)
{
    if (kind == Ser2net)
        return QStandardPaths::findExecutable(QStringLiteral("ser2net")).isEmpty()
                   ? QStringLiteral("ser2net is not installed (Debian package ser2net)")
                   : QString();
    if (!QFile::exists(QString::fromLatin1(kPython)) || !QFile::exists(QString::fromLatin1(kPySerialServer)))
        return QStringLiteral("pyserial's RFC 2217 server is not installed (Debian package python3-serial)");
    return QString();
}

SerialServer::SerialServer(Kind kind, const QString &device, const QStringList &environment)
    : _kind(kind), _device(device), _environment(environment)
{
    _rfc2217 = freeLoopbackPort();
    _raw = freeLoopbackPort();
    _telnet = freeLoopbackPort();
    _process.setProcessChannelMode(QProcess::MergedChannels);
    // Takes stderr too, as the channels are merged. Each start empties the file, so log() covers
    // the latest run only.
    _process.setStandardOutputFile(_dir.filePath(QStringLiteral("server.log")));
}

// Ends the child before the members go, as _dir deletes the config and log it uses.
SerialServer::~SerialServer() { kill(); }

bool SerialServer::start()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Splits at the first '=' only: "A=b=c" sets A to "b=c". An entry replaces an inherited
    // variable of the same name.
    for (const QString &entry : _environment)
        env.insert(entry.section('=', 0, 0), entry.section('=', 1));
    _process.setProcessEnvironment(env);
    QList<quint16> ports;
    if (_kind == Ser2net) {
        // One device behind three accepters; a test uses one at a time.
        QString connector = QStringLiteral("serialdev,%1,115200n81,local").arg(_device);
        // The indentation is YAML structure: "options:" lines up with "accepter:" and
        // "connector:", and each option sits one level below it.
        if (!_options.isEmpty())
            connector += QStringLiteral("\n  options:\n    ") + _options.join(QStringLiteral("\n    "));
        // Each arg() fills the lowest marker left, so the ports go to %1 to %3 and the connector
        // to all three %4. The connector comes last, so a '%' in a device path is not taken for a
        // marker. "%YAML" has no digit after the '%' and stays as it is.
        const QString config =
            QStringLiteral("%YAML 1.1\n---\n"
                           "connection: &rfc2217\n"
                           "  accepter: telnet(rfc2217),tcp,127.0.0.1,%1\n"
                           "  connector: %4\n"
                           "connection: &raw\n"
                           "  accepter: tcp,127.0.0.1,%2\n"
                           "  connector: %4\n"
                           "connection: &telnet\n"
                           "  accepter: telnet,tcp,127.0.0.1,%3\n"
                           "  connector: %4\n")
                .arg(_rfc2217)
                .arg(_raw)
                .arg(_telnet)
                .arg(connector);
        const QString path = _dir.filePath(QStringLiteral("ser2net.yaml"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
            error = QStringLiteral("cannot write %1").arg(path);
            return false;
        }
        // QFile buffers what is written; closing puts the whole config on disk before ser2net
        // reads it.
        file.close();
        // -d keeps ser2net in the foreground, so _process is the server itself and its state, CPU
        // time and kill() apply to it.
        _process.start(QStringLiteral("ser2net"),
                       {QStringLiteral("-d"), QStringLiteral("-c"), path, QStringLiteral("-P"),
                        _dir.filePath(QStringLiteral("ser2net.pid"))});
        ports = {_rfc2217, _raw, _telnet};
    } else {
        // With -c, sys.argv[0] is "-c", so the script finds the example's path in argv[1], the
        // port in argv[2] and the device in argv[3].
        _process.start(QString::fromLatin1(kPython),
                       {QStringLiteral("-c"), QString::fromLatin1(kPySerialMain),
                        QString::fromLatin1(kPySerialServer), QString::number(_rfc2217), _device});
        ports = {_rfc2217};
    }
    if (!_process.waitForStarted(5000)) {
        error = _process.errorString();
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        bool all = true;
        for (quint16 p : ports)
            all = all && listeningOn(p);
        if (all)
            return true;
        // A child that has exited ends the wait at once; one that runs without listening gets 10
        // s. The log is put into the error because it usually holds the reason.
        if (_process.state() != QProcess::Running || clock.elapsed() > 10000) {
            error = QStringLiteral("the server did not listen: %1")
                        .arg(QString::fromLocal8Bit(readFile(_dir.filePath(QStringLiteral("server.log")))));
            return false;
        }
        QThread::msleep(20);
    }
}

void SerialServer::kill()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    _process.kill();
    // Waiting reaps the child and brings _process back to NotRunning, which a later start() needs.
    _process.waitForFinished(5000);
}

QString SerialServer::log() const
{
    return QString::fromLocal8Bit(readFile(_dir.filePath(QStringLiteral("server.log"))));
}

// Cuts after the last ')' because the process name may itself hold blanks or parentheses. The sum
// is in clock ticks: 250 ticks at 100 per second give 2.5. Without a readable stat there are too
// few fields and the result is 0.
double SerialServer::cpuSeconds() const
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(_process.processId()));
    // After the name in parentheses: utime and stime are the 12th and 13th fields.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

QString SerialServer::rfc2217Url() const
{
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(_rfc2217);
}

QString SerialServer::rawUrl() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(_raw); }

// Uses the rfc2217 scheme on purpose: the client asks for COM-PORT-OPTION and meets an accepter
// configured without it.
QString SerialServer::telnetUrl() const
{
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(_telnet);
}

// port stays 0 unless bind(), listen() and getsockname() all succeed. The socket stays open for
// the object's life, which keeps the port taken.
SilentPeer::SilentPeer()
{
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    if (::bind(_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(_fd, 8) == 0
        && ::getsockname(_fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
}

SilentPeer::~SilentPeer()
{
    if (_fd >= 0)
        ::close(_fd);
}

ScriptedRfc2217Peer::ScriptedRfc2217Peer(quint32 keptBaud) : _keptBaud(keptBaud)
{
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    if (::bind(_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(_fd, 4) == 0
        && ::getsockname(_fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (::pipe2(_stop, O_CLOEXEC) != 0)
        qFatal("pipe2 failed");
    // Started last, since serve() uses the listening socket and the pipe from its first poll().
    _thread = std::thread([this] { serve(); });
}

ScriptedRfc2217Peer::~ScriptedRfc2217Peer()
{
    if (::write(_stop[1], "x", 1) < 0) {
        // the thread ends at its next look anyway
    }
    // Joined before the descriptors are closed, as serve() may still be polling them. It never
    // reads the stop byte, so the pipe stays readable for whichever of its two polls comes next.
    _thread.join();
    for (int fd : {_fd, _stop[0], _stop[1]})
        ::close(fd);
}

void ScriptedRfc2217Peer::serve()
{
    constexpr unsigned char IAC = 255, SB = 250, SE = 240, WILL = 251, DO = 253;
    for (;;) {
        pollfd fds[2] = {{_fd, POLLIN, 0}, {_stop[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN))
            return;
        const int c = ::accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        // Sent unasked as soon as a client connects: both directions of options 0 and 3, and a
        // request that the client use option 44.
        const unsigned char hello[] = {IAC, DO, 0, IAC, WILL, 0, IAC, DO, 3, IAC, WILL, 3, IAC, DO, 44};
        if (::write(c, hello, sizeof hello) < 0) {
            ::close(c);
            continue;
        }
        // Kept across reads, because a subnegotiation may arrive split over several of them.
        std::string in;
        for (;;) {
            pollfd cf[2] = {{c, POLLIN, 0}, {_stop[0], POLLIN, 0}};
            if (::poll(cf, 2, -1) <= 0 || (cf[1].revents & POLLIN)) {
                ::close(c);
                return;
            }
            char buffer[4096];
            const ssize_t n = ::read(c, buffer, sizeof buffer);
            if (n <= 0)
                break;
            in.append(buffer, size_t(n));
            // Answers every whole subnegotiation; the rest waits for more.
            for (size_t at; (at = in.find(std::string{char(IAC), char(SB), char(44)})) != std::string::npos;) {
                // Without the closing IAC SE the request is incomplete and stays in the buffer
                // until the next read.
                const size_t end = in.find(std::string{char(IAC), char(SE)}, at);
                if (end == std::string::npos)
                    break;
                std::string answer = in.substr(at, end + 2 - at);
                // A server's reply carries the request's command code plus 100, so 1 is answered
                // as 101.
                answer[3] = char(static_cast<unsigned char>(answer[3]) + 100);
                // Ten bytes are IAC SB 44, the command, a four-byte value and IAC SE. The value is
                // overwritten high byte first: a kept rate of 9600 goes out as 00 00 25 80,
                // whatever rate was asked.
                if (answer[3] == char(101) && answer.size() == 10) {
                    for (int i = 0; i < 4; ++i)
                        answer[4 + size_t(i)] = char(_keptBaud >> (24 - 8 * i));
                }
                // Removed so that the next find() moves on to the following request instead of
                // matching this one again.
                in.erase(at, end + 2 - at);
                if (::write(c, answer.data(), answer.size()) < 0)
                    break;
            }
        }
        ::close(c);
    }
}

} // namespace testsupport
