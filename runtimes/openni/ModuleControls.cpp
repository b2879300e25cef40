/*
 * Opens the module library by path and collects its test controls as function pointers. The first
 * get runs load, which fills one static table through resolve, and later calls return the same
 * result. log reads the module's text through that table.
 */
#include "ModuleControls.h"

#include <dlfcn.h>

namespace {

template <class Function>
bool resolve(void* library, const char* name, Function& out) {
    out = reinterpret_cast<Function>(dlsym(library, name));
    return out != nullptr;
}

OpenNIModule* load(const char* path) {
    // Never closed: the runtime holds the same library.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    static OpenNIModule controls;
    // One missing export makes the whole load fail, so a caller with a non-null table can call
    // each field unchecked.
    bool ok = resolve(library, "openniModule_reset", controls.reset) &&
              resolve(library, "openniModule_setPeople", controls.setPeople) &&
              resolve(library, "openniModule_setMotion", controls.setMotion) &&
              resolve(library, "openniModule_failCalibrations", controls.failCalibrations) &&
              resolve(library, "openniModule_setNeedPose", controls.setNeedPose) &&
              resolve(library, "openniModule_setNodeMissing", controls.setNodeMissing) &&
              resolve(library, "openniModule_setPlugged", controls.setPlugged) &&
              resolve(library, "openniModule_setStalled", controls.setStalled) &&
              resolve(library, "openniModule_copyLog", controls.copyLog) &&
              resolve(library, "openniModule_clearLog", controls.clearLog) &&
              resolve(library, "openniModule_liveNodes", controls.liveNodes) &&
              resolve(library, "openniModule_frameThreadRunning", controls.frameThreadRunning);
    return ok ? &controls : nullptr;
}

}  // namespace

const OpenNIModule* OpenNIModule::get(const char* path) {
    // Only the first call's path is used: a later call with another path gets the first result,
    // even if that was null.
    static const OpenNIModule* controls = load(path);
    return controls;
}

std::string OpenNIModule::log() const {
    // For a log of five characters the buffer gets six bytes, the second call fills in the text
    // and its terminator and returns 5, and resize drops the terminator.
    std::string text(static_cast<size_t>(copyLog(nullptr, 0)) + 1, '\0');
    text.resize(static_cast<size_t>(copyLog(&text[0], static_cast<int32_t>(text.size()))));
    return text;
}
