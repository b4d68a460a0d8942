#pragma once
// What the owner of queued writes hears of them, in the order it queued them: each
// write's `begin` once every earlier write has been delivered, and its `done` once it has
// ended and every earlier one has been delivered. It holds no thread and no port; the
// writer feeds it, on the owner's thread, with the writes it ends.

#include <functional>
#include <map>

#include <QString>

// What became of one write.
struct WriteResult {
    qint64 written = 0;   // bytes the port took
    qint64 size = 0;      // bytes asked for
    bool cancelled = false;
    QString error;        // the failure's text; empty when the write did not fail
    // When the port took the last byte it took, on the steady clock of steadyNowNs()
    // (formats/timestamp); 0 when it took none.
    qint64 endedAt = 0;
};

class FollowUps {
public:
    using Begin = std::function<void()>;
    using Done = std::function<void(const WriteResult &)>;

    // Notes a write queued behind every earlier one and returns its id. Nothing runs yet:
    // the caller hands the write on first, then calls deliver().
    quint64 add(int tag, Begin begin, Done done);
    // Notes the result of the write `id`; it is delivered by the next deliver().
    void ended(quint64 id, WriteResult result);
    // Runs, in queue order, the `begin` of the first write not yet delivered and the
    // `done` of each ended write that has no undelivered write before it. A follow-up may
    // queue another write: it takes its turn behind the others.
    void deliver();
    // Drops every follow-up without running it.
    void clear();

    // Writes of this tag whose `done` has not run yet.
    bool pending(int tag) const;
    bool pending() const { return !_undelivered.empty(); }

private:
    struct FollowUp {
        int tag;
        Begin begin;   // empty once it has run
        Done done;
    };
    quint64 _nextId = 1;
    std::map<quint64, FollowUp> _undelivered;   // by id: queued, `done` not run yet
    std::map<quint64, WriteResult> _ended;      // ended, behind an undelivered write
};
