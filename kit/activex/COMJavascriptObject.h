#pragma once
// FB::ActiveX::COMJavascriptObject: the COM face of a scriptable object
// handed to script (other than a control's own): IDispatchEx onto the
// object, its event connection point and its class information.

#include <windows.h>
#include <dispex.h>
#include <ocidl.h>

#include "ActiveXModule.h"
#include "ComObject.h"
#include "ConnectionPoint.h"
#include "JSAPI_IDispatchEx.h"

namespace FB {
namespace ActiveX {

class COMJavascriptObject : public JSAPI_IDispatchEx<IDispatchEx>,
                            public IConnectionPointContainer,
                            public IConnectionPoint,
                            public IProvideClassInfo2 {
public:
    // AddRef'd for the caller. With autoRelease the wrapper holds the
    // scriptable object; else only a weak pointer, and the object lives by
    // its other owners.
    static IDispatch* create(const ComIdentity& identity, const ActiveXBrowserHostPtr& host, const JSAPIWeakPtr& api,
                             bool autoRelease);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return references.addRef(); }
    STDMETHODIMP_(ULONG) Release() override;
    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;
    // IConnectionPoint
    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** connections) override;
    // IProvideClassInfo2
    STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
    STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;

protected:
    JSAPIPtr dispatchAPI() override;
    ActiveXBrowserHostPtr dispatchHost() override { return host.lock(); }

private:
    COMJavascriptObject(const ComIdentity& identity, const ActiveXBrowserHostPtr& host, const JSAPIWeakPtr& api,
                        bool autoRelease);
    ~COMJavascriptObject() override;

    ComRefCount references;
    const ComIdentity& identity;
    boost::weak_ptr<ActiveXBrowserHost> host;
    JSAPIWeakPtr weakApi;
    JSAPIPtr heldApi;  // with autoRelease
    EventSinks sinks;
};

}  // namespace ActiveX
}  // namespace FB
