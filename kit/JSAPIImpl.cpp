#include "JSAPIImpl.h"

#include <algorithm>

#include "logging.h"

namespace FB {

namespace {

// Event names match without regard to case: pages write "newframe",
// "newFrame" and "NewFrame" alike.
bool sameEvent(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

void JSAPIImpl::invalidate() {
    std::vector<std::pair<std::string, JSObjectPtr>> dropped;
    std::vector<JSObjectPtr> droppedInterfaces;
    {
        std::lock_guard<std::mutex> lock(listenersMutex);
        valid = false;
        dropped.swap(listeners);
        droppedInterfaces.swap(eventInterfaces);
    }
    // The handles go outside the lock: releasing a page object may call back.
}

bool JSAPIImpl::isValid() const {
    std::lock_guard<std::mutex> lock(listenersMutex);
    return valid;
}

void JSAPIImpl::registerEventMethod(const std::string& event, const JSObjectPtr& listener) {
    if (!listener) throw invalid_arguments();
    std::lock_guard<std::mutex> lock(listenersMutex);
    if (!valid) return;
    for (const auto& entry : listeners)
        if (sameEvent(entry.first, event) && entry.second->isSameObject(*listener)) return;  // added once only
    listeners.emplace_back(event, listener);
}

void JSAPIImpl::unregisterEventMethod(const std::string& event, const JSObjectPtr& listener) {
    if (!listener) throw invalid_arguments();
    JSObjectPtr removed;
    std::lock_guard<std::mutex> lock(listenersMutex);
    auto found = std::find_if(listeners.begin(), listeners.end(), [&](const auto& entry) {
        return sameEvent(entry.first, event) && entry.second->isSameObject(*listener);
    });
    if (found == listeners.end()) return;
    removed = found->second;
    listeners.erase(found);
}

void JSAPIImpl::registerEventInterface(const JSObjectPtr& sink) {
    if (!sink) throw invalid_arguments();
    std::lock_guard<std::mutex> lock(listenersMutex);
    if (!valid) return;
    for (const JSObjectPtr& entry : eventInterfaces)
        if (entry->isSameObject(*sink)) return;
    eventInterfaces.push_back(sink);
}

void JSAPIImpl::unregisterEventInterface(const JSObjectPtr& sink) {
    if (!sink) throw invalid_arguments();
    JSObjectPtr removed;
    std::lock_guard<std::mutex> lock(listenersMutex);
    auto found = std::find_if(eventInterfaces.begin(), eventInterfaces.end(),
                              [&](const JSObjectPtr& entry) { return entry->isSameObject(*sink); });
    if (found == eventInterfaces.end()) return;
    removed = *found;
    eventInterfaces.erase(found);
}

std::vector<JSObjectPtr> JSAPIImpl::listenersOf(const std::string& event) const {
    std::vector<JSObjectPtr> out;
    std::lock_guard<std::mutex> lock(listenersMutex);
    for (const auto& entry : listeners)
        if (sameEvent(entry.first, event)) out.push_back(entry.second);
    return out;
}

void JSAPIImpl::FireEvent(const std::string& event, const VariantList& args) {
    for (const JSObjectPtr& listener : listenersOf(event)) {
        try {
            listener->InvokeAsync(args);
        } catch (const std::exception& e) {
            FBLOG_WARN("FB::JSAPIImpl::FireEvent", "listener of " << event << " failed: " << e.what());
        }
    }
    std::vector<JSObjectPtr> sinks;
    {
        std::lock_guard<std::mutex> lock(listenersMutex);
        sinks = eventInterfaces;
    }
    for (const JSObjectPtr& sink : sinks) {
        try {
            sink->InvokeMethodAsync(event, args);
        } catch (const std::exception& e) {
            FBLOG_WARN("FB::JSAPIImpl::FireEvent", "event interface failed on " << event << ": " << e.what());
        }
    }
}

}  // namespace FB
