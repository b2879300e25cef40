#pragma once
// A stand-in for the OpenNI runtime: a shared library under the runtime's
// file name that exports the C functions the sensor calls. It records every
// call with its arguments, answers as the test scripts it, and raises the
// registered callbacks inside the update calls, on the calling thread.
//
// Its script is one State, reached through the exported C function named
// kStateAccessorName. Double and tests are built from this one header by the
// same compiler, so they share the layout.

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "OpenNIApi.h"

namespace openni_double {

// A map the runtime hands out: pixels row after row.
struct MapScript {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t fullWidth = 0;  // 0: the same as width
    openni::PixelFormatCode format = openni::kPixelFormatRGB24;
    std::vector<uint8_t> bytes;  // the data and its size
    bool present = true;         // false: no data pointer at all

    // A 16-bit map of width x height, every pixel from value(column, row).
    template <typename Value>
    void fill16(uint32_t mapWidth, uint32_t mapHeight, Value value) {
        width = mapWidth;
        height = mapHeight;
        bytes.assign(size_t(mapWidth) * mapHeight * 2, 0);
        for (uint32_t row = 0; row < mapHeight; ++row)
            for (uint32_t column = 0; column < mapWidth; ++column) {
                uint16_t pixel = static_cast<uint16_t>(value(column, row));
                size_t at = 2 * (size_t(row) * mapWidth + column);
                bytes[at] = pixel & 0xFF;
                bytes[at + 1] = pixel >> 8;
            }
    }
};

struct UserScript {
    openni::UserId id = 0;
    openni::Point3D centreOfMass = {0, 0, 0};
    bool tracked = false;
    std::map<int, openni::SkeletonJointTransformation> joints;  // by joint id
};

// One runtime event, raised at the next update call.
struct Event {
    enum Kind {
        Gesture,           // name, position = end position
        HandCreate,        // id, position
        HandUpdate,        // id, position
        HandDestroy,       // id
        NewUser,           // id
        LostUser,          // id
        UserReEnter,       // id
        UserExit,          // id
        CalibrationStart,  // id
        CalibrationEnd,    // id, success
        PoseDetected,      // name, id
        ErrorState,        // id = the error state
    };
    Kind kind;
    uint32_t id = 0;
    openni::Point3D position = {0, 0, 0};
    std::string name;
    bool success = false;
};

struct Registration {
    std::string kind;  // "error", "gesture", "hands", "users", "reenter", "exit", "calibration", "pose"
    openni::Context* context = nullptr;
    openni::NodeHandle node = nullptr;
    void* cookie = nullptr;
    bool live = true;
    openni::ErrorStateChangedHandler error = nullptr;
    openni::GestureRecognized recognised = nullptr;
    openni::GestureProgress progress = nullptr;
    openni::HandCreate handCreate = nullptr;
    openni::HandUpdate handUpdate = nullptr;
    openni::HandDestroy handDestroy = nullptr;
    openni::UserHandler userFirst = nullptr;  // new user, re-enter or exit
    openni::UserHandler userSecond = nullptr;  // lost user
    openni::CalibrationStart calibrationStart = nullptr;
    openni::CalibrationEnd calibrationEnd = nullptr;
    openni::PoseDetectionCallback poseDetected = nullptr;
    openni::PoseDetectionCallback poseEnded = nullptr;
};

struct State {
    // Calls as text, "name(argument, ...)": handles by their role ("context",
    // "device", "depth", "image", "user", "gesture", "hands", "scene-md",
    // "depth-md", "image-md"), null pointers as "null", other pointers as
    // "ptr", callbacks as "fn", cookies as "cookie", strings quoted.
    std::vector<std::string> calls;
    bool recording = true;
    // Faults of the caller that the runtime would not forgive: a handle used
    // or given back after its release, an unknown registration handle.
    std::vector<std::string> misuse;

    std::map<std::string, openni::Status> statuses;  // a non-zero status fails that call
    std::set<int> missingNodes;                      // node types the runtime cannot create
    bool needPose = false;
    std::set<int> availableJoints;
    std::vector<UserScript> users;
    uint32_t frameId = 1;
    uint64_t clock = 0;
    MapScript depth, scene, image;
    // Projection: projective x = X * scale[0] + offset[0], y likewise, z = Z.
    float scale[2] = {1.0f, 1.0f};
    float offset[2] = {0.0f, 0.0f};
    std::vector<Event> pendingEvents;

    // Bookkeeping of the double.
    std::list<Registration> registrations;
    int liveMetaData = 0;
    int liveNodes = 0;
    int liveContexts = 0;

    // The calls whose text begins with this prefix, in order.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& call : calls)
            if (call.compare(0, prefix.size(), prefix) == 0) out.push_back(call);
        return out;
    }
    int liveRegistrations() const {
        int live = 0;
        for (const Registration& registration : registrations) live += registration.live;
        return live;
    }
};

}  // namespace openni_double

extern "C" typedef openni_double::State* (*OpenNIDoubleStateAccessor)();
// Resets the script to a runtime with every node, no users, no events.
extern "C" typedef void (*OpenNIDoubleReset)();
constexpr const char* kStateAccessorName = "openNIDoubleState";
constexpr const char* kResetName = "openNIDoubleReset";
