#pragma once
// The one connection point of the kit's COM objects: the object is its own
// IConnectionPoint for its event dispinterface. Sinks that Advise hear every
// event of the scriptable object as a call of the member of the event's name.

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <map>

#include "ActiveXBrowserHost.h"
#include "JSAPI.h"

namespace FB {
namespace ActiveX {

// FindConnectionPoint of an object whose own IConnectionPoint serves
// eventIid: E_POINTER for a null out-pointer; else the out-pointer is
// nulled, and any other interface id is CONNECT_E_NOCONNECTION.
HRESULT findConnectionPoint(IUnknown* self, REFIID eventIid, REFIID requested, IConnectionPoint** point);
HRESULT connectionInterface(REFIID eventIid, IID* out);

// The connection point's Unadvise under a name of its own, for an object
// that has another Unadvise(DWORD) as well.
class ConnectionPointBase : public IConnectionPoint {
public:
    STDMETHODIMP Unadvise(DWORD cookie) final { return connectionUnadvise(cookie); }

protected:
    virtual HRESULT connectionUnadvise(DWORD cookie) = 0;
};

class EventSinks {
public:
    HRESULT advise(const ActiveXBrowserHostPtr& host, const JSAPIPtr& api, IUnknown* sink, DWORD* cookie);
    HRESULT unadvise(const JSAPIPtr& api, DWORD cookie);
    // Every sink leaves the scriptable object (at close).
    void clear(const JSAPIPtr& api);

private:
    std::map<DWORD, JSObjectPtr> sinks;
    DWORD nextCookie = 1;
};

}  // namespace ActiveX
}  // namespace FB
