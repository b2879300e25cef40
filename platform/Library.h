#pragma once
// Finding and loading shared libraries by their Windows file names.
//
// The sensor layer names runtimes by their Windows file names ("OpenNI.dll",
// "Kinect10.dll"). On Windows these are the names themselves. Elsewhere the
// name maps to a shared object found on the normal library search path:
//
//   "OpenNI.dll"   -> "libOpenNI.so.0"  (the OpenNI 1.x runtime)
//   "Kinect10.dll" -> "libKinect10.so"  (the Kinect stand-in runtime)
//   "Name.dll"     -> "libName.so"      (any other name)
//
// Exports by ordinal: ELF has no ordinals, so on Linux ordinal N is the export
// named "ordinal_N" (decimal, no leading zeros). On Windows it is the real
// ordinal (GetProcAddress with MAKEINTRESOURCE).
//
// A loaded library is never freed: handles are borrowed, valid for the life
// of the process.

#include <string>

namespace platform {

typedef void* LibraryHandle;

// The file name that the loader is asked for, for a Windows library name.
std::string nativeLibraryName(const wchar_t* windowsName);

// Role of GetModuleHandleW: the library if it is already loaded into the
// process, else null. Never loads anything.
LibraryHandle findLoadedLibrary(const wchar_t* windowsName);

// Role of LoadLibraryW: loads the library (or finds it loaded); null when it
// cannot be found or loaded.
LibraryHandle loadLibrary(const wchar_t* windowsName);

// Found among the loaded libraries, else loaded; null when absent.
LibraryHandle probeLibrary(const wchar_t* windowsName);

// Address of the export with this name, or null.
void* resolveExport(LibraryHandle library, const char* name);

// Address of the export with this ordinal (see the rule above), or null.
void* resolveOrdinal(LibraryHandle library, unsigned ordinal);

// Keeps the library that contains this address loaded until the process ends,
// whatever the host does later. For code that a runtime keeps calling back
// and that has no way to unregister. True when pinned.
bool pinLibraryContaining(const void* address);

}  // namespace platform
