/*
 * Two maps share one rising id: add() fills the first, ended() the second. deliver() works from
 * the lowest id and stops at a write with no result, so if 2 ends before 1, its result waits.
 */
#include "serial/followups.h"

quint64 FollowUps::add(int tag, Begin begin, Done done)
{
    const quint64 id = _nextId++;
    _undelivered.emplace(id, FollowUp{tag, std::move(begin), std::move(done)});
    return id;
}

void FollowUps::ended(quint64 id, WriteResult result) { _ended.emplace(id, std::move(result)); }

void FollowUps::deliver()
{
    // The maps are looked up afresh after each call, since a follow-up may queue another
    // write (or, from a `done`, clear everything).
    while (!_undelivered.empty()) {
        const auto first = _undelivered.begin();
        if (first->second.begin) {
            const Begin begin = std::move(first->second.begin);
            // A moved-from function may still test as set; without the reset, `begin` could run
            // twice.
            first->second.begin = nullptr;
            begin();
            continue;
        }
        const auto it = _ended.find(first->first);
        if (it == _ended.end())
            break;
        const WriteResult result = std::move(it->second);
        const Done done = std::move(first->second.done);
        // Both entries go before `done` runs, so it may call clear() or deliver() itself.
        _undelivered.erase(first);
        _ended.erase(it);
        if (done)
            done(result);
    }
}

void FollowUps::clear()
{
    _undelivered.clear();
    _ended.clear();
}

bool FollowUps::pending(int tag) const
{
    for (const auto &entry : _undelivered)
        if (entry.second.tag == tag)
            return true;
    return false;
}
