#pragma once
// The plug-in library as the tests load it: by file name from the library
// path, like a browser that found it in its plug-in folder.

#include <windows.h>

#include <string>

namespace winplugin {

constexpr const wchar_t* kLibraryName = L"npTovJSv1.0.1.dll";

// Loaded once for the test program and never freed.
HMODULE library();
// Its full path.
std::wstring libraryPath();

std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);

}  // namespace winplugin
