#pragma once
// Text between the kit (UTF-8) and COM (UTF-16, BSTR).

#include <windows.h>
#include <oleauto.h>

#include <string>

namespace FB {
namespace ActiveX {

std::wstring utf8ToWide(const std::string& text);
std::string wideToUtf8(const wchar_t* text, size_t length);
inline std::string wideToUtf8(const std::wstring& text) { return wideToUtf8(text.data(), text.size()); }
// A null BSTR is the empty text.
inline std::string bstrToUtf8(BSTR text) { return text ? wideToUtf8(text, SysStringLen(text)) : std::string(); }
// A new BSTR for the caller to free; null when memory is exhausted.
BSTR newBstr(const std::string& utf8);

// A GUID as braced text of 38 characters.
std::wstring guidText(const GUID& guid);

}  // namespace ActiveX
}  // namespace FB
