/*
 * Connects COM event sinks to a scriptable object. advise wraps the sink's IDispatch in a
 * DispatchJSObject, registers that with the object and files it under a cookie; unadvise and clear
 * take it out again.
 */
#include "ConnectionPoint.h"

#include "DispatchJSObject.h"

namespace FB {
namespace ActiveX {

HRESULT findConnectionPoint(IUnknown* self, REFIID eventIid, REFIID requested, IConnectionPoint** point) {
    if (!point) return E_POINTER;
    *point = nullptr;
    if (!IsEqualIID(requested, eventIid)) return CONNECT_E_NOCONNECTION;
    return self->QueryInterface(IID_IConnectionPoint, reinterpret_cast<void**>(point));
}

HRESULT connectionInterface(REFIID eventIid, IID* out) {
    if (!out) return E_POINTER;
    *out = eventIid;
    return S_OK;
}

HRESULT EventSinks::advise(const ActiveXBrowserHostPtr& host, const JSAPIPtr& api, IUnknown* sink, DWORD* cookie) {
    if (!sink || !cookie) return E_POINTER;
    *cookie = 0;
    if (!host || !api) return E_UNEXPECTED;
    IDispatch* dispatch = nullptr;
    if (FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
        return CONNECT_E_CANNOTCONNECT;
    JSObjectPtr handle = DispatchJSObject::create(host, dispatch);
    // The handle took its own reference when it was made, so the one from QueryInterface can go
    // whether or not create succeeded.
    dispatch->Release();
    if (!handle) return CONNECT_E_CANNOTCONNECT;
    api->registerEventInterface(handle);
    *cookie = nextCookie++;
    sinks[*cookie] = handle;
    return S_OK;
}

HRESULT EventSinks::unadvise(const JSAPIPtr& api, DWORD cookie) {
    auto found = sinks.find(cookie);
    if (found == sinks.end()) return CONNECT_E_NOCONNECTION;
    // This copy keeps the handle alive after the erase, until it has been unregistered.
    JSObjectPtr handle = found->second;
    sinks.erase(found);
    if (api) api->unregisterEventInterface(handle);
    return S_OK;
}

void EventSinks::clear(const JSAPIPtr& api) {
    std::map<DWORD, JSObjectPtr> dropped;
    // The map is emptied before the loop, so an unadvise that arrives during it finds no cookie
    // and cannot change the entries being walked.
    dropped.swap(sinks);
    if (api)
        for (const auto& entry : dropped) api->unregisterEventInterface(entry.second);
}

}  // namespace ActiveX
}  // namespace FB
