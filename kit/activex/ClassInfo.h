#pragma once
// IProvideClassInfo2 answers from the type library that holds the class.

#include <windows.h>
#include <ocidl.h>

#include "ActiveXModule.h"

namespace FB {
namespace ActiveX {

// The coclass's type information, from the registered type library (1.0),
// else from this library's own resource.
HRESULT classTypeInfo(const ComIdentity& identity, ITypeInfo** info);
// GUIDKIND_DEFAULT_SOURCE_DISP_IID: the event dispinterface.
HRESULT classGuid(const ComIdentity& identity, DWORD kind, GUID* guid);

}  // namespace ActiveX
}  // namespace FB
