/*
 * Passes library lookups to the Windows loader, which takes the wide names as they are, without
 * nativeLibraryName. A probe tries the loaded modules before loading, and its handle then serves
 * export lookups by name or ordinal.
 */
#include "Library.h"

#include <windows.h>

#include <cstdint>

namespace platform {

std::string nativeLibraryName(const wchar_t* windowsName) {
    std::string out;
    for (; *windowsName; ++windowsName) out.push_back(static_cast<char>(*windowsName));
    return out;
}

LibraryHandle findLoadedLibrary(const wchar_t* windowsName) {
    return reinterpret_cast<LibraryHandle>(GetModuleHandleW(windowsName));
}

LibraryHandle loadLibrary(const wchar_t* windowsName) {
    return reinterpret_cast<LibraryHandle>(LoadLibraryW(windowsName));
}

LibraryHandle probeLibrary(const wchar_t* windowsName) {
    LibraryHandle handle = findLoadedLibrary(windowsName);
    return handle ? handle : loadLibrary(windowsName);
}

void* resolveExport(LibraryHandle library, const char* name) {
    if (!library) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void* resolveOrdinal(LibraryHandle library, unsigned ordinal) {
    // GetProcAddress reads a value up to 0xFFFF as an ordinal; 0x10000 would be taken as a pointer
    // to a name.
    if (!library || ordinal > 0xFFFF) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(
        static_cast<HMODULE>(library), reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(ordinal))));
}

bool pinLibraryContaining(const void* address) {
    HMODULE module = nullptr;
    // With FROM_ADDRESS the name parameter carries an address inside the module, hence the cast.
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                              static_cast<LPCWSTR>(address), &module) != 0;
}

}  // namespace platform
