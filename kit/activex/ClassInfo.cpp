/*
 * Answers the two questions of IProvideClassInfo2 from a ComIdentity: the coclass's type
 * information, read from a type library, and the id of its default event interface.
 */
#include "ClassInfo.h"

namespace FB {
namespace ActiveX {

HRESULT classTypeInfo(const ComIdentity& identity, ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    ITypeLib* library = nullptr;
    HRESULT result = LoadRegTypeLib(identity.libid, 1, 0, LOCALE_NEUTRAL, &library);
    if (FAILED(result)) result = LoadTypeLibEx(modulePath().c_str(), REGKIND_NONE, &library);
    if (FAILED(result)) return result;
    result = library->GetTypeInfoOfGuid(identity.clsid, info);
    // The type information is a reference of its own, which the caller releases; only the
    // library's reference ends here.
    library->Release();
    return result;
}

HRESULT classGuid(const ComIdentity& identity, DWORD kind, GUID* guid) {
    if (!guid) return E_POINTER;
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
        *guid = GUID_NULL;
        return E_INVALIDARG;
    }
    *guid = identity.eventIid;
    return S_OK;
}

}  // namespace ActiveX
}  // namespace FB
