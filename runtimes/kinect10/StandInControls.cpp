/*
 * Finds the test controls by name in the loaded library and keeps them as a table of function
 * pointers. The first get runs load, which fills one static StandIn through resolve. That result
 * is kept, so a failed load stays null and is not tried again.
 */
#include "StandInControls.h"

#include "KinectRuntime.h"
#include "Library.h"

namespace {

template <class Function>
bool resolve(platform::LibraryHandle library, const char* name, Function& out) {
    // The cast checks nothing: the pointer type comes from the field being filled, so the export
    // must have the signature declared for it.
    out = reinterpret_cast<Function>(platform::resolveExport(library, name));
    return out != nullptr;
}

StandIn* load() {
    platform::LibraryHandle library = platform::loadLibrary(kinect::kLibraryName);
    if (!library) return nullptr;
    static StandIn controls;
    // The chain stops at the first missing name and leaves the later fields null, but get then
    // returns null instead of a half-filled table.
    bool ok = resolve(library, "kinect10_reset", controls.reset) &&
              resolve(library, "kinect10_setSensorCount", controls.setSensorCount) &&
              resolve(library, "kinect10_failOperation", controls.failOperation) &&
              resolve(library, "kinect10_pushSkeletonFrame", controls.pushSkeletonFrame) &&
              resolve(library, "kinect10_setDepthPixels", controls.setDepthPixels) &&
              resolve(library, "kinect10_setColourPixels", controls.setColourPixels) &&
              resolve(library, "kinect10_setLockedRect", controls.setLockedRect) &&
              resolve(library, "kinect10_freezeScene", controls.freezeScene) &&
              resolve(library, "kinect10_setSyntheticPeople", controls.setSyntheticPeople) &&
              resolve(library, "kinect10_setFrameInterval", controls.setFrameInterval) &&
              resolve(library, "kinect10_setSmoothingShift", controls.setSmoothingShift) &&
              resolve(library, "kinect10_setCallLogging", controls.setCallLogging) &&
              resolve(library, "kinect10_copyCallLog", controls.copyCallLog) &&
              resolve(library, "kinect10_clearCallLog", controls.clearCallLog) &&
              resolve(library, "kinect10_liveSensors", controls.liveSensors) &&
              resolve(library, "kinect10_raiseStatus", controls.raiseStatus) &&
              resolve(library, "kinect10_waitForStatusEvents", controls.waitForStatusEvents);
    return ok ? &controls : nullptr;
}

}  // namespace

const StandIn* StandIn::get() {
    static const StandIn* controls = load();
    return controls;
}

std::string StandIn::callLog() const {
    // The call without a buffer is taken to return the text's length. The extra byte is room for a
    // terminator, which the second resize cuts off.
    std::string text(static_cast<size_t>(copyCallLog(nullptr, 0)) + 1, '\0');
    text.resize(static_cast<size_t>(copyCallLog(&text[0], static_cast<int32_t>(text.size()))));
    return text;
}
