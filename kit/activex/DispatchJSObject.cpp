/*
 * Makes a COM object of the page usable as a JSObject. The synchronous methods first ask liveHost
 * whether the handle is still usable, look up the member's DISPID where they have a name, and go
 * through call, which converts arguments and result and turns a COM failure into a script_error.
 * The asynchronous ones run at once on the main thread and are otherwise scheduled there. The host
 * is told of each handle at creation and at destruction, and detach takes the COM object away from
 * the handle.
 */
#include "DispatchJSObject.h"

#include <dispex.h>

#include <vector>

#include "ComText.h"

namespace FB {
namespace ActiveX {

namespace {

// Arguments in COM form, last first as DISPPARAMS wants them; cleared when
// the call is done.
struct ComArguments {
    ComArguments(ActiveXBrowserHost& host, const VariantList& args) : values(args.size()) {
        // With three arguments, args[0] lands in values[2] and args[2] in values[0]. One that
        // cannot be converted becomes an empty VARIANT, so the others keep their places and the
        // destructor can clear them all.
        for (size_t i = 0; i < args.size(); ++i)
            if (!host.getComVariant(args[i], &values[args.size() - 1 - i])) VariantInit(&values[args.size() - 1 - i]);
    }
    ~ComArguments() {
        for (VARIANT& value : values) VariantClear(&value);
    }
    // The result points into values, so it must not be used after this object is gone.
    DISPPARAMS params() {
        DISPPARAMS out{};
        out.rgvarg = values.empty() ? nullptr : values.data();
        out.cArgs = static_cast<UINT>(values.size());
        return out;
    }
    std::vector<VARIANT> values;
};

}  // namespace

JSObjectPtr DispatchJSObject::create(const ActiveXBrowserHostPtr& host, IDispatch* object) {
    if (!host || !object || host->isShutDown()) return JSObjectPtr();
    boost::shared_ptr<DispatchJSObject> handle(new DispatchJSObject(host, object));
    // This cannot be done in the constructor, because no shared pointer owns the handle yet;
    // later() makes its weak pointer from self.
    handle->self = handle;
    host->addPageObject(handle.get());
    return handle;
}

DispatchJSObject::DispatchJSObject(const ActiveXBrowserHostPtr& host, IDispatch* object)
    : host(host), object(object), identity(nullptr) {
    object->AddRef();
    IUnknown* unknown = nullptr;
    // COM returns the same IUnknown pointer for the same object every time, whichever interface is
    // asked, so this pointer serves isSameObject as an identity. It is only compared, never
    // called.
    if (SUCCEEDED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)))) {
        identity = unknown;
        unknown->Release();  // the object itself keeps it alive
    }
}

DispatchJSObject::~DispatchJSObject() {
    if (auto owner = host.lock()) owner->releasePageObject(this);
}

// Hands the reference taken in the constructor to the caller. From then on liveHost returns null,
// so calls on the handle do nothing.
IDispatch* DispatchJSObject::detach() {
    IDispatch* released = object;
    object = nullptr;
    return released;
}

// Callers keep the returned pointer for the length of their call, so the host cannot be destroyed
// in the middle of it.
ActiveXBrowserHostPtr DispatchJSObject::liveHost() const {
    ActiveXBrowserHostPtr owner = host.lock();
    if (!owner || owner->isShutDown() || !object) return ActiveXBrowserHostPtr();
    return owner;
}

bool DispatchJSObject::memberId(const std::string& name, DISPID& id) const {
    std::wstring wide = utf8ToWide(name);
    IDispatchEx* ex = nullptr;
    if (SUCCEEDED(object->QueryInterface(__uuidof(IDispatchEx), reinterpret_cast<void**>(&ex)))) {
        BSTR text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        // The lookup respects case, as script does, and without fdexNameEnsure it does not create
        // a missing member.
        HRESULT result = ex->GetDispID(text, fdexNameCaseSensitive, &id);
        SysFreeString(text);
        ex->Release();
        return SUCCEEDED(result);
    }
    LPOLESTR names[] = {&wide[0]};
    return SUCCEEDED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
}

variant DispatchJSObject::call(const ActiveXBrowserHostPtr& owner, DISPID member, WORD flags, const VariantList& args,
                               const std::string& what) {
    ComArguments in(*owner, args);
    DISPPARAMS params = in.params();
    VARIANT result;
    VariantInit(&result);
    // Zeroed so that strings the callee does not fill in stay null, which bstrToUtf8 reads as
    // empty and SysFreeString ignores.
    EXCEPINFO exception{};
    HRESULT hr = object->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &exception, nullptr);
    std::string message = bstrToUtf8(exception.bstrDescription);
    // The caller of Invoke owns these strings, so they are freed before the throw below; the
    // message has been copied already.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    if (FAILED(hr)) {
        VariantClear(&result);
        throw script_error(message.empty() ? "the page object failed in " + what : message);
    }
    variant out = owner->getVariant(result);
    VariantClear(&result);
    return out;
}

variant DispatchJSObject::InvokeDefault(const VariantList& args) {
    auto owner = liveHost();
    if (!owner) return variant();
    return call(owner, DISPID_VALUE, DISPATCH_METHOD, args, "a call");
}

variant DispatchJSObject::Invoke(const std::string& method, const VariantList& args) {
    auto owner = liveHost();
    if (!owner) return variant();
    DISPID id;
    // Calling a missing member is an error, unlike reading a missing property, which gives an
    // empty variant.
    if (!memberId(method, id)) throw script_error("the page object has no member " + method);
    return call(owner, id, DISPATCH_METHOD, args, method);
}

variant DispatchJSObject::GetProperty(const std::string& name) {
    auto owner = liveHost();
    if (!owner) return variant();
    DISPID id;
    if (!memberId(name, id)) return variant();  // as script reads a missing property
    return call(owner, id, DISPATCH_PROPERTYGET, VariantList(), name);
}

// Elements are looked up by their decimal name, so index 3 reads the member "3".
variant DispatchJSObject::GetProperty(int index) { return GetProperty(std::to_string(index)); }

template <class Call>
void DispatchJSObject::later(const ActiveXBrowserHostPtr& owner, Call run) {
    // Carried to the main thread; a handle that is gone by then is skipped.
    boost::weak_ptr<DispatchJSObject> weak = self;
    owner->ScheduleOnMainThread([weak, run] {
        if (auto handle = weak.lock()) {
            try {
                run(*handle);
            } catch (const std::exception&) {
                // A listener's error stays with the page.
            }
        }
    });
}

void DispatchJSObject::InvokeAsync(const VariantList& args) {
    auto owner = liveHost();
    if (!owner) return;
    if (owner->isMainThread()) {
        InvokeDefault(args);
        return;
    }
    // The arguments are captured by value, because the caller's list may be gone when the main
    // thread gets to the call.
    later(owner, [args](DispatchJSObject& handle) { handle.InvokeDefault(args); });
}

void DispatchJSObject::InvokeMethodAsync(const std::string& method, const VariantList& args) {
    auto owner = liveHost();
    if (!owner) return;
    if (owner->isMainThread()) {
        Invoke(method, args);
        return;
    }
    later(owner, [method, args](DispatchJSObject& handle) { handle.Invoke(method, args); });
}

std::vector<std::string> DispatchJSObject::getMemberNames() {
    std::vector<std::string> names;
    auto owner = liveHost();
    if (!owner) return names;
    IDispatchEx* ex = nullptr;
    if (FAILED(object->QueryInterface(__uuidof(IDispatchEx), reinterpret_cast<void**>(&ex)))) return names;
    DISPID id = DISPID_STARTENUM;
    // The end of the enumeration is S_FALSE, which SUCCEEDED would accept, so the loop must
    // compare with S_OK.
    while (ex->GetNextDispID(fdexEnumDefault, id, &id) == S_OK) {
        BSTR name = nullptr;
        if (SUCCEEDED(ex->GetMemberName(id, &name))) names.push_back(bstrToUtf8(name));
        SysFreeString(name);
    }
    ex->Release();
    return names;
}

// Two handles match when they wrap the same COM object, even if they were made from different
// interface pointers. A detached handle matches nothing, not even itself.
bool DispatchJSObject::isSameObject(const JSObject& other) const {
    auto* handle = dynamic_cast<const DispatchJSObject*>(&other);
    return handle && handle->object && object && handle->identity == identity;
}

}  // namespace ActiveX
}  // namespace FB
