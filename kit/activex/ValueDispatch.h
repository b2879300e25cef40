#pragma once
// Lists and maps handed to script as dispatch objects of our own: a list has
// "length" and the members "0" .. length-1, a map its keys. Script engines
// that cannot read a SAFEARRAY (Wine's JScript among them) index these like
// their own arrays and objects. Read-only.

#include <windows.h>
#include <oaidl.h>

#include "ActiveXBrowserHost.h"

namespace FB {
namespace ActiveX {
namespace ValueDispatch {

// AddRef'd for the caller; null when memory ran out.
IDispatch* fromList(const ActiveXBrowserHostPtr& host, const VariantList& list);
IDispatch* fromMap(const ActiveXBrowserHostPtr& host, const VariantMap& map);

}  // namespace ValueDispatch
}  // namespace ActiveX
}  // namespace FB
