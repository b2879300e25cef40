/*
 * Translates between the numeric member ids of IDispatchEx and the named members of a JSAPI
 * object. getDispID and getNextDispID hand out ids through idOf, which records each name in a
 * table; invoke and getMemberName turn an id back into its name through nameOf. An id therefore
 * means something only to the bridge that issued it. Arguments and results are converted by the
 * host, and exceptions end in invoke as an EXCEPINFO.
 */
#include "JSAPI_IDispatchEx.h"

#include <algorithm>

#include "ComText.h"

namespace FB {
namespace ActiveX {

namespace {

// Sizes are compared first because std::equal reads as many characters from b as a has. The casts
// matter: tolower is undefined for the negative values that a plain char can hold.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return tolower(static_cast<unsigned char>(x)) == tolower(static_cast<unsigned char>(y));
           });
}

// The caller of Invoke owns the strings and frees them. It may pass null when it wants no details.
void fillException(EXCEPINFO* exception, const std::string& message) {
    if (!exception) return;
    *exception = EXCEPINFO{};
    exception->scode = E_FAIL;
    exception->bstrSource = SysAllocString(L"TovJS");
    exception->bstrDescription = newBstr(message);
}

}  // namespace

// An id is the name's position plus one: in an empty table "play" gets 1, "stop" gets 2, and
// "play" again gets 1. Zero stays free because it is DISPID_VALUE. Entries must not be removed or
// reordered, since script engines keep ids.
DISPID DispatchBridge::idOf(const std::string& name) {
    auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end()) return static_cast<DISPID>(found - names.begin()) + 1;
    names.push_back(name);
    return static_cast<DISPID>(names.size());
}

const std::string* DispatchBridge::nameOf(DISPID id) const {
    if (id < 1 || static_cast<size_t>(id) > names.size()) return nullptr;
    return &names[id - 1];
}

HRESULT DispatchBridge::getDispID(JSAPI* api, const std::string& name, bool caseSensitive, DISPID* id) {
    *id = DISPID_UNKNOWN;
    // An exact match wins over one that differs in case. The loop below records the member's own
    // spelling, so that invoke later finds it.
    if (api->HasMethod(name) || api->HasProperty(name)) {
        *id = idOf(name);
        return S_OK;
    }
    if (!caseSensitive)
        for (const std::string& member : api->getMemberNames())
            if (sameIgnoringCase(member, name)) {
                *id = idOf(member);
                return S_OK;
            }
    return DISP_E_UNKNOWNNAME;
}

HRESULT DispatchBridge::invoke(JSAPI* api, ActiveXBrowserHost* host, DISPID id, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* exception) {
    if (result) VariantInit(result);
    std::string name;
    if (id == DISPID_VALUE) {
        // The object read as a value: its text, as script's String(object).
        if (!api->HasMethod("toString")) return DISP_E_MEMBERNOTFOUND;
        name = "toString";
        flags = DISPATCH_METHOD;
    } else if (const std::string* known = nameOf(id)) {
        name = *known;
    } else {
        return DISP_E_MEMBERNOTFOUND;
    }
    // Named arguments (the property value, the caller's "this") come first;
    // the positional ones follow, last first.
    UINT named = params ? params->cNamedArgs : 0;
    UINT count = params ? params->cArgs : 0;
    try {
        variant out;
        // A put is decided first and takes its value from rgvarg[0]; it leaves no result.
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            if (!params || count < 1) return DISP_E_BADPARAMCOUNT;
            api->SetProperty(name, host->getVariant(params->rgvarg[0]));
            return S_OK;
        }
        // Script may set the method and property-get flags together, so a method is tried first
        // and a property second.
        if ((flags & DISPATCH_METHOD) && api->HasMethod(name)) {
            VariantList args;
            // With three arguments, one of them named, i runs 3, 2: rgvarg[2] is the first
            // positional argument, rgvarg[1] the second, and rgvarg[0] is left out.
            for (UINT i = count; i > named; --i) args.push_back(host->getVariant(params->rgvarg[i - 1]));
            out = api->Invoke(name, args);
        } else if ((flags & DISPATCH_PROPERTYGET) && api->HasProperty(name)) {
            out = api->GetProperty(name);
        } else {
            return DISP_E_MEMBERNOTFOUND;
        }
        if (result && !host->getComVariant(out, result)) return E_OUTOFMEMORY;
        return S_OK;
    } catch (const std::exception& e) {
        fillException(exception, e.what());
    } catch (...) {
        fillException(exception, "Unknown exception");
    }
    return DISP_E_EXCEPTION;
}

HRESULT DispatchBridge::getMemberName(DISPID id, BSTR* name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    const std::string* known = nameOf(id);
    if (!known) return DISP_E_UNKNOWNNAME;
    *name = newBstr(*known);
    return *name ? S_OK : E_OUTOFMEMORY;
}

// Each call continues after the member that id names. With members "play" and "stop",
// DISPID_STARTENUM yields the id of "play", that yields "stop", and the next call returns S_FALSE.
// A member that has since disappeared also ends the enumeration.
HRESULT DispatchBridge::getNextDispID(JSAPI* api, DISPID id, DISPID* next) {
    if (!next) return E_POINTER;
    *next = DISPID_UNKNOWN;
    std::vector<std::string> members = api->getMemberNames();
    size_t start = 0;
    if (id != DISPID_STARTENUM) {
        const std::string* known = nameOf(id);
        if (!known) return E_INVALIDARG;
        auto found = std::find(members.begin(), members.end(), *known);
        if (found == members.end()) return S_FALSE;
        start = static_cast<size_t>(found - members.begin()) + 1;
    }
    if (start >= members.size()) return S_FALSE;
    *next = idOf(members[start]);
    return S_OK;
}

}  // namespace ActiveX
}  // namespace FB
