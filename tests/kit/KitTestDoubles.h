/*
 * Stands in for the browser so that tests decide when main-thread work happens. TestBrowserHost
 * stores each posted trampoline and token until pump runs them on the caller's thread.
 * RecordingFunction notes its calls and their thread; given a host, it sends asynchronous calls
 * made off the main thread through that host's queue, so they show up only after a pump.
 */
#pragma once
// Test doubles of the browser side of the kit: a browser host whose
// main-thread queue the test pumps by hand, and a page function that records
// its calls.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "BrowserHost.h"
#include "JSObject.h"

class TestBrowserHost : public FB::BrowserHost {
public:
    // Runs the calls queued so far, on the calling thread; returns how many.
    int pump() {
        std::deque<std::pair<void (*)(void*), void*>> now;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Emptied under the lock but run after it is released: a call that schedules another
            // comes back to postToMainThread, which locks the same mutex. The new call waits for
            // the next pump.
            now.swap(queue);
        }
        for (auto& call : now) call.first(call.second);
        return static_cast<int>(now.size());
    }
    size_t queued() const {
        std::lock_guard<std::mutex> lock(mutex);
        return queue.size();
    }

    bool refuse = false;  // the browser does not take calls
    int freed = 0;        // freeRetainedObjects calls

    void freeRetainedObjects() override { ++freed; }

protected:
    // Returning false tells the base class that the token was not taken and no trampoline will run
    // for it.
    bool postToMainThread(void (*trampoline)(void*), void* token) const override {
        if (refuse) return false;
        std::lock_guard<std::mutex> lock(mutex);
        queue.emplace_back(trampoline, token);
        return true;
    }

private:
    // Mutable because postToMainThread is const and still has to lock and add to the queue.
    mutable std::mutex mutex;
    mutable std::deque<std::pair<void (*)(void*), void*>> queue;
};

// A page function (or, with members set, a page object or array).
class RecordingFunction : public FB::JSObject {
public:
    explicit RecordingFunction(boost::shared_ptr<TestBrowserHost> host = {}) : host(std::move(host)) {}

    // The call is recorded before the throw, so a failing listener still shows what it received.
    // Without a host, each call counts as being on the main thread.
    FB::variant InvokeDefault(const FB::VariantList& args) override {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(args);
        onMainThread.push_back(!host || host->isMainThread());
        if (throws) throw FB::script_error("listener failed");
        return FB::variant();
    }
    void InvokeAsync(const FB::VariantList& args) override {
        if (!host || host->isMainThread()) {
            InvokeDefault(args);
            return;
        }
        // The queued call holds a strong reference and a copy of the arguments, so both last until
        // the pump. This needs shared_from_self, which make sets; with a host, create the object
        // through make.
        auto self = boost::static_pointer_cast<RecordingFunction>(shared_from_self.lock());
        host->ScheduleOnMainThread([self, args] { self->InvokeDefault(args); });
    }
    FB::variant Invoke(const std::string&, const FB::VariantList&) override { return FB::variant(); }
    // An unknown name gives an empty variant instead of throwing. Array elements are members named
    // by their index, so index 0 reads "0".
    FB::variant GetProperty(const std::string& name) override {
        auto found = members.find(name);
        return found == members.end() ? FB::variant() : found->second;
    }
    FB::variant GetProperty(int index) override { return GetProperty(std::to_string(index)); }
    std::vector<std::string> getMemberNames() override {
        std::vector<std::string> names;
        for (const auto& entry : members) names.push_back(entry.first);
        return names;
    }
    bool isSameObject(const FB::JSObject& other) const override { return &other == this; }

    std::vector<FB::VariantList> recorded() const {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

    static boost::shared_ptr<RecordingFunction> make(boost::shared_ptr<TestBrowserHost> host = {}) {
        auto made = boost::make_shared<RecordingFunction>(std::move(host));
        made->shared_from_self = made;
        return made;
    }

    FB::VariantMap members;
    bool throws = false;
    std::vector<bool> onMainThread;

private:
    boost::shared_ptr<TestBrowserHost> host;
    // Weak, since a strong pointer to itself would keep the object alive forever.
    boost::weak_ptr<FB::JSObject> shared_from_self;
    mutable std::mutex mutex;
    std::vector<FB::VariantList> calls;
};
