#pragma once
// FB::BrowserHost: one plug-in instance's view of its browser: calls onto the
// browser's main thread, and the instance's shut-down state.

#include <atomic>
#include <thread>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/noncopyable.hpp>

#include "APITypes.h"

namespace FB {

class BrowserHost : public boost::enable_shared_from_this<BrowserHost>, boost::noncopyable {
public:
    // The thread that makes the host is taken as the browser's main thread.
    BrowserHost();
    virtual ~BrowserHost();

    // Arranges func(userData) to run once, later, on the main thread. False
    // when the host refuses (it has shut down, or the browser would not take
    // the call); the record of a refused call is dropped at once. A call still
    // pending when the host shuts down never runs. Safe from any thread.
    bool ScheduleAsyncCall(void (*func)(void*), void* userData) const;
    // The same for a function object.
    bool ScheduleOnMainThread(const boost::function<void()>& call) const;

    bool isShutDown() const { return shutDown.load(); }
    // Main thread: refuses further calls, drops the pending ones and frees the
    // retained objects. The host object may live on while it is held.
    void shutdown();
    // Drops the references that the host keeps to scriptable objects handed
    // to the browser. Main thread.
    virtual void freeRetainedObjects() {}

    bool isMainThread() const { return std::this_thread::get_id() == mainThread; }

protected:
    // The browser's own service: call trampoline(token) once, later, on the
    // main thread; false when the browser does not take the call.
    virtual bool postToMainThread(void (*trampoline)(void*), void* token) const = 0;
    // The browser-specific part of shutdown, before the retained objects go.
    virtual void onShutdown() {}

private:
    static void runPendingCall(void* token);
    std::atomic<bool> shutDown{false};
    std::thread::id mainThread;
};

}  // namespace FB
