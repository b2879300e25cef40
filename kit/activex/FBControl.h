#pragma once
// FB::ActiveX::CFBControl: the ActiveX control of one embedded instance. It
// owns the instance's plug-in object through FB::BrowserPlugin and answers
// script through IDispatch/IDispatchEx forwarded to the instance's root
// scriptable object. Windowless in-place activation only (while the plug-in
// object says it is windowless); the page's <param> values arrive through
// IPersistPropertyBag. Every call belongs to the thread that created it.
//
// Life: created by the class factory -> client site -> Load/InitNew (the
// parameters; the instance becomes ready) -> in-place activation -> Close
// (the instance shuts down: its host refuses further calls and script sees
// the object as gone) -> the last Release.

#include <windows.h>
#include <dispex.h>
#include <objsafe.h>
#include <ocidl.h>
#include <oleidl.h>

#include <memory>

#include <boost/make_shared.hpp>

#include "ActiveXBrowserHost.h"
#include "ActiveXModule.h"
#include "BrowserPlugin.h"
#include "ComObject.h"
#include "ConnectionPoint.h"
#include "JSAPI_IDispatchEx.h"

namespace FB {
namespace ActiveX {

// IOleObject and IConnectionPoint both have Unadvise(DWORD): each reaches
// its own member.
class OleObjectBase : public IOleObject {
public:
    STDMETHODIMP Unadvise(DWORD connection) final { return oleUnadvise(connection); }

protected:
    virtual HRESULT oleUnadvise(DWORD connection) = 0;
};

class CFBControl : public JSAPI_IDispatchEx<IDispatchEx>,
                   public BrowserPlugin,
                   public OleObjectBase,
                   public IOleInPlaceObjectWindowless,
                   public IPersistPropertyBag,
                   public IConnectionPointContainer,
                   public ConnectionPointBase,
                   public IProvideClassInfo2,
                   public IObjectSafety,
                   public IObjectWithSite {
public:
    // The object map's creation function: a new control, queried for iid;
    // scriptable objects it hands to script are wrapped with javascriptObject.
    static HRESULT create(const ComIdentity& identity, const ComIdentity& javascriptObject, REFIID iid, void** object);

    // The extent until the container sets one: 2 x 2 inches.
    static constexpr LONG kDefaultExtent = 5080;  // HIMETRIC

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return references.addRef(); }
    STDMETHODIMP_(ULONG) Release() override;

    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite* site) override;
    STDMETHODIMP GetClientSite(IOleClientSite** site) override;
    STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP Close(DWORD saveOption) override;
    STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override;
    STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipboardData(DWORD, IDataObject** data) override;
    STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite* activeSite, LONG, HWND, LPCRECT) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override;
    STDMETHODIMP Update() override { return S_OK; }
    STDMETHODIMP IsUpToDate() override { return S_OK; }
    STDMETHODIMP GetUserClassID(CLSID* clsid) override;
    STDMETHODIMP GetUserType(DWORD form, LPOLESTR* type) override;
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP Advise(IAdviseSink* sink, DWORD* connection) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA** advises) override;
    STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;
    STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IOleWindow, IOleInPlaceObject, IOleInPlaceObjectWindowless
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override { return S_OK; }
    STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT clip) override;
    STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }
    STDMETHODIMP OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT* result) override;
    STDMETHODIMP GetDropTarget(IDropTarget** target) override;

    // IPersist, IPersistPropertyBag
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP InitNew() override;
    STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* log) override;
    STDMETHODIMP Save(IPropertyBag*, BOOL, BOOL) override { return S_OK; }

    // IConnectionPointContainer, IConnectionPoint
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;
    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** connections) override;

    // IProvideClassInfo2
    STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
    STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;

    // IObjectSafety
    STDMETHODIMP GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override;
    STDMETHODIMP SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;

    // IObjectWithSite
    STDMETHODIMP SetSite(IUnknown* site) override;
    STDMETHODIMP GetSite(REFIID iid, void** site) override;

protected:
    HRESULT oleUnadvise(DWORD connection) override;
    HRESULT connectionUnadvise(DWORD cookie) override;
    JSAPIPtr dispatchAPI() override;
    ActiveXBrowserHostPtr dispatchHost() override { return closed ? ActiveXBrowserHostPtr() : host; }

private:
    CFBControl(const ComIdentity& identity, const ComIdentity& javascriptObject);
    ~CFBControl() override;

    // The instance becomes ready once: at Load or InitNew, at activation, or
    // at the first script call, whichever comes first.
    void ensureReady();
    void scheduleOnload();
    void callOnload(const std::string& function);
    void shutdownInstance();

    ComRefCount references;
    const ComIdentity& identity;
    ActiveXBrowserHostPtr host;
    JSAPIPtr api;
    IOleClientSite* clientSite = nullptr;
    IUnknown* site = nullptr;
    IOleInPlaceSiteWindowless* inPlaceSite = nullptr;  // while active in place
    IOleAdviseHolder* adviseHolder = nullptr;
    std::unique_ptr<PluginWindow> window;
    EventSinks sinks;
    SIZEL extent{kDefaultExtent, kDefaultExtent};
    DWORD safetyOptions = 0;
    bool ready = false;
    bool closed = false;
    boost::shared_ptr<int> lifetime = boost::make_shared<int>(0);  // expires with the control
};

}  // namespace ActiveX
}  // namespace FB
