#pragma once
// The automatic responses of the open port: rules that watch the received bytes (never
// what was sent) and answer a match through the writer, after the rule's delay, as often
// as the rule allows each time the port opens. A rule that fires more than STORM_FIRINGS
// times in a second is turned off, so that a device that echoes its answers back cannot
// hold the port in a loop.
//
// A rule sees the bytes of each read as soon as it is made (PortSession::arrived), so
// that it answers without waiting for the chunk to be gathered; the echo line of an answer
// comes after the chunk that holds its match, so that the pane reads in order. The bytes
// are asked of the session only while an enabled rule can match, so that without rules
// the receive path is as it was.

#include <deque>
#include <functional>
#include <map>
#include <vector>

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include "formats/autoresponse.h"
#include "formats/streammatcher.h"

class PortSession;
class QTimer;

class AutoResponder : public QObject {
    Q_OBJECT
public:
    static constexpr int STORM_FIRINGS = 20;   // a second at most

    // What a quick-send row sends and how its echo line reads.
    struct RowResponse {
        QByteArray bytes;
        QString echo;
    };
    // Makes a quick-send row's response; throws (ValueError, FileError) for a row that
    // cannot be sent.
    using RowResolver = std::function<RowResponse(int row)>;

    explicit AutoResponder(PortSession *session, QObject *parent = nullptr);

    void setRowResolver(RowResolver resolver) { _resolveRow = std::move(resolver); }

    const QList<AutoRule> &rules() const { return _rules; }
    // Replaces every rule; their counts start again.
    void setRules(const QList<AutoRule> &rules);
    // One rule changed, added, removed or moved; the others keep their counts. Matching
    // starts afresh: a match half received when the rules change is not found.
    void setRule(int index, const AutoRule &rule);
    void insertRule(int index, const AutoRule &rule);
    void removeRule(int index);
    void moveRule(int from, int to);

    // How often the rule has fired since the port opened.
    int firedCount(int index) const;
    // Why the rule cannot work as written (ruleProblem), empty when it can.
    QString problem(int index) const;

    // The signals come while received bytes are being looked at: their receivers show
    // what happened and change no rule before they return.
signals:
    // The rule's count or its enabled state has changed.
    void ruleChanged(int index);
    // The rule's response has gone to the writer and the chunk of its match has been
    // shown; `echo` is its echo line's text.
    void responded(int index, const QString &echo);
    // The rule fired too often and has been turned off.
    void stormStopped(int index);
    // The rule's response could not be made or written.
    void failed(int index, const QString &message);

private:
    struct Slot {
        AutoRule rule;
        QString problem;
        quint64 id = 0;
        int fired = 0;
        std::deque<qint64> recent;   // times of the last firings, ms
    };
    struct Pending {
        quint64 id;
        QByteArray bytes;
        QString echo;
        qint64 chunk;   // the number of the chunk that holds the match
    };
    struct Echo {
        quint64 id;
        QString text;
        qint64 chunk;
        qint64 sentAt;   // ms
    };

    Slot makeSlot(const AutoRule &rule);
    void rebuild();
    void onBytes(const QByteArray &bytes);
    void fire(int index);
    void send(const Pending &response);
    void showEchoes();
    void showLateEchoes();
    void sendDue();
    void scheduleNext();
    int indexOf(quint64 id) const;
    void onOpened();
    void onClosed();

    PortSession *_session;
    RowResolver _resolveRow;
    QList<AutoRule> _rules;      // as the slots hold them, for rules()
    std::vector<Slot> _slots;
    quint64 _nextId = 1;
    StreamMatcher _matcher;
    std::vector<int> _patternRule;   // the slot of each of the matcher's patterns
    QElapsedTimer _clock;
    std::multimap<qint64, Pending> _pending;   // by the time they are due
    QTimer *_timer = nullptr;
    QTimer *_echoTimer = nullptr;   // shows a waiting echo line whose chunk did not come
    bool _wanting = false;
    qint64 _chunksShown = 0;      // received chunks the window has had
    std::vector<Echo> _echoes;    // echo lines waiting for the chunk of their match
};
