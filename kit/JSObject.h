#pragma once
// FB::JSObject: a handle to an object of the page (a function, an array or
// any other object). The browser keeps the object alive while a handle to it
// is held. Every operation runs on the browser's main thread, except
// InvokeAsync, which may be called from any thread.

#include <string>
#include <vector>

#include "variant.h"

namespace FB {

class JSObject {
public:
    virtual ~JSObject() = default;

    // Calls the object as a function; page errors are FB::script_error.
    virtual variant InvokeDefault(const VariantList& args) = 0;
    // Calls the object as a function later on the main thread; the result is
    // dropped. Called on the main thread, it calls at once.
    virtual void InvokeAsync(const VariantList& args) = 0;
    // Calls the object's method later on the main thread, the result
    // dropped. This default calls at once and drops a script error: a handle
    // that can carry a call over to the main thread overrides it.
    virtual void InvokeMethodAsync(const std::string& method, const VariantList& args);
    virtual variant Invoke(const std::string& method, const VariantList& args) = 0;
    virtual variant GetProperty(const std::string& name) = 0;
    virtual variant GetProperty(int index) = 0;
    virtual std::vector<std::string> getMemberNames() = 0;
    // True for the same page object, even through different handles.
    virtual bool isSameObject(const JSObject& other) const = 0;

    // An array: its numeric "length" and the elements 0 .. length-1.
    virtual bool isArray();
    virtual VariantList toList();
    // Every enumerable property, by name.
    virtual VariantMap toMap();
};

}  // namespace FB
