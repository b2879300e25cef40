#pragma once
// FB::ActiveX::DispatchJSObject: a handle to a page object of one ActiveX
// control (a function, an array or any other object behind IDispatch). It
// keeps the object referenced until the handle goes or the control's host
// shuts down; after that the handle answers nothing.

#include <windows.h>
#include <oaidl.h>

#include <boost/weak_ptr.hpp>

#include "ActiveXBrowserHost.h"
#include "JSObject.h"

namespace FB {
namespace ActiveX {

class DispatchJSObject : public JSObject {
public:
    static JSObjectPtr create(const ActiveXBrowserHostPtr& host, IDispatch* object);
    ~DispatchJSObject() override;

    variant InvokeDefault(const VariantList& args) override;
    void InvokeAsync(const VariantList& args) override;
    void InvokeMethodAsync(const std::string& method, const VariantList& args) override;
    variant Invoke(const std::string& method, const VariantList& args) override;
    variant GetProperty(const std::string& name) override;
    variant GetProperty(int index) override;
    std::vector<std::string> getMemberNames() override;
    bool isSameObject(const JSObject& other) const override;

    // Null once detached.
    IDispatch* getDispatch() const { return object; }
    // By the host at its shut-down: the object is released and the handle
    // goes quiet.
    IDispatch* detach();

private:
    DispatchJSObject(const ActiveXBrowserHostPtr& host, IDispatch* object);
    ActiveXBrowserHostPtr liveHost() const;
    // One call of the object: DISPID_VALUE for the object itself.
    variant call(const ActiveXBrowserHostPtr& host, DISPID member, WORD flags, const VariantList& args,
                 const std::string& what);
    // The member's id; false when the object has no such member.
    bool memberId(const std::string& name, DISPID& id) const;
    template <class Call>
    void later(const ActiveXBrowserHostPtr& host, Call call);

    boost::weak_ptr<ActiveXBrowserHost> host;
    boost::weak_ptr<DispatchJSObject> self;
    IDispatch* object;  // null once detached
    IUnknown* identity;  // the object's IUnknown, for comparisons (not held)
};

}  // namespace ActiveX
}  // namespace FB
