#pragma once
// FB::JSAPIImpl: the validity flag and the event listeners of a scriptable
// object.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "JSAPI.h"

namespace FB {

class JSAPIImpl : public JSAPI {
public:
    JSAPIImpl() = default;

    void invalidate() override;
    bool isValid() const override;

    void registerEventMethod(const std::string& event, const JSObjectPtr& listener) override;
    void unregisterEventMethod(const std::string& event, const JSObjectPtr& listener) override;
    void registerEventInterface(const JSObjectPtr& sink) override;
    void unregisterEventInterface(const JSObjectPtr& sink) override;
    // Safe from any thread: each listener is called through InvokeAsync, so a
    // call from the main thread reaches the page at once and a call from
    // another thread is carried over to the main thread. A listener's error
    // does not stop the others.
    void FireEvent(const std::string& event, const VariantList& args) override;

protected:
    std::vector<JSObjectPtr> listenersOf(const std::string& event) const;

private:
    mutable std::mutex listenersMutex;
    std::vector<std::pair<std::string, JSObjectPtr>> listeners;  // in registration order
    std::vector<JSObjectPtr> eventInterfaces;                     // in registration order
    bool valid = true;
};

}  // namespace FB
