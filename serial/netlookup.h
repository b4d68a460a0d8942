#pragma once
// What both socket layers share of a name look-up: the endpoints of a list the system's
// resolver gave, and the look-up itself on a thread of its own, which may outlive its
// asker, so that a resolver that hangs keeps no caller past its deadline or a cancel.
// Included by netsocket_posix.cpp and netsocket_win.cpp only.

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serial/netsocket.h"

namespace netsock {

template <typename AddrInfo>
std::vector<Endpoint> endpointsOf(const AddrInfo *list)
{
    std::vector<Endpoint> out;
    for (const AddrInfo *a = list; a; a = a->ai_next) {
        Endpoint e;
        e.family = a->ai_family;
        e.type = a->ai_socktype;
        e.protocol = a->ai_protocol;
        const auto *bytes = reinterpret_cast<const unsigned char *>(a->ai_addr);
        e.address.assign(bytes, bytes + a->ai_addrlen);
        out.push_back(std::move(e));
    }
    return out;
}

// Runs `lookUp` beside the caller and waits for it until `deadline` or `cancel`, looking
// at the cancel every 20 ms (it is another thread's wake-up, which a condition variable
// cannot wait for). `lookUp` fills the endpoints and returns empty or why not.
inline std::vector<Endpoint> lookUpBeside(std::function<std::string(std::vector<Endpoint> &)> lookUp,
                                          std::chrono::steady_clock::time_point deadline,
                                          Wake &cancel, const std::string &timedOut,
                                          std::string &error)
{
    // Whoever of the two ends last frees it.
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::string error;
        std::vector<Endpoint> endpoints;
    };
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, lookUp = std::move(lookUp)] {
        std::vector<Endpoint> found;
        std::string why = lookUp(found);
        std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->error = std::move(why);
        lookup->endpoints = std::move(found);
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(lookup->mutex);
    while (!lookup->finished) {
        if (cancel.isSet()) {
            error = "cancelled";
            return {};
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            error = timedOut;
            return {};
        }
        lookup->done.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                        std::chrono::milliseconds(20), deadline - now));
    }
    error = lookup->error;
    return lookup->endpoints;
}

} // namespace netsock
