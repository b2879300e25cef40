/*
 * Converts text between UTF-8 and UTF-16 by asking Windows for the size first and then converting
 * into a buffer of exactly that size. Empty input, or a conversion that fails, gives empty text.
 */
#include "ComText.h"

namespace FB {
namespace ActiveX {

std::wstring utf8ToWide(const std::string& text) {
    if (text.empty()) return std::wstring();
    // The explicit length keeps embedded nulls and leaves the terminator out of the count: the two
    // bytes of "é" give a size of 1.
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(size > 0 ? size : 0, L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size);
    return out;
}

std::string wideToUtf8(const wchar_t* text, size_t length) {
    if (!text || length == 0) return std::string();
    int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size : 0, '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &out[0], size, nullptr, nullptr);
    return out;
}

BSTR newBstr(const std::string& utf8) {
    // Straight into the BSTR: a map text is 51200 characters or more.
    const int inputLength = static_cast<int>(utf8.size());
    const int size = utf8.empty() ? 0 : MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inputLength, nullptr, 0);
    // SysAllocStringLen adds the terminator itself. Empty input gives an empty BSTR, not null, so
    // null means only that the allocation failed.
    BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(size > 0 ? size : 0));
    if (text && size > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inputLength, text, size);
    return text;
}

std::wstring guidText(const GUID& guid) {
    wchar_t text[40];
    // The returned length includes the terminator, 39 for a GUID, so 40 characters are enough.
    int length = StringFromGUID2(guid, text, 40);
    return length > 0 ? std::wstring(text) : std::wstring();
}

}  // namespace ActiveX
}  // namespace FB
