#pragma once
// FB::JSAPI: what the browser shell asks of a scriptable object. Every call
// comes on the browser's main thread; a script error is thrown as one of the
// exceptions of FBExceptions.h.

#include <string>
#include <vector>

#include <boost/noncopyable.hpp>

#include "APITypes.h"
#include "JSObject.h"

namespace FB {

class JSAPI : boost::noncopyable {
public:
    virtual ~JSAPI() = default;

    // An invalidated object answers every member with an error.
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;

    virtual std::vector<std::string> getMemberNames() const = 0;
    virtual bool HasMethod(const std::string& name) const = 0;
    virtual bool HasProperty(const std::string& name) const = 0;
    virtual variant GetProperty(const std::string& name) = 0;
    virtual void SetProperty(const std::string& name, const variant& value) = 0;
    virtual variant Invoke(const std::string& name, const VariantList& args) = 0;

    // Listeners of an event, by its name with the "on" prefix ("onload"),
    // matched without regard to case.
    virtual void registerEventMethod(const std::string& event, const JSObjectPtr& listener) = 0;
    virtual void unregisterEventMethod(const std::string& event, const JSObjectPtr& listener) = 0;
    // Event interfaces: objects that hear every event as a call of their
    // method of the event's name ("onNewFrame"), as a COM event sink does.
    virtual void registerEventInterface(const JSObjectPtr& sink) = 0;
    virtual void unregisterEventInterface(const JSObjectPtr& sink) = 0;
    // Calls every listener of the event with the arguments, in the order in
    // which they were added, then every event interface.
    virtual void FireEvent(const std::string& event, const VariantList& args) = 0;
};

}  // namespace FB
