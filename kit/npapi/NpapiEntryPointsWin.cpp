// The exported entry points of an NPAPI plug-in library on Windows: the
// browser asks for the plug-in's table first, then hands over its own. The
// library's .def file exports them under their plain names.

#include <windows.h>

#include <string>

#include "NpapiModule.h"

namespace {

HMODULE thisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&FB::Npapi::activateModule), &module);
    return module;
}

// Kept loaded for the rest of the process once activated, as on Unix: a
// thread of the timer machinery outlives the deactivation and must not find
// its code gone.
void pinThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&FB::Npapi::activateModule), &module);
}

// The library's full path, in UTF-8.
std::string ownPath() {
    HMODULE module = thisModule();
    if (!module) return std::string();
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) return std::string();
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    int size = WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size > 0 ? size : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), &utf8[0], size, nullptr, nullptr);
    return utf8;
}

}  // namespace

extern "C" {

NPError WINAPI NP_GetEntryPoints(NPPluginFuncs* pluginFuncs) {
    try {
        return FB::Npapi::fillPluginFuncs(pluginFuncs);
    } catch (...) {
        return NPERR_GENERIC_ERROR;
    }
}

NPError WINAPI NP_Initialize(NPNetscapeFuncs* browserFuncs) {
    pinThisModule();
    return FB::Npapi::initializeModule(browserFuncs, nullptr, &ownPath);
}

NPError WINAPI NP_Shutdown(void) {
    return FB::Npapi::shutdownModule();
}

}  // extern "C"
