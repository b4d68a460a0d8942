#include "session/portreopener.h"

#include <algorithm>

#include <QSocketNotifier>
#include <QTimer>

#include "formats/netaddress.h"
#include "serial/nodewatch.h"
#include "serial/portlist.h"

namespace {

using std::chrono::milliseconds;

// After a change where the node lives, how long and how often to look again: udev sets a
// new node's group and mode, and the port list learns its serial number, a moment later.
constexpr milliseconds SETTLE{2000};
constexpr int LOOK_AGAIN_MS = 50;
// Without notices from the system: how often to look.
constexpr int POLL_MS = 100;
// While polling for an adapter known by its serial number, the port list (a slow call on
// Windows) is asked every tenth look, unless the old name is back.
constexpr unsigned LIST_EVERY_NTH_POLL = 10;
// A port lost again this soon after it was reopened, whose node has not gone away, fails
// by itself: the next open waits this long, so that failing and reopening do not take
// turns as fast as they can.
constexpr milliseconds LOST_AGAIN_HOLD{1000};

} // namespace

PortReopener::PortReopener(Opener opener, QObject *parent)
    : QObject(parent), _opener(std::move(opener)), _lister(listPorts)
{
    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &PortReopener::look);
}

PortReopener::~PortReopener() = default;

void PortReopener::setLister(Lister lister) { _lister = std::move(lister); }

QString PortReopener::port() const { return QString::fromStdString(_settings.port); }

bool PortReopener::network() const { return isNetworkAddress(_settings.port); }

void PortReopener::remember(const PortSettings &settings)
{
    _settings = settings;
    _remembered = true;
    if (network()) {
        _resolved = settings.port;
        _identity.reset();
        return;
    }
    _resolved = resolvedDevicePath(settings.port);
    _identity.reset();
    for (const PortRecord &record : _lister()) {
        if (record.device == settings.port || resolvedDevicePath(record.device) == _resolved) {
            _identity = usbIdentityOf(record.hwid);
            break;
        }
    }
}

void PortReopener::start()
{
    if (!_remembered)
        return;
    stop();
    _waiting = true;
    if (network()) {
        _reopenedAt.reset();
        _timer->start(0);
        return;
    }
    // The link's folder (a by-id link is made again) and the node's own (the node comes
    // back, or the adapter under a new name beside it).
    _watch = std::make_unique<NodeWatch>(std::vector<std::string>{_settings.port, _resolved});
    if (_watch->handle() >= 0) {
        _notifier = new QSocketNotifier(_watch->handle(), QSocketNotifier::Read, this);
        connect(_notifier, &QSocketNotifier::activated, this, &PortReopener::onNotice);
    }
    const Clock::time_point now = Clock::now();
    _holdUntil = _reopenedAt && now - *_reopenedAt < LOST_AGAIN_HOLD ? now + LOST_AGAIN_HOLD : now;
    _settleUntil = _holdUntil + SETTLE;
    _refusedSince.reset();
    _polls = 0;
    _timer->start(0);
}

void PortReopener::stop()
{
    _waiting = false;
    _connectPending = false;
    _timer->stop();
    if (_notifier) {
        // stop() may run inside the notifier's own signal.
        _notifier->setEnabled(false);
        _notifier->deleteLater();
        _notifier = nullptr;
    }
    _watch.reset();
}

void PortReopener::onNotice()
{
    _watch->drain();
    _settleUntil = Clock::now() + SETTLE;
    look();
}

void PortReopener::look()
{
    if (!_waiting)
        return;
    if (network()) {
        if (!_connectPending && _connector) {
            _connectPending = true;
            _connector(_settings);
        }
        return;
    }
    const std::optional<std::string> path = candidate();
    if (!path) {
        // Gone for real: it is opened as soon as it is back, and a later refusal has a
        // grace of its own.
        _holdUntil = {};
        _refusedSince.reset();
        lookAgainSoon();
        return;
    }
    if (const Clock::time_point now = Clock::now(); now < _holdUntil) {
        const auto left = std::chrono::ceil<milliseconds>(_holdUntil - now).count();
        _timer->start(int(std::min<long long>(left, LOOK_AGAIN_MS)));
        return;
    }
    PortSettings settings = _settings;
    settings.port = *path;
    try {
        _opener(settings);
    } catch (const std::exception &e) {
        const Clock::time_point now = Clock::now();
        if (!_refusedSince)
            _refusedSince = now;
        if (now - *_refusedSince >= REFUSAL_GRACE) {
            stop();
            emit failed(QString::fromLocal8Bit(e.what()));
            return;
        }
        lookAgainSoon();
        return;
    }
    stop();
    _reopenedAt = Clock::now();
    // The same adapter: the next loss waits for it under the name it has now.
    _settings = settings;
    _resolved = resolvedDevicePath(settings.port);
    emit reopened(QString::fromStdString(settings.port));
}

void PortReopener::connectEnded(const QString &error)
{
    if (!_waiting || !_connectPending)
        return;
    _connectPending = false;
    if (!error.isEmpty()) {
        // Not back yet: the server is down, or its machine, or the network between.
        _timer->start(int(RETRY.count()));
        return;
    }
    stop();
    emit reopened(QString::fromStdString(_settings.port));
}

std::optional<std::string> PortReopener::candidate()
{
    const std::string &path = _settings.port;
    if (_identity && !_identity->serial.empty()) {
        if (!_notifier && !deviceNodePresent(path) && _polls++ % LIST_EVERY_NTH_POLL != 0)
            return std::nullopt;
        std::vector<std::string> matches;
        for (const PortRecord &record : _lister()) {
            const std::optional<UsbIdentity> id = usbIdentityOf(record.hwid);
            if (id && *id == *_identity)
                matches.push_back(record.device);
        }
        if (matches.empty())
            return std::nullopt;
        // The path opened before, when it leads to this adapter again (a by-id link
        // does); else the adapter's new name.
        if (deviceNodePresent(path)) {
            const std::string now = resolvedDevicePath(path);
            for (const std::string &device : matches)
                if (device == path || resolvedDevicePath(device) == now)
                    return path;
        }
        return matches.front();
    }
    if (!deviceNodePresent(path))
        return std::nullopt;
    if (_identity) {
        // Without a serial number the adapter is known by its path; one of another make
        // there is not it, and one the list does not show yet is looked at again.
        const std::string now = resolvedDevicePath(path);
        for (const PortRecord &record : _lister()) {
            if (record.device != path && resolvedDevicePath(record.device) != now)
                continue;
            const std::optional<UsbIdentity> id = usbIdentityOf(record.hwid);
            if (id && id->vendor == _identity->vendor && id->product == _identity->product)
                return path;
            return std::nullopt;
        }
        return std::nullopt;
    }
    return path;
}

void PortReopener::lookAgainSoon()
{
    if (!_notifier)
        _timer->start(POLL_MS);
    else if (_refusedSince || Clock::now() < _settleUntil)
        _timer->start(LOOK_AGAIN_MS);
    // else the next notice brings the next look
}
