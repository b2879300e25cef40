#include "OpenNIApi.h"

#include "Library.h"

namespace openni {

void* resolveRuntimeExport(const char* name) {
    // Found once and kept: a runtime library is never freed.
    static std::atomic<platform::LibraryHandle> runtime{nullptr};
    platform::LibraryHandle library = runtime.load(std::memory_order_acquire);
    if (!library) {
        library = platform::probeLibrary(L"OpenNI.dll");
        if (!library) return nullptr;
        runtime.store(library, std::memory_order_release);
    }
    return platform::resolveExport(library, name);
}

}  // namespace openni
