#pragma once
// FB::ActiveX::JSAPI_IDispatchEx: IDispatch and IDispatchEx of a COM object
// answered by a scriptable object (FB::JSAPI): the same members, conversions
// and errors as the NPAPI shell's. A script error reaches the caller as
// DISP_E_EXCEPTION with its message as the description.
//
// Interface is IDispatchEx or an interface derived from it without members
// of its own. The class that derives from this one supplies IUnknown, the
// scriptable object and the host.

#include <windows.h>
#include <dispex.h>

#include <string>
#include <vector>

#include "ActiveXBrowserHost.h"
#include "ComText.h"
#include "JSAPI.h"

namespace FB {
namespace ActiveX {

// The part that does not depend on the interface: member ids and calls.
class DispatchBridge {
public:
    HRESULT getDispID(JSAPI* api, const std::string& name, bool caseSensitive, DISPID* id);
    HRESULT invoke(JSAPI* api, ActiveXBrowserHost* host, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception);
    HRESULT getMemberName(DISPID id, BSTR* name);
    HRESULT getNextDispID(JSAPI* api, DISPID id, DISPID* next);

private:
    DISPID idOf(const std::string& name);
    const std::string* nameOf(DISPID id) const;
    std::vector<std::string> names;  // id N is names[N - 1]; ids stay fixed for the object's life
};

template <class Interface>
class JSAPI_IDispatchEx : public Interface {
public:
    explicit JSAPI_IDispatchEx(const std::string& mimeType) : mimeType(mimeType) {}
    virtual ~JSAPI_IDispatchEx() = default;

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (!names || !ids || count == 0) return E_POINTER;
        JSAPIPtr api = dispatchAPI();
        if (!api) return E_UNEXPECTED;
        // Plain IDispatch callers match names without regard to case.
        HRESULT result = bridge.getDispID(api.get(), wideToUtf8(names[0], wcslen(names[0])), false, &ids[0]);
        for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        return count > 1 && SUCCEEDED(result) ? DISP_E_UNKNOWNNAME : result;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argumentError) override {
        if (argumentError) *argumentError = 0;
        return InvokeEx(id, LOCALE_USER_DEFAULT, flags, params, result, exception, nullptr);
    }
    // IDispatchEx
    STDMETHODIMP GetDispID(BSTR name, DWORD flags, DISPID* id) override {
        if (!id) return E_POINTER;
        JSAPIPtr api = dispatchAPI();
        if (!api) return E_UNEXPECTED;
        return bridge.getDispID(api.get(), wideToUtf8(name, SysStringLen(name)), (flags & fdexNameCaseInsensitive) == 0,
                                id);
    }
    STDMETHODIMP InvokeEx(DISPID id, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                          IServiceProvider*) override {
        JSAPIPtr api = dispatchAPI();
        ActiveXBrowserHostPtr host = dispatchHost();
        if (!api || !host || host->isShutDown()) return E_UNEXPECTED;
        return bridge.invoke(api.get(), host.get(), id, flags, params, result, exception);
    }
    STDMETHODIMP DeleteMemberByName(BSTR, DWORD) override { return S_FALSE; }
    STDMETHODIMP DeleteMemberByDispID(DISPID) override { return S_FALSE; }
    STDMETHODIMP GetMemberProperties(DISPID, DWORD, DWORD* properties) override {
        if (properties) *properties = 0;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetMemberName(DISPID id, BSTR* name) override { return bridge.getMemberName(id, name); }
    STDMETHODIMP GetNextDispID(DWORD, DISPID id, DISPID* next) override {
        JSAPIPtr api = dispatchAPI();
        if (!api) return E_UNEXPECTED;
        return bridge.getNextDispID(api.get(), id, next);
    }
    STDMETHODIMP GetNameSpaceParent(IUnknown** parent) override {
        if (!parent) return E_POINTER;
        *parent = nullptr;
        return E_NOTIMPL;
    }

protected:
    // The scriptable object and the host of the moment; empty when gone.
    virtual JSAPIPtr dispatchAPI() = 0;
    virtual ActiveXBrowserHostPtr dispatchHost() = 0;

    std::string mimeType;

private:
    DispatchBridge bridge;
};

}  // namespace ActiveX
}  // namespace FB
