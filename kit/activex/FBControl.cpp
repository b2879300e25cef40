/*
 * Connects one plug-in instance to its COM container, largely by forwarding: script reaches the
 * plug-in's root object through dispatchAPI, page parameters go from Load to pluginMain, and
 * DoVerb creates the window that the plug-in is given. Two one-way flags steer this. ensureReady
 * sets ready, after which Load is refused, so parameters have to arrive before a script call, an
 * event connection or an activation. shutdownInstance sets closed, after which script gets no
 * object and activation is refused. The raw site pointers each own one reference, which has to be
 * given back exactly once.
 */
#include "FBControl.h"

#include <mshtml.h>

#include <new>

#include "ClassInfo.h"
#include "ComText.h"
#include "logging.h"

namespace FB {
namespace ActiveX {

namespace {

// Takes the pointer by reference so that the caller's own variable becomes null. A second call, or
// a call on a pointer that was never set, then does nothing.
template <class T>
void releaseAndClear(T*& pointer) {
    if (pointer) pointer->Release();
    pointer = nullptr;
}

// A parameter's value as the page wrote it: text.
bool parameterText(VARIANT& value, std::string& out) {
    // The conversion happens in place: a number or boolean in value is replaced by its BSTR, which
    // the caller still has to free with VariantClear. A value with no text form returns false and
    // leaves out untouched.
    if (V_VT(&value) != VT_BSTR && FAILED(VariantChangeType(&value, &value, 0, VT_BSTR))) return false;
    out = bstrToUtf8(V_BSTR(&value));
    return true;
}

// The parameters that the kit itself reads, for a bag that cannot list its
// names.
const wchar_t* const kKitParameters[] = {L"onload", L"windowless"};

}  // namespace

// Builds the control and hands out the interface asked for. Exceptions from construction become
// HRESULTs here, because a COM caller cannot catch them; *object is already null on those paths.
HRESULT CFBControl::create(const ComIdentity& identity, const ComIdentity& javascriptObject, REFIID iid,
                           void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    CFBControl* control = nullptr;
    try {
        control = new CFBControl(identity, javascriptObject);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        FBLOG_ERROR("FB::ActiveX::CFBControl::create", "failed: " << e.what());
        return E_FAIL;
    }
    HRESULT result = control->QueryInterface(iid, object);
    // Gives up the reference that create itself held. After a successful QueryInterface the
    // caller's reference keeps the control alive; after a failed one this call destroys it.
    control->Release();
    return result;
}

// The member identity is a reference, so the ComIdentity passed in must outlive the control. The
// host is set on pluginMain before pluginObjectCreated runs.
CFBControl::CFBControl(const ComIdentity& identity, const ComIdentity& javascriptObject)
    : JSAPI_IDispatchEx<IDispatchEx>(identity.mimeType), BrowserPlugin(identity.mimeType), identity(identity) {
    host = boost::make_shared<ActiveXBrowserHost>(javascriptObject);
    pluginMain->SetHost(host);
    setFSPath(wideToUtf8(modulePath()));
    pluginObjectCreated();
}

// Covers a container that drops its last reference without calling Close; after a Close,
// shutdownInstance returns at once. The advise holder is released here and not at shutdown, so
// that a container can still Unadvise between Close and its last Release.
CFBControl::~CFBControl() {
    shutdownInstance();
    releaseAndClear(adviseHolder);
    pluginObjectDestroyed();
}

STDMETHODIMP CFBControl::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // IUnknown must give the same pointer on every query, since COM compares objects by it. The
    // class inherits IUnknown through several bases, so the IDispatchEx path is the fixed choice.
    // The control's own interface id gets that pointer too.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, __uuidof(IDispatchEx)) ||
        IsEqualIID(iid, identity.iid))
        *object = static_cast<IDispatchEx*>(this);
    else if (IsEqualIID(iid, IID_IOleObject))
        *object = static_cast<IOleObject*>(this);
    else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceObject) ||
             IsEqualIID(iid, IID_IOleInPlaceObjectWindowless))
        *object = static_cast<IOleInPlaceObjectWindowless*>(this);
    else if (IsEqualIID(iid, IID_IPersist) || IsEqualIID(iid, IID_IPersistPropertyBag))
        *object = static_cast<IPersistPropertyBag*>(this);
    else if (IsEqualIID(iid, IID_IConnectionPointContainer))
        *object = static_cast<IConnectionPointContainer*>(this);
    else if (IsEqualIID(iid, IID_IConnectionPoint))
        *object = static_cast<IConnectionPoint*>(this);
    else if (IsEqualIID(iid, IID_IProvideClassInfo) || IsEqualIID(iid, IID_IProvideClassInfo2))
        *object = static_cast<IProvideClassInfo2*>(this);
    else if (IsEqualIID(iid, IID_IObjectSafety))
        *object = static_cast<IObjectSafety*>(this);
    else if (IsEqualIID(iid, IID_IObjectWithSite))
        *object = static_cast<IObjectWithSite*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CFBControl::Release() {
    // The count is kept in a local because no member may be read once the object is deleted.
    ULONG left = references.release();
    if (left == 0) delete this;
    return left;
}

void CFBControl::ensureReady() {
    if (ready || closed || !pluginMain) return;
    // Set before the call, so that a plug-in whose setReady leads back here, for example through
    // dispatchAPI, is not told twice.
    ready = true;
    pluginMain->setReady();
}

// Gets the root object on first use and keeps it in api, so script sees one object for the
// control's whole life. The instance is made ready before the plug-in is asked for it. After
// shut-down the result is empty.
JSAPIPtr CFBControl::dispatchAPI() {
    if (closed) return JSAPIPtr();
    ensureReady();
    if (!api && pluginMain) api = pluginMain->getRootJSAPI();
    return api;
}

// Runs once, from Close or the destructor, whichever comes first. The order matters: sinks are
// detached while api still exists, and the plug-in forgets its window before the window is
// destroyed.
void CFBControl::shutdownInstance() {
    if (closed) return;
    // Set first, so that anything the steps below trigger already finds the control closed and a
    // nested call returns at once.
    closed = true;
    sinks.clear(api);
    if (pluginMain) {
        pluginMain->ClearWindow();
        pluginMain->shutdown();
    }
    window.reset();
    api.reset();
    // The plug-in object may go now; its scriptable object lives on while
    // script or the frame pump hold it.
    pluginMain.reset();
    // Comes after the plug-in's own shutdown, during which the plug-in may still need its host.
    host->shutdown();
    releaseAndClear(inPlaceSite);
    releaseAndClear(clientSite);
    releaseAndClear(site);
}

// The page's function named by the "onload" parameter, called with this
// control once the container's messages run again (not from inside Load).
void CFBControl::scheduleOnload() {
    variant onload = pluginMain ? pluginMain->getParam("onload") : variant();
    // A missing, non-text or empty parameter means that no callback is wanted.
    if (!onload.is_of_type<std::string>() || onload.cast<std::string>().empty()) return;
    std::string function = onload.convert_cast<std::string>();
    // A call still pending when the control goes finds its token expired.
    boost::weak_ptr<int> alive = lifetime;
    // The task holds only the weak token, not a reference to the control, so a pending callback
    // does not prolong the control's life. The token is tested before this is used.
    host->ScheduleOnMainThread([this, alive, function] {
        if (alive.lock()) callOnload(function);
    });
}

// Goes from the client site to its container, from there to the HTML document and its script
// object, and looks the function up by name. A container that is no HTML document, or a page
// without that function, ends the attempt quietly. Each interface is released as soon as the next
// one is in hand.
void CFBControl::callOnload(const std::string& function) {
    if (closed || !clientSite) return;
    // The page's script: the document of the container, as a browser has.
    IOleContainer* container = nullptr;
    if (FAILED(clientSite->GetContainer(&container)) || !container) return;
    IHTMLDocument* document = nullptr;
    IDispatch* script = nullptr;
    if (SUCCEEDED(container->QueryInterface(IID_IHTMLDocument, reinterpret_cast<void**>(&document))) && document) {
        document->get_Script(&script);
        document->Release();
    }
    container->Release();
    if (!script) return;
    std::wstring name = utf8ToWide(function);
    LPOLESTR names[] = {&name[0]};
    DISPID id;
    if (SUCCEEDED(script->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) {
        VARIANT argument;
        V_VT(&argument) = VT_DISPATCH;
        // Lent for the length of the call: no AddRef is made, so argument must not be passed to
        // VariantClear. The callee takes its own reference if it keeps the control.
        V_DISPATCH(&argument) = static_cast<IDispatchEx*>(this);
        DISPPARAMS params{&argument, nullptr, 1, 0};
        VARIANT ignored;
        VariantInit(&ignored);
        if (FAILED(script->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &ignored, nullptr,
                                  nullptr)))
            FBLOG_WARN("FB::ActiveX::CFBControl::callOnload", "the page's " << function << " failed");
        VariantClear(&ignored);
    }
    script->Release();
}

// IOleObject

STDMETHODIMP CFBControl::SetClientSite(IOleClientSite* newSite) {
    // Shut-down has already released the sites and will not run again, so a new one is refused.
    // Clearing the site with null still succeeds, as containers do that after Close.
    if (closed) return newSite ? E_UNEXPECTED : S_OK;
    // The new site is referenced before the old one is released; if both are the same object, the
    // reverse order could destroy it in between.
    if (newSite) newSite->AddRef();
    releaseAndClear(clientSite);
    clientSite = newSite;
    return S_OK;
}

STDMETHODIMP CFBControl::GetClientSite(IOleClientSite** out) {
    if (!out) return E_POINTER;
    *out = clientSite;
    if (clientSite) clientSite->AddRef();
    return S_OK;
}

STDMETHODIMP CFBControl::Close(DWORD) {
    // Deactivation comes first because it needs both the plug-in and the in-place site, which
    // shutdownInstance lets go. The advise sinks are told before the instance is torn down. The
    // save option is ignored.
    InPlaceDeactivate();
    if (adviseHolder) adviseHolder->SendOnClose();
    shutdownInstance();
    return S_OK;
}

STDMETHODIMP CFBControl::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
    if (moniker) *moniker = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CFBControl::GetClipboardData(DWORD, IDataObject** data) {
    if (data) *data = nullptr;
    return E_NOTIMPL;
}

// The show and activate verbs all lead to the same windowless activation, hide undoes it, and
// other verbs are not implemented. A site passed by the caller takes precedence over the stored
// client site.
STDMETHODIMP CFBControl::DoVerb(LONG verb, LPMSG, IOleClientSite* activeSite, LONG, HWND, LPCRECT) {
    if (closed) return E_UNEXPECTED;
    switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_UIACTIVATE: break;
    case OLEIVERB_HIDE: return InPlaceDeactivate();
    default: return E_NOTIMPL;
    }
    ensureReady();
    // Already active: repeated show verbs must not create a second window or notify the site
    // again.
    if (inPlaceSite) return S_OK;
    IOleClientSite* from = activeSite ? activeSite : clientSite;
    if (!from) return E_UNEXPECTED;
    IOleInPlaceSiteWindowless* windowless = nullptr;
    if (!pluginMain->isWindowless() ||
        FAILED(from->QueryInterface(IID_IOleInPlaceSiteWindowless, reinterpret_cast<void**>(&windowless))))
        return E_NOTIMPL;  // this kit draws no window of its own
    // Compared with S_OK and not tested with FAILED, because a site says no with S_FALSE, which
    // counts as success.
    if (windowless->CanInPlaceActivate() != S_OK || windowless->CanWindowlessActivate() != S_OK) {
        windowless->Release();
        return E_NOTIMPL;
    }
    BOOL noRedraw = FALSE;
    HRESULT result = windowless->OnInPlaceActivateEx(&noRedraw, ACTIVATE_WINDOWLESS);
    if (FAILED(result)) {
        windowless->Release();
        return result;
    }
    // Takes over the reference from QueryInterface; from here InPlaceDeactivate or
    // shutdownInstance releases it.
    inPlaceSite = windowless;
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* document = nullptr;
    RECT position{}, clip{};
    OLEINPLACEFRAMEINFO frameInfo{};
    frameInfo.cb = sizeof frameInfo;
    if (SUCCEEDED(inPlaceSite->GetWindowContext(&frame, &document, &position, &clip, &frameInfo))) {
        // GetWindowContext returns both interfaces with a reference. Only the position is needed,
        // so they are released straight away.
        releaseAndClear(frame);
        releaseAndClear(document);
    }
    window.reset(factory->createPluginWindowless(WindowContextWindowless{nullptr}));
    // The rectangle holds edges while setBounds wants a size: left 10 and right 210 give a width
    // of 200. If GetWindowContext failed, the bounds are all zero until SetObjectRects brings real
    // ones.
    window->setBounds(position.left, position.top, static_cast<uint32_t>(position.right - position.left),
                      static_cast<uint32_t>(position.bottom - position.top));
    pluginMain->SetWindow(window.get());
    return S_OK;
}

STDMETHODIMP CFBControl::EnumVerbs(IEnumOLEVERB** verbs) {
    if (!verbs) return E_POINTER;
    return OleRegEnumVerbs(identity.clsid, verbs);
}

STDMETHODIMP CFBControl::GetUserClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = identity.clsid;
    return S_OK;
}

STDMETHODIMP CFBControl::GetUserType(DWORD form, LPOLESTR* type) { return OleRegGetUserType(identity.clsid, form, type); }

STDMETHODIMP CFBControl::SetExtent(DWORD, SIZEL* size) {
    if (!size) return E_POINTER;
    extent = *size;
    return S_OK;
}

STDMETHODIMP CFBControl::GetExtent(DWORD, SIZEL* size) {
    if (!size) return E_POINTER;
    *size = extent;
    return S_OK;
}

STDMETHODIMP CFBControl::Advise(IAdviseSink* sink, DWORD* connection) {
    if (!sink || !connection) return E_POINTER;
    // The holder is created at the first Advise, so the other advise methods have to cope with a
    // null one.
    if (!adviseHolder) {
        HRESULT result = CreateOleAdviseHolder(&adviseHolder);
        if (FAILED(result)) return result;
    }
    return adviseHolder->Advise(sink, connection);
}

HRESULT CFBControl::oleUnadvise(DWORD connection) {
    return adviseHolder ? adviseHolder->Unadvise(connection) : OLE_E_NOCONNECTION;
}

STDMETHODIMP CFBControl::EnumAdvise(IEnumSTATDATA** advises) {
    if (!advises) return E_POINTER;
    *advises = nullptr;
    return adviseHolder ? adviseHolder->EnumAdvise(advises) : S_OK;
}

STDMETHODIMP CFBControl::GetMiscStatus(DWORD aspect, DWORD* status) {
    return OleRegGetMiscStatus(identity.clsid, aspect, status);
}

// IOleInPlaceObjectWindowless

STDMETHODIMP CFBControl::GetWindow(HWND* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return E_FAIL;  // windowless: there is no window
}

STDMETHODIMP CFBControl::InPlaceDeactivate() {
    if (!inPlaceSite) return S_OK;
    if (pluginMain) pluginMain->ClearWindow();
    window.reset();
    IOleInPlaceSiteWindowless* leaving = inPlaceSite;
    // Cleared before the site is notified, so that a site calling back into InPlaceDeactivate
    // finds nothing left to do. The local variable keeps the reference until the notification is
    // over.
    inPlaceSite = nullptr;
    leaving->OnInPlaceDeactivateEx(TRUE);
    leaving->Release();
    return S_OK;
}

STDMETHODIMP CFBControl::SetObjectRects(LPCRECT position, LPCRECT) {
    if (!position) return E_POINTER;
    // Without a window the new position is dropped; DoVerb asks the site for the current one when
    // it activates.
    if (window)
        window->setBounds(position->left, position->top, static_cast<uint32_t>(position->right - position->left),
                          static_cast<uint32_t>(position->bottom - position->top));
    return S_OK;
}

STDMETHODIMP CFBControl::OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT* result) {
    if (result) *result = 0;
    return S_FALSE;  // not handled: the container's default handling goes on
}

STDMETHODIMP CFBControl::GetDropTarget(IDropTarget** target) {
    if (target) *target = nullptr;
    return E_NOTIMPL;
}

// IPersistPropertyBag

STDMETHODIMP CFBControl::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = identity.clsid;
    return S_OK;
}

STDMETHODIMP CFBControl::InitNew() {
    ensureReady();
    return S_OK;
}

// Collects the parameters as text, passes them to the plug-in, makes it ready and then schedules
// the page's onload function. A bag with IPropertyBag2 is read in full; with a plain one, only the
// names in kKitParameters are tried. An unreadable entry is skipped and does not fail the load.
STDMETHODIMP CFBControl::Load(IPropertyBag* bag, IErrorLog* log) {
    if (!bag) return E_POINTER;
    if (closed || ready) return E_UNEXPECTED;
    VariantMap params;
    IPropertyBag2* listed = nullptr;
    if (SUCCEEDED(bag->QueryInterface(IID_IPropertyBag2, reinterpret_cast<void**>(&listed))) && listed) {
        ULONG count = 0;
        listed->CountProperties(&count);
        for (ULONG i = 0; i < count; ++i) {
            PROPBAG2 property{};
            ULONG got = 0;
            if (FAILED(listed->GetPropertyInfo(i, 1, &property, &got)) || got != 1) continue;
            VARIANT value;
            VariantInit(&value);
            HRESULT readResult = S_OK;
            std::string text;
            // Two results count here: that of the call and that of the single property, which Read
            // reports separately.
            if (SUCCEEDED(listed->Read(1, &property, log, &value, &readResult)) && SUCCEEDED(readResult) &&
                parameterText(value, text))
                params[wideToUtf8(property.pstrName, property.pstrName ? wcslen(property.pstrName) : 0)] = text;
            VariantClear(&value);
            // GetPropertyInfo allocates the name and leaves it to the caller to free, whether or
            // not the value could be read.
            CoTaskMemFree(property.pstrName);
        }
        listed->Release();
    } else {
        for (const wchar_t* name : kKitParameters) {
            VARIANT value;
            VariantInit(&value);
            std::string text;
            if (SUCCEEDED(bag->Read(name, &value, log)) && parameterText(value, text))
                params[wideToUtf8(name, wcslen(name))] = text;
            VariantClear(&value);
        }
    }
    pluginMain->setParams(params);
    ensureReady();
    scheduleOnload();
    return S_OK;
}

// IConnectionPointContainer, IConnectionPoint

STDMETHODIMP CFBControl::EnumConnectionPoints(IEnumConnectionPoints** points) {
    if (points) *points = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CFBControl::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    return findConnectionPoint(static_cast<IDispatchEx*>(this), identity.eventIid, iid, point);
}

STDMETHODIMP CFBControl::GetConnectionInterface(IID* iid) { return connectionInterface(identity.eventIid, iid); }

STDMETHODIMP CFBControl::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (!container) return E_POINTER;
    *container = this;
    AddRef();
    return S_OK;
}

// Goes through dispatchAPI, so connecting a sink makes the instance ready and fetches its root
// object if nothing has done so yet.
STDMETHODIMP CFBControl::Advise(IUnknown* sink, DWORD* cookie) { return sinks.advise(host, dispatchAPI(), sink, cookie); }

// Uses api as it stands, since removing a sink is no reason to make the instance ready.
HRESULT CFBControl::connectionUnadvise(DWORD cookie) { return sinks.unadvise(api, cookie); }

STDMETHODIMP CFBControl::EnumConnections(IEnumConnections** connections) {
    if (connections) *connections = nullptr;
    return E_NOTIMPL;
}

// IProvideClassInfo2

STDMETHODIMP CFBControl::GetClassInfo(ITypeInfo** info) { return classTypeInfo(identity, info); }

STDMETHODIMP CFBControl::GetGUID(DWORD kind, GUID* guid) { return classGuid(identity, kind, guid); }

// IObjectSafety: safe for script and for data from the page, as a browser
// asks before it lets page script near the control.

namespace {
constexpr DWORD kSafetyOptions = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;

// The fixed interfaces for which safety options are answered; both callers also accept the
// control's own identity.iid.
bool scriptedInterface(REFIID iid) {
    return IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, __uuidof(IDispatchEx)) ||
           IsEqualIID(iid, IID_IPersistPropertyBag) || IsEqualIID(iid, IID_IUnknown);
}
}  // namespace

STDMETHODIMP CFBControl::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) {
    if (!supported || !enabled) return E_POINTER;
    *supported = *enabled = 0;
    if (!scriptedInterface(iid) && !IsEqualIID(iid, identity.iid)) return E_NOINTERFACE;
    *supported = kSafetyOptions;
    *enabled = safetyOptions;
    return S_OK;
}

STDMETHODIMP CFBControl::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) {
    if (!scriptedInterface(iid) && !IsEqualIID(iid, identity.iid)) return E_NOINTERFACE;
    if (mask & ~kSafetyOptions) return E_FAIL;
    // Changes only the bits named in mask. With options 3, mask 1 and enabled 0 the result is 2:
    // bit 1 is cleared and bit 2 stays. One value serves all accepted interfaces.
    safetyOptions = (safetyOptions & ~mask) | (enabled & mask);
    return S_OK;
}

// IObjectWithSite

STDMETHODIMP CFBControl::SetSite(IUnknown* newSite) {
    if (newSite) newSite->AddRef();
    releaseAndClear(site);
    site = newSite;
    return S_OK;
}

STDMETHODIMP CFBControl::GetSite(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!site) return E_FAIL;
    return site->QueryInterface(iid, out);
}

}  // namespace ActiveX
}  // namespace FB
