/*
 * Keeps weak references to observers under a mutex and offers each event to them in order of
 * attachment, stopping at the first that returns true.
 */
#include "PluginEvents.h"

#include <algorithm>

namespace FB {

void PluginEventSource::AttachObserver(const PluginEventSinkPtr& sink) {
    std::lock_guard<std::mutex> lock(observersMutex);
    observers.push_back(sink);
}

void PluginEventSource::DetachObserver(const PluginEventSinkPtr& sink) {
    std::lock_guard<std::mutex> lock(observersMutex);
    observers.erase(std::remove_if(observers.begin(), observers.end(),
                                   [&](const boost::weak_ptr<PluginEventSink>& entry) {
                                       // Drops expired entries too, and every entry of a sink
                                       // attached twice.
                                       PluginEventSinkPtr held = entry.lock();
                                       return !held || held == sink;
                                   }),
                    observers.end());
}

bool PluginEventSource::SendEvent(PluginEvent* event) {
    // Iterating over a copy leaves the mutex free, so HandleEvent may attach or detach observers
    // without deadlock; such changes count from the next event.
    std::vector<boost::weak_ptr<PluginEventSink>> current;
    {
        std::lock_guard<std::mutex> lock(observersMutex);
        current = observers;
    }
    for (const auto& entry : current) {
        PluginEventSinkPtr sink = entry.lock();
        if (sink && sink->HandleEvent(event, this)) return true;
    }
    return false;
}

}  // namespace FB
