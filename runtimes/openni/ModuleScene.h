#pragma once
// The module's one scene, shared by all its nodes: the Kinect stand-in's
// people seen through OpenNI's units (world space in mm, maps of 640x480) and
// joint set, the frame clock on a thread of its own, the test controls'
// settings and the log. It lives on the heap and is never freed: the runtime
// may destroy our nodes from the process's exit handlers, after this library's
// static objects are gone.

#include <XnModuleInterface.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Scene.h"

namespace openni_module {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr uint32_t kFramesPerSecond = 30;
constexpr XnDepthPixel kMaxDepth = 10000;  // mm
// Field of view of the 640x480 maps, radians: the stand-in's focal length of
// 571.26 pixels at this width.
constexpr double kHorizontalFieldOfView = 1.0210176;
constexpr double kVerticalFieldOfView = 0.7949421;
constexpr int kJointSlots = XN_SKEL_RIGHT_FOOT + 1;  // indexed by joint id, 0 unused
constexpr uint32_t kLostAfterFrames = 30;            // from exit to lost
// The stand-in's fourth place and beyond are behind this sensor's wall.
constexpr int kMostPeople = 3;

// One visible person of a frame.
struct Person {
    XnUserID id;  // place + 1
    XnPoint3D joints[kJointSlots];  // world space, mm; only the joints of kJointIds
    XnPoint3D centreOfMass;
};

// The joints this runtime knows: the stand-in's 20, without collars and
// fingertips.
extern const XnSkeletonJoint kJointIds[20];

// One rendered frame.
struct Frame {
    uint32_t number = 0;
    std::vector<Person> people;
    std::vector<XnDepthPixel> depth;  // mm, row after row
    std::vector<XnLabel> labels;      // user id or 0
    std::vector<uint8_t> rgb;         // red, green, blue
};

struct NewDataHandler {
    XnModuleStateChangedHandler handler;
    void* cookie;
    const std::atomic<bool>* generating;  // the node's flag: only generating nodes are told
};

class ModuleScene {
public:
    static ModuleScene& get();

    // The newest frame number; 0 before the first tick.
    uint32_t latestFrame() const { return frameNumber.load(); }
    // The frame a node updates to. All nodes of one update round of the
    // runtime get the same frame, even when the clock ticks between them, so
    // a label map always matches its depth map: a round ends when a node
    // that took the round's frame asks again.
    uint32_t frameForUpdate(const void* node);
    void forgetNode(const void* node);
    // The people of frame n with the settings of now (cheap, no maps).
    std::vector<Person> people(uint32_t frame);
    // Frame n, drawn on first request; the reference holds until the next call.
    const Frame& frame(uint32_t number);
    static XnUInt64 timestamp(uint32_t frame) { return XnUInt64(frame) * 1000000 / kFramesPerSecond; }  // µs

    // Node life: generators start the frame thread; the last one stops it.
    void nodeCreated(const char* name, bool generator);
    void nodeDestroyed(const char* name, bool generator);
    XnCallbackHandle addNewDataHandler(const NewDataHandler& handler);
    void removeNewDataHandler(XnCallbackHandle handle);
    // Every handler of a node that goes, whether or not the runtime removed it.
    void removeNewDataHandlers(const std::atomic<bool>* generating);
    // From now on the frame thread tells no handler: the process is ending.
    void stopNotifying();

    bool offers(XnProductionNodeType type);
    bool needPose();
    // True when the calibration that ends now fails.
    bool takeCalibrationFailure();

    void log(const std::string& line);

    // Controls.
    void reset();
    void setPeople(int people);
    void setMotion(standin::Motion motion);
    void failCalibrations(int count);
    void setNeedPose(bool needed);
    void setNodeMissing(int type, bool missing);
    void setPlugged(bool plugged);
    void setStalled(bool stalled);
    std::string copyLog();
    void clearLog();
    int liveNodes();
    bool frameThreadRunning();

private:
    struct Runner;  // the frame thread and its stop flag
    ModuleScene() = default;
    // The stand-in's skeletons of frame n with the settings of now, seen from this sensor.
    void skeletons(uint32_t frame, kinect::SkeletonFrame& out);
    static std::vector<Person> peopleOf(const kinect::SkeletonFrame& skeletons);

    std::atomic<uint32_t> frameNumber{0};

    // Settings, the log and node counts, under `mutex`.
    std::mutex mutex;
    int peopleCount = 1;
    standin::Motion motion = standin::Motion::Wave;
    int calibrationFailures = 0;
    bool poseNeeded = true;
    std::set<int> missingNodes;
    bool plugged = true;
    bool stalled = false;
    std::string logText;
    int nodes = 0;
    int generators = 0;
    Runner* runner = nullptr;  // on the heap, like the scene: never destroyed while its thread runs
    std::condition_variable wake;

    // Held while the frame thread tells the handlers, so that a handler is
    // never called after its removal returned.
    std::mutex handlerMutex;
    std::list<NewDataHandler> handlers;
    bool notifying = true;

    // The update round, under roundMutex.
    std::mutex roundMutex;
    uint32_t roundFrame = 0;
    std::set<const void*> updatedThisRound;

    // Main-thread drawing cache.
    std::mutex frameMutex;
    Frame drawn;
    std::vector<uint16_t> kinectDepth;
    std::vector<uint8_t> kinectColour;
};

}  // namespace openni_module
