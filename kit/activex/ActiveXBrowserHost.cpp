/*
 * Links one control to its page: function calls are posted as window messages to the thread that
 * made the window, and values cross in getVariant and getComVariant. Under objectsMutex,
 * pageObjects lists live handles, orphans holds references dropped off the main thread, and
 * wrappers holds one reference per wrapped scriptable object. References leave these collections
 * under the lock but are released after it, because Release can run code that comes back into the
 * host. onShutdown closes the window, then empties pageObjects and orphans; the wrappers are let
 * go by freeRetainedObjects.
 */
#include "ActiveXBrowserHost.h"

#include <cmath>
#include <limits>

#include "ActiveXModule.h"
#include "ComText.h"
#include "DispatchJSObject.h"
#include "FactoryBase.h"
#include "ValueDispatch.h"

namespace FB {
namespace ActiveX {

namespace {

constexpr UINT kAsyncCallMessage = WM_APP + 1;
constexpr const wchar_t* kWindowClass = L"FBActiveXBrowserHost";

}  // namespace

// Runs a posted call: wParam carries the function pointer and lParam its argument, as packed by
// postToMainThread. Everything else gets the default handling.
LRESULT CALLBACK ActiveXBrowserHost::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kAsyncCallMessage) {
        auto trampoline = reinterpret_cast<void (*)(void*)>(wParam);
        trampoline(reinterpret_cast<void*>(lParam));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

ActiveXBrowserHost::ActiveXBrowserHost(const ComIdentity& javascriptObject) : javascriptObject(javascriptObject) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &ActiveXBrowserHost::windowProc;
    windowClass.hInstance = moduleHandle();
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);  // fails harmlessly when already registered
    // A window receives posted messages on the thread that created it, which is what makes this
    // the way onto the main thread. If creation fails, window stays null and postToMainThread
    // returns false.
    window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, moduleHandle(), nullptr);
}

ActiveXBrowserHost::~ActiveXBrowserHost() {
    // Shutdown released everything on the main thread; a host never shut
    // down must not call into COM from whatever thread drops it.
    std::lock_guard<std::mutex> lock(windowMutex);
    if (window && isMainThread()) DestroyWindow(window);
}

bool ActiveXBrowserHost::postToMainThread(void (*trampoline)(void*), void* token) const {
    // Held across the post, so that onShutdown cannot take the window away between the null check
    // and PostMessageW. The post only queues the message and does not wait for the call.
    std::lock_guard<std::mutex> lock(windowMutex);
    if (!window) return false;
    return PostMessageW(window, kAsyncCallMessage, reinterpret_cast<WPARAM>(trampoline),
                        reinterpret_cast<LPARAM>(token)) != FALSE;
}

void ActiveXBrowserHost::onShutdown() {
    HWND gone;
    {
        std::lock_guard<std::mutex> lock(windowMutex);
        gone = window;
        // Cleared under the lock before the window is destroyed, so later posts fail instead of
        // using a dead handle.
        window = nullptr;
    }
    if (gone) DestroyWindow(gone);
    std::vector<IDispatch*> released;
    {
        std::lock_guard<std::mutex> lock(objectsMutex);
        // Detaching under the lock decides who releases an object: a handle that goes afterwards
        // is no longer in pageObjects, so releasePageObject returns without a second Release.
        for (DispatchJSObject* handle : pageObjects)
            if (IDispatch* object = handle->detach()) released.push_back(object);
        pageObjects.clear();
        released.insert(released.end(), orphans.begin(), orphans.end());
        orphans.clear();
    }
    for (IDispatch* object : released) object->Release();
}

variant ActiveXBrowserHost::getVariant(const VARIANT& value) {
    const VARIANT* in = &value;
    // Unwraps one level of reference, the form in which script engines may pass a variable as an
    // argument.
    if (V_VT(in) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(in)) in = V_VARIANTREF(in);
    switch (V_VT(in)) {
    case VT_EMPTY:
    case VT_NULL: return variant();
    case VT_BOOL: return variant(V_BOOL(in) != VARIANT_FALSE);
    // The smaller integers widen to int32_t, while the unsigned 32-bit types below keep their own
    // kind, so 4000000000 does not turn negative.
    case VT_I1: return variant(static_cast<int32_t>(V_I1(in)));
    case VT_I2: return variant(static_cast<int32_t>(V_I2(in)));
    case VT_I4: return variant(static_cast<int32_t>(V_I4(in)));
    case VT_INT: return variant(static_cast<int32_t>(V_INT(in)));
    case VT_UI1: return variant(static_cast<int32_t>(V_UI1(in)));
    case VT_UI2: return variant(static_cast<int32_t>(V_UI2(in)));
    case VT_UI4: return variant(static_cast<uint32_t>(V_UI4(in)));
    case VT_UINT: return variant(static_cast<uint32_t>(V_UINT(in)));
    case VT_R4: return variant(static_cast<double>(V_R4(in)));
    case VT_R8: return variant(V_R8(in));
    case VT_BSTR: return variant(bstrToUtf8(V_BSTR(in)));
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        IDispatch* object = nullptr;
        if (V_VT(in) == VT_DISPATCH) {
            object = V_DISPATCH(in);
            // Balances the Release below: QueryInterface in the other branch already returns a
            // counted reference, so both paths hold exactly one here.
            if (object) object->AddRef();
        } else if (V_UNKNOWN(in)) {
            V_UNKNOWN(in)->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&object));
        }
        // A null pointer, or an unknown object without IDispatch, reads as an empty value.
        if (!object) return variant();
        auto self = boost::static_pointer_cast<ActiveXBrowserHost>(shared_from_this());
        JSObjectPtr handle = DispatchJSObject::create(self, object);
        object->Release();
        return variant(handle);
    }
    default: {
        // Other numbers (64-bit, currency, dates) as doubles, anything else
        // as its text.
        VARIANT converted;
        VariantInit(&converted);
        // A double owns no memory, so this return needs no VariantClear, unlike the text below. A
        // 64-bit 5000000000, for example, comes back as the double 5000000000.0.
        if (SUCCEEDED(VariantChangeType(&converted, const_cast<VARIANT*>(in), 0, VT_R8))) return variant(V_R8(&converted));
        variant out;
        if (SUCCEEDED(VariantChangeType(&converted, const_cast<VARIANT*>(in), 0, VT_BSTR))) out = bstrToUtf8(V_BSTR(&converted));
        VariantClear(&converted);
        return out;
    }
    }
}

bool ActiveXBrowserHost::getComVariant(const variant& value, VARIANT* out) {
    // Set to empty first, and given a type only once its content exists, so the caller can clear
    // out even after a false return.
    VariantInit(out);
    switch (value.kind()) {
    case variant::Kind::Empty: return true;
    case variant::Kind::Bool:
        V_VT(out) = VT_BOOL;
        V_BOOL(out) = value.cast<bool>() ? VARIANT_TRUE : VARIANT_FALSE;
        return true;
    case variant::Kind::Int:
        V_VT(out) = VT_I4;
        V_I4(out) = value.cast<int32_t>();
        return true;
    case variant::Kind::UInt: {
        // Script engines know signed 32-bit integers and doubles.
        uint32_t number = value.cast<uint32_t>();
        // 2147483647 still fits and goes out as VT_I4; 2147483648 goes out as VT_R8, since a
        // double holds every 32-bit integer exactly.
        if (number <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
            V_VT(out) = VT_I4;
            V_I4(out) = static_cast<int32_t>(number);
        } else {
            V_VT(out) = VT_R8;
            V_R8(out) = number;
        }
        return true;
    }
    case variant::Kind::Double:
        V_VT(out) = VT_R8;
        V_R8(out) = value.cast<double>();
        return true;
    case variant::Kind::String: {
        BSTR text = newBstr(value.cast<std::string>());
        if (!text) return false;
        V_VT(out) = VT_BSTR;
        V_BSTR(out) = text;
        return true;
    }
    case variant::Kind::List:
    case variant::Kind::Map: {
        auto self = boost::static_pointer_cast<ActiveXBrowserHost>(shared_from_this());
        IDispatch* object = value.kind() == variant::Kind::List ? ValueDispatch::fromList(self, value.cast<VariantList>())
                                                               : ValueDispatch::fromMap(self, value.cast<VariantMap>());
        if (!object) return false;
        V_VT(out) = VT_DISPATCH;
        V_DISPATCH(out) = object;
        return true;
    }
    case variant::Kind::Object: {
        // Only handles around a page's dispatch object can go back; another kind of object, or a
        // handle without a dispatch pointer, gives false.
        auto handle = boost::dynamic_pointer_cast<DispatchJSObject>(value.cast<JSObjectPtr>());
        IDispatch* object = handle ? handle->getDispatch() : nullptr;
        if (!object) return false;
        // The VARIANT owns a reference of its own, which the caller's VariantClear gives back.
        object->AddRef();
        V_VT(out) = VT_DISPATCH;
        V_DISPATCH(out) = object;
        return true;
    }
    }
    return false;
}

IDispatch* ActiveXBrowserHost::getScriptableObject(const JSAPIPtr& api) {
    if (!api || isShutDown()) return nullptr;
    std::lock_guard<std::mutex> lock(objectsMutex);
    // Looking up by address gives the page the same wrapper for the same object each time, until
    // freeRetainedObjects empties the map.
    auto found = wrappers.find(api.get());
    if (found == wrappers.end()) {
        auto self = boost::static_pointer_cast<ActiveXBrowserHost>(shared_from_this());
        auto* wrapper = static_cast<IDispatch*>(::factoryInstance()->createCOMJSObject(self, api, true));
        if (!wrapper) return nullptr;
        found = wrappers.emplace(api.get(), wrapper).first;
    }
    // The reference from creation stays with the map; this one is the caller's to release.
    found->second->AddRef();
    return found->second;
}

void ActiveXBrowserHost::freeRetainedObjects() {
    std::map<JSAPI*, IDispatch*> retained;
    {
        std::lock_guard<std::mutex> lock(objectsMutex);
        // Swapping empties the map under the lock, so a request arriving during the releases makes
        // a new wrapper and does not find one that is going.
        retained.swap(wrappers);
    }
    // Releasing may drop the last reference to a scriptable object.
    for (const auto& entry : retained) entry.second->Release();
}

void ActiveXBrowserHost::addPageObject(DispatchJSObject* handle) {
    std::lock_guard<std::mutex> lock(objectsMutex);
    pageObjects.insert(handle);
}

void ActiveXBrowserHost::releasePageObject(DispatchJSObject* handle) {
    IDispatch* object = nullptr;
    bool onMain = isMainThread();
    {
        std::lock_guard<std::mutex> lock(objectsMutex);
        if (!pageObjects.erase(handle)) return;  // already released at shutdown
        object = handle->detach();
        if (!object) return;
        if (!onMain) {
            // A page object belongs to its apartment: released on its thread.
            orphans.push_back(object);
            // One scheduled call serves the whole batch: if three handles go before it runs, the
            // first schedules it at size 1, and the others return at sizes 2 and 3.
            if (orphans.size() > 1) return;  // a release is already on its way
        }
    }
    if (onMain) {
        object->Release();
        return;
    }
    // A weak pointer keeps the queued call from prolonging the host's life; if the host is gone by
    // then, the call does nothing.
    boost::weak_ptr<ActiveXBrowserHost> weak = boost::static_pointer_cast<ActiveXBrowserHost>(shared_from_this());
    ScheduleOnMainThread([weak] {
        if (auto self = weak.lock()) self->releaseOrphans();
    });
}

void ActiveXBrowserHost::releaseOrphans() {
    std::vector<IDispatch*> released;
    {
        std::lock_guard<std::mutex> lock(objectsMutex);
        // Takes the whole batch and leaves the list empty, so the next orphan is again the first
        // and schedules a new call.
        released.swap(orphans);
    }
    for (IDispatch* object : released) object->Release();
}

}  // namespace ActiveX
}  // namespace FB
