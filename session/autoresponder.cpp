#include "session/autoresponder.h"

#include <QTimer>

#include "formats/errors.h"
#include "session/portsession.h"

namespace {

constexpr qint64 STORM_WINDOW_MS = 1000;
constexpr int ECHO_WAIT_MS = 250;

} // namespace

AutoResponder::AutoResponder(PortSession *session, QObject *parent)
    : QObject(parent), _session(session)
{
    _clock.start();
    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    // A delay is a promise to the device: to the millisecond, not to the nearest 5 %.
    _timer->setTimerType(Qt::PreciseTimer);
    connect(_timer, &QTimer::timeout, this, &AutoResponder::sendDue);
    // A chunk is handed over within the reader's gathering (50 ms) of its first byte: an
    // echo line that waits longer than this waits for no chunk any more.
    _echoTimer = new QTimer(this);
    _echoTimer->setSingleShot(true);
    connect(_echoTimer, &QTimer::timeout, this, &AutoResponder::showLateEchoes);
    connect(_session, &PortSession::arrived, this, &AutoResponder::onBytes);
    // A chunk is shown by the handlers of these signals: the count goes up as it is, and
    // the echo lines waiting for it come once all of them have run.
    const auto counted = [this] { ++_chunksShown; };
    connect(_session, &PortSession::receivedLines, this, counted);
    connect(_session, &PortSession::receivedTerminal, this, counted);
    connect(_session, &PortSession::receivedLines, this, &AutoResponder::showEchoes,
            Qt::QueuedConnection);
    connect(_session, &PortSession::receivedTerminal, this, &AutoResponder::showEchoes,
            Qt::QueuedConnection);
    connect(_session, &PortSession::portOpened, this, &AutoResponder::onOpened);
    connect(_session, &PortSession::portClosed, this, &AutoResponder::onClosed);
}

AutoResponder::Slot AutoResponder::makeSlot(const AutoRule &rule)
{
    Slot slot;
    slot.rule = rule;
    slot.problem = ruleProblem(rule);
    slot.id = _nextId++;
    return slot;
}

void AutoResponder::setRules(const QList<AutoRule> &rules)
{
    _slots.clear();
    for (const AutoRule &rule : rules)
        _slots.push_back(makeSlot(rule));
    rebuild();
}

void AutoResponder::setRule(int index, const AutoRule &rule)
{
    if (index < 0 || index >= int(_slots.size()))
        return;
    Slot &slot = _slots[size_t(index)];
    slot.rule = rule;
    slot.problem = ruleProblem(rule);
    rebuild();
    emit ruleChanged(index);
}

void AutoResponder::insertRule(int index, const AutoRule &rule)
{
    index = qBound(0, index, int(_slots.size()));
    _slots.insert(_slots.begin() + index, makeSlot(rule));
    rebuild();
}

void AutoResponder::removeRule(int index)
{
    if (index < 0 || index >= int(_slots.size()))
        return;
    // A response still waiting for its delay goes with its rule.
    _slots.erase(_slots.begin() + index);
    rebuild();
}

void AutoResponder::moveRule(int from, int to)
{
    if (from < 0 || from >= int(_slots.size()) || to < 0 || to >= int(_slots.size()) || from == to)
        return;
    Slot slot = std::move(_slots[size_t(from)]);
    _slots.erase(_slots.begin() + from);
    _slots.insert(_slots.begin() + to, std::move(slot));
    rebuild();
}

int AutoResponder::firedCount(int index) const
{
    return index >= 0 && index < int(_slots.size()) ? _slots[size_t(index)].fired : 0;
}

QString AutoResponder::problem(int index) const
{
    return index >= 0 && index < int(_slots.size()) ? _slots[size_t(index)].problem : QString();
}

int AutoResponder::indexOf(quint64 id) const
{
    for (size_t i = 0; i < _slots.size(); ++i)
        if (_slots[i].id == id)
            return int(i);
    return -1;
}

void AutoResponder::rebuild()
{
    _rules.clear();
    _matcher.clear();
    _patternRule.clear();
    for (size_t i = 0; i < _slots.size(); ++i) {
        const Slot &slot = _slots[i];
        _rules << slot.rule;
        if (!slot.rule.enabled || !slot.problem.isEmpty())
            continue;
        if (slot.rule.matchForm == MatchForm::Expression)
            _matcher.addExpression(matchExpression(slot.rule));
        else
            _matcher.addBytes(matchBytes(slot.rule));
        _patternRule.push_back(int(i));
    }
    const bool want = !_patternRule.empty();
    if (want != _wanting) {
        _wanting = want;
        _session->wantArrivals(this, want);
    }
}

void AutoResponder::onBytes(const QByteArray &bytes)
{
    if (_patternRule.empty())
        return;
    bool turnedOff = false;
    for (const StreamMatcher::Hit &hit : _matcher.feed(bytes)) {
        const int index = _patternRule[size_t(hit.pattern)];
        Slot &slot = _slots[size_t(index)];
        if (!slot.rule.enabled || (slot.rule.times > 0 && slot.fired >= slot.rule.times))
            continue;
        const qint64 now = _clock.elapsed();
        slot.recent.push_back(now);
        while (slot.recent.front() <= now - STORM_WINDOW_MS)
            slot.recent.pop_front();
        if (int(slot.recent.size()) > STORM_FIRINGS) {
            slot.rule.enabled = false;
            slot.recent.clear();
            _rules[index].enabled = false;
            turnedOff = true;
            emit ruleChanged(index);
            emit stormStopped(index);
            continue;
        }
        fire(index);
    }
    if (turnedOff)
        rebuild();
}

void AutoResponder::fire(int index)
{
    Slot &slot = _slots[size_t(index)];
    ++slot.fired;
    const AutoRule rule = slot.rule;
    const quint64 id = slot.id;
    QByteArray bytes;
    QString echo;
    try {
        if (rule.responseForm == ResponseForm::QuickSendRow) {
            if (!_resolveRow)
                throw ValueError(QStringLiteral("There is no quick-send table"));
            const RowResponse row = _resolveRow(responseRow(rule));
            bytes = row.bytes;
            echo = row.echo;
        } else {
            bytes = responseBytes(rule);
            echo = responseEcho(bytes, rule.responseForm == ResponseForm::Hex);
        }
    } catch (const std::exception &e) {
        emit ruleChanged(index);
        emit failed(index, failureText(e));
        return;
    }
    emit ruleChanged(index);
    // The match is in the chunk being gathered, the one after those shown.
    const Pending response{id, bytes, echo, _chunksShown + 1};
    if (rule.delayMs == 0) {
        send(response);
        return;
    }
    _pending.emplace(_clock.elapsed() + rule.delayMs, response);
    scheduleNext();
}

void AutoResponder::send(const Pending &response)
{
    const quint64 id = response.id;
    if (indexOf(id) < 0 || !_session->isOpen())
        return;
    WriteRequest request;
    request.done = [this, id](const WriteResult &result) {
        const int at = indexOf(id);
        if (!result.error.isEmpty() && at >= 0)
            emit failed(at, result.error);
    };
    if (!_session->write(response.bytes.toStdString(), request))
        return;
    _echoes.push_back({id, response.echo, response.chunk, _clock.elapsed()});
    showEchoes();
    if (!_echoes.empty() && !_echoTimer->isActive())
        _echoTimer->start(ECHO_WAIT_MS);
}

void AutoResponder::showEchoes()
{
    while (!_echoes.empty() && _echoes.front().chunk <= _chunksShown) {
        const Echo echo = _echoes.front();
        _echoes.erase(_echoes.begin());
        const int index = indexOf(echo.id);
        if (index >= 0)
            emit responded(index, echo.text);
    }
}

void AutoResponder::showLateEchoes()
{
    const qint64 late = _clock.elapsed() - ECHO_WAIT_MS;
    for (Echo &echo : _echoes)
        if (echo.sentAt <= late)
            echo.chunk = 0;
    showEchoes();
    if (!_echoes.empty())
        _echoTimer->start(int(qMax<qint64>(1, _echoes.front().sentAt - late)));
}

void AutoResponder::sendDue()
{
    while (!_pending.empty() && _pending.begin()->first <= _clock.elapsed()) {
        const Pending due = _pending.begin()->second;
        _pending.erase(_pending.begin());
        send(due);
    }
    scheduleNext();
}

void AutoResponder::scheduleNext()
{
    if (_pending.empty()) {
        _timer->stop();
        return;
    }
    _timer->start(int(qMax<qint64>(0, _pending.begin()->first - _clock.elapsed())));
}

void AutoResponder::onOpened()
{
    _matcher.reset();
    for (size_t i = 0; i < _slots.size(); ++i) {
        Slot &slot = _slots[i];
        slot.recent.clear();
        if (slot.fired != 0) {
            slot.fired = 0;
            emit ruleChanged(int(i));
        }
    }
}

void AutoResponder::onClosed()
{
    // Answers to a device that is gone would go to the next one. What went out is shown,
    // whether or not the rest of its chunk came.
    _pending.clear();
    _timer->stop();
    for (Echo &echo : _echoes)
        echo.chunk = 0;
    showEchoes();
}
