#include "BrowserHost.h"

#include <cstdint>
#include <map>
#include <exception>
#include <mutex>

#include "logging.h"

namespace FB {

namespace {

// Pending calls by token. The browser gets only the token, so a call that
// runs after its host is gone (or never runs) touches no freed memory.
struct PendingCall {
    const BrowserHost* host;
    boost::function<void()> call;
};

std::mutex& pendingMutex() {
    static std::mutex mutex;
    return mutex;
}
std::map<uintptr_t, PendingCall>& pendingCalls() {
    static std::map<uintptr_t, PendingCall> calls;
    return calls;
}
uintptr_t nextToken = 1;

void dropCallsOf(const BrowserHost* host) {
    std::map<uintptr_t, PendingCall> dropped;  // destroyed outside the lock
    std::lock_guard<std::mutex> lock(pendingMutex());
    auto& calls = pendingCalls();
    for (auto it = calls.begin(); it != calls.end();) {
        if (it->second.host == host) {
            dropped.insert(*it);
            it = calls.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

BrowserHost::BrowserHost() : mainThread(std::this_thread::get_id()) {}

BrowserHost::~BrowserHost() { dropCallsOf(this); }

void BrowserHost::runPendingCall(void* token) {
    boost::function<void()> call;
    {
        std::lock_guard<std::mutex> lock(pendingMutex());
        auto found = pendingCalls().find(reinterpret_cast<uintptr_t>(token));
        if (found == pendingCalls().end()) return;
        call.swap(found->second.call);
        pendingCalls().erase(found);
    }
    // The browser calls this from C: nothing may be thrown back into it.
    try {
        call();
    } catch (const std::exception& e) {
        FBLOG_ERROR("FB::BrowserHost", "async call failed: " << e.what());
    } catch (...) {
        FBLOG_ERROR("FB::BrowserHost", "async call failed");
    }
}

bool BrowserHost::ScheduleOnMainThread(const boost::function<void()>& call) const {
    if (!call) return false;
    uintptr_t token;
    {
        // Checked under the lock that shutdown takes, so no call slips in
        // after shutdown has dropped the pending ones.
        std::lock_guard<std::mutex> lock(pendingMutex());
        if (isShutDown()) return false;
        token = nextToken++;
        pendingCalls()[token] = PendingCall{this, call};
    }
    if (postToMainThread(&BrowserHost::runPendingCall, reinterpret_cast<void*>(token))) return true;
    boost::function<void()> dropped;
    std::lock_guard<std::mutex> lock(pendingMutex());
    auto found = pendingCalls().find(token);
    if (found != pendingCalls().end()) {
        dropped.swap(found->second.call);
        pendingCalls().erase(found);
    }
    return false;
}

bool BrowserHost::ScheduleAsyncCall(void (*func)(void*), void* userData) const {
    if (!func) return false;
    return ScheduleOnMainThread([func, userData] { func(userData); });
}

void BrowserHost::shutdown() {
    {
        std::lock_guard<std::mutex> lock(pendingMutex());
        if (shutDown.exchange(true)) return;
    }
    dropCallsOf(this);
    onShutdown();
    freeRetainedObjects();
}

}  // namespace FB
