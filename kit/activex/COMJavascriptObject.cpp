/*
 * Lets script and COM containers use a scriptable object through COM. createCOMJSObject takes the
 * identity from the ActiveX host and builds the wrapper, which is its own connection point
 * container, connection point and class information provider. Dispatch calls reach the scriptable
 * object through dispatchAPI; event sinks are kept in sinks and attached to that same object. The
 * wrapper deletes itself when its last reference is released.
 */
#include "COMJavascriptObject.h"

#include <new>

#include "ClassInfo.h"
#include "FactoryBase.h"

namespace FB {

void* FactoryBase::createCOMJSObject(const BrowserHostPtr& host, const JSAPIWeakPtr& api, bool autoRelease) {
    // Any other kind of host has no COM identity to offer, so the cast fails and the caller gets
    // null.
    auto activeXHost = boost::dynamic_pointer_cast<ActiveX::ActiveXBrowserHost>(host);
    if (!activeXHost) return nullptr;
    return ActiveX::COMJavascriptObject::create(activeXHost->javascriptObjectIdentity(), activeXHost, api, autoRelease);
}

namespace ActiveX {

IDispatch* COMJavascriptObject::create(const ComIdentity& identity, const ActiveXBrowserHostPtr& host,
                                       const JSAPIWeakPtr& api, bool autoRelease) {
    if (!host || api.expired()) return nullptr;
    // The count starts at one, and that reference passes to the caller, so no AddRef is needed
    // here.
    auto* object = new (std::nothrow) COMJavascriptObject(identity, host, api, autoRelease);
    return object ? static_cast<IDispatchEx*>(object) : nullptr;
}

COMJavascriptObject::COMJavascriptObject(const ComIdentity& identity, const ActiveXBrowserHostPtr& host,
                                         const JSAPIWeakPtr& api, bool autoRelease)
    : JSAPI_IDispatchEx<IDispatchEx>(identity.mimeType ? identity.mimeType : ""),
      identity(identity),
      host(host),
      weakApi(api),
      heldApi(autoRelease ? api.lock() : JSAPIPtr()) {}

// Members are destroyed after this body, so with autoRelease heldApi still keeps the object alive
// and the weak pointer can be locked. Without it the object may be gone, and the sinks are just
// dropped.
COMJavascriptObject::~COMJavascriptObject() { sinks.clear(weakApi.lock()); }

// The result is null once a weakly held object has been destroyed, so callers must allow for that.
JSAPIPtr COMJavascriptObject::dispatchAPI() { return heldApi ? heldApi : weakApi.lock(); }

STDMETHODIMP COMJavascriptObject::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // IUnknown is inherited through several bases. It must always be answered with the same
    // pointer, here the IDispatchEx one, because COM compares those pointers to tell whether two
    // interfaces belong to one object.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, __uuidof(IDispatchEx)) ||
        IsEqualIID(iid, identity.iid))
        *object = static_cast<IDispatchEx*>(this);
    else if (IsEqualIID(iid, IID_IConnectionPointContainer))
        *object = static_cast<IConnectionPointContainer*>(this);
    else if (IsEqualIID(iid, IID_IConnectionPoint))
        *object = static_cast<IConnectionPoint*>(this);
    else if (IsEqualIID(iid, IID_IProvideClassInfo) || IsEqualIID(iid, IID_IProvideClassInfo2))
        *object = static_cast<IProvideClassInfo2*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) COMJavascriptObject::Release() {
    // The count is copied to a local because the member is gone after the delete.
    ULONG left = references.release();
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP COMJavascriptObject::EnumConnectionPoints(IEnumConnectionPoints** points) {
    if (points) *points = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP COMJavascriptObject::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    return findConnectionPoint(static_cast<IDispatchEx*>(this), identity.eventIid, iid, point);
}

STDMETHODIMP COMJavascriptObject::GetConnectionInterface(IID* iid) {
    return connectionInterface(identity.eventIid, iid);
}

STDMETHODIMP COMJavascriptObject::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (!container) return E_POINTER;
    *container = this;
    AddRef();
    return S_OK;
}

STDMETHODIMP COMJavascriptObject::Advise(IUnknown* sink, DWORD* cookie) {
    return sinks.advise(host.lock(), dispatchAPI(), sink, cookie);
}

STDMETHODIMP COMJavascriptObject::Unadvise(DWORD cookie) { return sinks.unadvise(dispatchAPI(), cookie); }

STDMETHODIMP COMJavascriptObject::EnumConnections(IEnumConnections** connections) {
    if (connections) *connections = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP COMJavascriptObject::GetClassInfo(ITypeInfo** info) {
    ITypeInfo** out = info;
    return classTypeInfo(identity, out);
}

STDMETHODIMP COMJavascriptObject::GetGUID(DWORD kind, GUID* guid) { return classGuid(identity, kind, guid); }

}  // namespace ActiveX
}  // namespace FB
