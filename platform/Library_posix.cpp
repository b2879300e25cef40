/*
 * Turns Windows library names into shared object names and serves lookups through the dynamic
 * loader. Finding and loading both translate the name first, so a probe asks for the same file in
 * each step. The resulting handle feeds the export lookups, where an ordinal becomes a name.
 */
#include "Library.h"

#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // dladdr
#endif
#include <dlfcn.h>

#include <cwchar>

namespace platform {

namespace {

std::string narrow(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) out.push_back(static_cast<char>(*text));  // library names are ASCII
    return out;
}

bool endsWithDll(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& ch : tail) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    return tail == ".dll";
}

}  // namespace

std::string nativeLibraryName(const wchar_t* windowsName) {
    std::string name = narrow(windowsName);
    // These matches are case-sensitive and come before the general rule: "openni.dll" misses them
    // and gives "libopenni.so".
    if (name == "OpenNI.dll") return "libOpenNI.so.0";
    if (name == "Kinect10.dll") return "libKinect10.so";
    if (endsWithDll(name)) return "lib" + name.substr(0, name.size() - 4) + ".so";
    return name;
}

LibraryHandle findLoadedLibrary(const wchar_t* windowsName) {
    // RTLD_NOLOAD yields null instead of loading; a hit still takes a reference, which is never
    // given back.
    return dlopen(nativeLibraryName(windowsName).c_str(), RTLD_NOW | RTLD_NOLOAD);
}

LibraryHandle loadLibrary(const wchar_t* windowsName) {
    return dlopen(nativeLibraryName(windowsName).c_str(), RTLD_NOW | RTLD_LOCAL);
}

LibraryHandle probeLibrary(const wchar_t* windowsName) {
    LibraryHandle handle = findLoadedLibrary(windowsName);
    return handle ? handle : loadLibrary(windowsName);
}

void* resolveExport(LibraryHandle library, const char* name) {
    // A null handle must not reach dlsym: glibc reads it as RTLD_DEFAULT and would search the
    // whole process.
    return library ? dlsym(library, name) : nullptr;
}

void* resolveOrdinal(LibraryHandle library, unsigned ordinal) {
    return resolveExport(library, ("ordinal_" + std::to_string(ordinal)).c_str());
}

bool pinLibraryContaining(const void* address) {
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_fname) return false;
    // A second reference with RTLD_NODELETE: later dlclose calls never unmap it.
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

}  // namespace platform
