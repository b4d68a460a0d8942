#pragma once
// Waits for a lost port to come back and opens it again with the same settings. It knows
// the port as the adapter it was: a USB adapter with a serial number is known by vendor,
// product and serial number, under whatever name it returns, and a different adapter under
// the old name is never taken for it; a port without that identity is known by its path.
//
// It watches the folders where the node lives (inotify), so that it looks within
// milliseconds of the node's return, and looks again every 50 ms for a short while after
// each change: udev gives a new node its group and the port list its serial number a
// moment after the kernel made it, so a first refusal does not end the wait. Without
// notices it looks every 100 ms.
//
// A network port (an rfc2217:// or tcp:// address) is back when a connection to it
// succeeds: the wait tries one at once and then every RETRY after a failure, each on
// the owner's worker (setConnector), until one succeeds or the wait is ended.
//
// Threads: the owner's (GUI) thread only.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>

#include "formats/usbidentity.h"
#include "serial/portsettings.h"

class NodeWatch;
class QSocketNotifier;
class QTimer;

class PortReopener : public QObject {
    Q_OBJECT
public:
    using Lister = std::function<std::vector<PortRecord>()>;
    // Opens the port with the settings given, or throws the handle's failure.
    using Opener = std::function<void(const PortSettings &)>;

    PortReopener(Opener opener, QObject *parent = nullptr);
    ~PortReopener() override;

    // Starts a connection to a network port on a worker; connectEnded() tells the outcome.
    using Connector = std::function<void(const PortSettings &)>;

    // Where the adapter identities come from: the system's port list unless replaced.
    void setLister(Lister lister);
    void setConnector(Connector connector) { _connector = std::move(connector); }
    // The connection the wait started has been made (`error` empty: the port is open) or
    // has failed.
    void connectEnded(const QString &error);

    // Notes which port was opened with `settings`, and which adapter it is, while it is
    // there to be asked about: call right after a successful open.
    void remember(const PortSettings &settings);
    // Begins waiting for the remembered port; the first look comes at once, after the
    // caller's turn. Nothing happens when nothing is remembered.
    void start();
    // Ends the wait at once; nothing more is opened and nothing more is reported.
    void stop();
    bool isWaiting() const { return _waiting; }
    // The port name waited for (or last remembered).
    QString port() const;

    // How long a node that is there may refuse the open before the wait gives up.
    static constexpr std::chrono::milliseconds REFUSAL_GRACE{5000};
    // How long after a failed connection the next one is tried.
    static constexpr std::chrono::milliseconds RETRY{1000};

signals:
    // Opened again, on `device`: the path opened before, or the adapter's new name.
    void reopened(const QString &device);
    // The node came back but refused the open for REFUSAL_GRACE; the wait has ended.
    void failed(const QString &text);

private:
    using Clock = std::chrono::steady_clock;

    void onNotice();
    void look();
    // The path to open now, if the port is back.
    std::optional<std::string> candidate();
    void lookAgainSoon();

    bool network() const;

    Opener _opener;
    Connector _connector;
    bool _connectPending = false;   // a connection the wait started has not ended yet
    Lister _lister;
    PortSettings _settings;
    std::optional<UsbIdentity> _identity;
    std::string _resolved;   // the node the path led to when it was opened
    bool _remembered = false;
    bool _waiting = false;
    std::unique_ptr<NodeWatch> _watch;
    QSocketNotifier *_notifier = nullptr;
    QTimer *_timer = nullptr;   // the next look
    Clock::time_point _settleUntil;
    std::optional<Clock::time_point> _refusedSince;
    std::optional<Clock::time_point> _reopenedAt;
    Clock::time_point _holdUntil;   // no open before this
    unsigned _polls = 0;
};
