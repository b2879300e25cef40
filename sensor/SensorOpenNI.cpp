/*
 * Builds a set of OpenNI nodes, polls them, and publishes sampled maps as text and users, joints
 * and hands as JSON. Around the polls, runtime callbacks keep trackedHands and exitedUsers current
 * and lead each new user through pose, calibration and skeleton tracking; the JSON step reads the
 * two containers. ReadFrame works only after the constructor has reached its last step. A failed
 * update, a global error or over five seconds without a new depth frame ends the sensor for good,
 * and sharedOpenNISensor then makes another.
 */
#include "SensorOpenNI.h"

#include <boost/make_shared.hpp>

#include "SensorInstances.h"
#include "logging.h"

using namespace openni;

namespace {

const char kConstructor[] = "SensorOpenNI::SensorOpenNI";
const char kReadFrame[] = "SensorOpenNI::ReadFrame";

// Kept squared so that distances can be compared without a square root.
constexpr float kNearHandSquared = 90000.0f;  // 300 mm
constexpr uint64_t kNoDataLimitMs = 5000;
// The capacity of the id array in usersToJson; users beyond it do not appear in the frame.
constexpr int kMostUsers = 16;

// True when the map's data covers its whole resolution at this many bytes a
// pixel, as the runtime states its size; nothing else is ever read.
bool mapReadable(const MapMetaData* map, const void* data, uint32_t bytesPerPixel) {
    // pOutput is tested too because the data size compared below is read from it.
    if (!map || !map->pOutput || !data) return false;
    const uint64_t width = map->Res.X, height = map->Res.Y;
    // In 64 bits, because 65536 x 65536 pixels would come to 0 in 32 bits and pass. A 640x480 map
    // at 2 bytes needs 614400.
    return width > 0 && height > 0 && width * height * bytesPerPixel <= map->pOutput->nDataSize;
}

// The runtime's clock in milliseconds.
uint64_t runtimeClock() {
    // Starts at 0, so a call that writes nothing gives 0 and not an undefined time.
    UInt64 now = 0;
    xnOSGetTimeStamp(&now);
    return now;
}

// The 160x120 grid over an X x Y map: sample (r, c) is the pixel at column
// c * (X / 160) of row r * (Y / 120).
struct SamplingGrid {
    // Whole-number steps: 640x480 gives 4 and 4. A width that is no multiple of 160 leaves its
    // right-hand rest unsampled, and one below 160 gives step 0, which stays inside the map.
    SamplingGrid(uint32_t width, uint32_t height)
        : width(width), columnStep(width / tov::kMapWidth), rowStep(height / tov::kMapHeight) {}
    // On a 640x480 map sample (1, 2) is pixel 1 * 4 * 640 + 2 * 4 = 2568. The size_t steps keep
    // the sum out of int range limits.
    size_t pixel(int row, int column) const { return row * rowStep * width + column * columnStep; }
    size_t width, columnStep, rowStep;
};

// Does no checking of its own: the caller must have passed the map through mapReadable.
void sampleSixteenBitMap(std::string& buffer, const uint16_t* pixels, uint32_t width, uint32_t height) {
    const SamplingGrid grid(width, height);
    encodeSixteenBitMap(buffer, [&](int row, int column) { return pixels[grid.pixel(row, column)]; });
}

// A depth or label map sampled into its buffer and published; a map that
// cannot be read whole publishes the empty text.
template <typename MetaData>
void refreshSixteenBitMap(const MetaData& metaData, std::string& buffer, FB::variant& value) {
    const MapMetaData* map = metaData.pMap;
    if (mapReadable(map, metaData.pData, sizeof(*metaData.pData))) {
        sampleSixteenBitMap(buffer, metaData.pData, map->Res.X, map->Res.Y);
        value = buffer;
    } else {
        value = std::string();
    }
}

// pixelBytes: the size of the map's data, which is at least 3 bytes a pixel.
void sampleColourMap(std::string& buffer, const uint8_t* pixels, uint32_t width, uint32_t height, size_t pixelBytes) {
    // The same grid as for depth and labels, here counted in pixels and turned into bytes by the
    // factor 3.
    const SamplingGrid grid(width, height);
    // The last sample lies furthest into the map: when a fourth byte follows
    // it, one follows every sample.
    const bool fourthByteReadable = 3 * grid.pixel(tov::kMapHeight - 1, tov::kMapWidth - 1) + 4 <= pixelBytes;
    // At 640x480 the last sample is pixel 305276, and its fourth byte ends at 915832 of 921600. At
    // 160x120 it would end at 57601, one past the 57600 there are, so the encoder is told not to
    // count on it.
    encodeColourMap(
        buffer, [&](int row, int column) { return pixels + 3 * grid.pixel(row, column); }, fourthByteReadable);
}

}  // namespace

// The runtime's entry points into the sensor. The cookie of every
// registration is the sensor; a null cookie is ignored.
struct SensorOpenNI::Callbacks {
    // Turns a gesture into a request to track a hand at the gesture's end point. Nothing is added
    // to trackedHands here; that happens when the runtime answers through onHandCreate.
    static void TOV_OPENNI_CALLBACK onGestureRecognized(NodeHandle, const char* gesture, const Point3D*,
                                                        const Point3D* end, void* cookie) {
        SensorOpenNI* sensor = static_cast<SensorOpenNI*>(cookie);
        if (!sensor || !end) return;
        const Point3D at = *end;
        // A raised hand counts only over a user.
        if (xnOSStrCmp(gesture, "RaiseHand") == 0 && sensor->userLabelAt(at.X, at.Y, at.Z) == 0) return;
        // Keeps one hand from being tracked twice. A gesture 200 mm across and 200 mm up from a
        // known hand gives 80000, below 90000, and is dropped; one exactly 300 mm away is
        // accepted.
        for (const TrackedHand& hand : sensor->trackedHands) {
            const float dx = hand.position[0] - at.X, dy = hand.position[1] - at.Y, dz = hand.position[2] - at.Z;
            const float squared = dx * dx + dy * dy + dz * dz;
            if (squared < kNearHandSquared) return;  // a tracked hand is already there
        }
        // Waves, clicks and raised hands all end here once they have passed the tests above.
        xnStartTracking(sensor->handsNode, &at);
    }

    // The owner is looked up once, from the label under the starting point, and is not updated as
    // the hand moves; 0 means that no user was there. focusPosition likewise keeps the starting
    // point.
    static void TOV_OPENNI_CALLBACK onHandCreate(NodeHandle, UserId id, const Point3D* position, float,
                                                 void* cookie) {
        SensorOpenNI* sensor = static_cast<SensorOpenNI*>(cookie);
        if (!sensor || !position) return;
        const Point3D at = *position;
        TrackedHand hand;
        hand.id = id;
        hand.userId = static_cast<uint32_t>(sensor->userLabelAt(at.X, at.Y, at.Z));
        hand.position[0] = hand.focusPosition[0] = at.X;
        hand.position[1] = hand.focusPosition[1] = at.Y;
        hand.position[2] = hand.focusPosition[2] = at.Z;
        sensor->trackedHands.push_back(hand);
    }

    // Moves only the current position. An update for an id that is not in the list is dropped and
    // does not create a hand.
    static void TOV_OPENNI_CALLBACK onHandUpdate(NodeHandle, UserId id, const Point3D* position, float,
                                                 void* cookie) {
        SensorOpenNI* sensor = static_cast<SensorOpenNI*>(cookie);
        if (!sensor || !position) return;
        auto hand = sensor->firstHand(id);
        if (hand == sensor->trackedHands.end()) return;
        const Point3D at = *position;
        hand->position[0] = at.X;
        hand->position[1] = at.Y;
        hand->position[2] = at.Z;
    }

    // This is where a hand leaves the list, also after StopTrackingPoint; an unknown id is
    // ignored.
    static void TOV_OPENNI_CALLBACK onHandDestroy(NodeHandle, UserId id, float, void* cookie) {
        SensorOpenNI* sensor = static_cast<SensorOpenNI*>(cookie);
        if (!sensor) return;
        auto hand = sensor->firstHand(id);
        if (hand != sensor->trackedHands.end()) sensor->trackedHands.erase(hand);
    }

    // Forgets an earlier exit under the same id, which would otherwise hide the new user from the
    // frame JSON.
    static void TOV_OPENNI_CALLBACK onNewUser(NodeHandle, UserId user, void* cookie) {
        SensorOpenNI* sensor = static_cast<SensorOpenNI*>(cookie);
        if (!sensor) return;
        sensor->exitedUsers.erase(user);
        // Where calibration needs a pose, the path is pose detection, onPoseDetected, calibration,
        // onCalibrationEnd, tracking. Otherwise tracking starts at once.
        if (xnNeedPoseForSkeletonCalibration(sensor->userNode))
            xnStartPoseDetection(sensor->userNode, "Psi", user);
        else
            xnStartSkeletonTracking(sensor->userNode, user);
    }

    // Lost and re-entering users are visible again.
    static void TOV_OPENNI_CALLBACK onUserBack(NodeHandle, UserId user, void* cookie) {
        SensorOpenNI* sensor = static_cast<SensorOpenNI*>(cookie);
        if (sensor) sensor->exitedUsers.erase(user);
    }

    // The user is only hidden: usersToJson skips ids in this set until onUserBack or onNewUser
    // takes them out.
    static void TOV_OPENNI_CALLBACK onUserExit(NodeHandle, UserId user, void* cookie) {
        SensorOpenNI* sensor = static_cast<SensorOpenNI*>(cookie);
        if (sensor) sensor->exitedUsers.insert(user);
    }

    // Nothing to do at the start; it fills the first place of the pair that the registration
    // takes.
    static void TOV_OPENNI_CALLBACK onCalibrationStart(NodeHandle, UserId, void*) {}

    // A failed calibration goes back to waiting for the pose, so the cycle repeats until one
    // succeeds.
    static void TOV_OPENNI_CALLBACK onCalibrationEnd(NodeHandle node, UserId user, Bool success, void* cookie) {
        SensorOpenNI* sensor = static_cast<SensorOpenNI*>(cookie);
        if (!sensor) return;
        if (success)
            xnStartSkeletonTracking(node, user);
        else
            xnStartPoseDetection(sensor->userNode, "Psi", user);
    }

    // Detection for this user is stopped before calibration is requested, so that the same held
    // pose is not reported again; onCalibrationEnd restarts it if needed.
    static void TOV_OPENNI_CALLBACK onPoseDetected(NodeHandle node, const char*, UserId user, void* cookie) {
        SensorOpenNI* sensor = static_cast<SensorOpenNI*>(cookie);
        if (!sensor) return;
        xnStopPoseDetection(node, user);
        xnRequestSkeletonCalibration(sensor->userNode, user, 1);
    }
};

// Set-up runs in a fixed order, and each tested failure releases the context and returns with
// initialised still false. The object then exists but is not connected, and its destructor clears
// up what was made.
SensorOpenNI::SensorOpenNI() {
    if (xnInit(&context) != 0) {
        context = nullptr;  // nothing to give back
        FBLOG_INFO(kConstructor, "fail context init");
        return;
    }
    FBLOG_INFO(kConstructor, "ok context init");

    // Registered before any node is created, so that an error raised during the rest of the set-up
    // also marks the sensor as failed.
    if (xnRegisterToGlobalErrorStateChange(context, &SensorOpenNI::ErrorCallback, this, &errorCallbackHandle) != 0) {
        errorCallbackHandle = nullptr;
        FBLOG_INFO(kConstructor, "fail register for error callback");
        releaseContext();
        return;
    }
    FBLOG_INFO(kConstructor, "ok register for error callback");

    // Not tested here: the code that uses these objects checks them for null first.
    sceneMetaData = xnAllocateSceneMetaData();
    depthMetaData = xnAllocateDepthMetaData();
    imageMetaData = xnAllocateImageMetaData();

    // A table of the nodes the sensor cannot do without. The pointer to member lets one loop fill
    // a different handle for each row, and successAtInfo picks the log level of the success
    // message.
    struct RequiredNode {
        ProductionNodeType type;
        NodeHandle SensorOpenNI::*member;
        const char* failure;
        const char* success;
        bool successAtInfo;
    };
    static const RequiredNode required[] = {
        {kNodeDevice, &SensorOpenNI::deviceNode, "fail get device", "ok get device", false},
        {kNodeDepth, &SensorOpenNI::depthNode, "fail get depth", "ok get depth", false},
        {kNodeGesture, &SensorOpenNI::gestureNode, "fail get gesture", "ok get gesture", true},
        {kNodeHands, &SensorOpenNI::handsNode, "fail get hands", "ok get hands", true},
        {kNodeUser, &SensorOpenNI::userNode, "fail create production tree", "ok create production tree", true},
    };
    // Stops at the first node that cannot be created; the rows after it are not tried.
    for (const RequiredNode& node : required) {
        if (xnCreateAnyProductionTree(context, node.type, nullptr, &(this->*node.member), nullptr) != 0) {
            // Cleared so that the destructor does not release a handle left by a failed call.
            this->*node.member = nullptr;
            FBLOG_DEBUG(kConstructor, node.failure);
            releaseContext();
            return;
        }
        if (node.successAtInfo)
            FBLOG_INFO(kConstructor, node.success);
        else
            FBLOG_DEBUG(kConstructor, node.success);
    }

    // Colour is optional: without an image node the sensor still connects, and ReadFrame publishes
    // an empty colour map.
    if (xnCreateAnyProductionTree(context, kNodeImage, nullptr, &imageNode, nullptr) != 0) {
        imageNode = nullptr;
        FBLOG_DEBUG(kConstructor, "fail create image node");
    } else {
        FBLOG_INFO(kConstructor, "ok create production tree");
        hasImage = true;
    }

    // Configuration and registrations: their results are not tested.
    xnSetGlobalMirror(context, 1);
    // Each registration passes this as its cookie, so the object must stay at its address until
    // endNodeRegistrations has run. The handles filled in here are what that method needs.
    xnRegisterGestureCallbacks(gestureNode, &Callbacks::onGestureRecognized, nullptr, this, &gestureCallbacksHandle);
    xnRegisterHandCallbacks(handsNode, &Callbacks::onHandCreate, &Callbacks::onHandUpdate, &Callbacks::onHandDestroy,
                            this, &handCallbacksHandle);
    // The lost-user place is given onUserBack too, so losing a user takes the id out of
    // exitedUsers.
    xnRegisterUserCallbacks(userNode, &Callbacks::onNewUser, &Callbacks::onUserBack, this, &userCallbacksHandle);
    xnRegisterToUserReEnter(userNode, &Callbacks::onUserBack, this, &userReEnterHandle);
    xnRegisterToUserExit(userNode, &Callbacks::onUserExit, this, &userExitHandle);
    // The full profile asks for every joint; with a smaller one, jointsToJson would find fewer
    // joints available.
    xnSetSkeletonProfile(userNode, kSkeletonProfileAll);
    xnRegisterCalibrationCallbacks(userNode, &Callbacks::onCalibrationStart, &Callbacks::onCalibrationEnd, this,
                                   &calibrationCallbacksHandle);
    xnSetSkeletonSmoothing(userNode, 0.5f);
    xnRegisterToPoseCallbacks(userNode, &Callbacks::onPoseDetected, nullptr, this, &poseCallbacksHandle);
    // RaiseHand is not added here; it is switched on and off through SetHandRaise.
    xnAddGesture(gestureNode, "Wave", nullptr);
    xnAddGesture(gestureNode, "Click", nullptr);

    // The nodes deliver no data until they are generating, so this has to come before the first
    // update.
    if (xnStartGeneratingAll(context) != 0) {
        FBLOG_INFO(kConstructor, "fail start generating");
        releaseContext();
        return;
    }
    FBLOG_INFO(kConstructor, "ok start generating");

    // Waits for first data from all nodes, so the constructor may block here; the polls in
    // ReadFrame use the call that does not wait.
    if (xnWaitAndUpdateAll(context) != 0) {
        FBLOG_INFO(kConstructor, "fail read frame");
        releaseContext();
        return;
    }
    FBLOG_INFO(kConstructor, "ok read frame");
    // The last step, so IsConnected cannot be true for a sensor that is only partly set up.
    initialised = true;
}

// Takes things down from the outside in: callbacks first, because they carry this object's
// address, then metadata, nodes and finally the context. It must also cope with a constructor that
// stopped early, hence the null tests.
SensorOpenNI::~SensorOpenNI() {
    endNodeRegistrations();
    if (context && errorCallbackHandle) {
        xnUnregisterFromGlobalErrorStateChange(context, errorCallbackHandle);
        // Cleared so that releaseContext, called at the end, does not unregister it a second time.
        errorCallbackHandle = nullptr;
    }

    if (sceneMetaData) xnFreeSceneMetaData(sceneMetaData);
    sceneMetaData = nullptr;
    if (depthMetaData) xnFreeDepthMetaData(depthMetaData);
    depthMetaData = nullptr;
    if (imageMetaData) xnFreeImageMetaData(imageMetaData);
    imageMetaData = nullptr;

    // imageNode is null when there is no colour, and any node after a failed one is still null;
    // both are passed over.
    for (NodeHandle* node : {&handsNode, &userNode, &gestureNode, &depthNode, &deviceNode, &imageNode}) {
        if (*node) xnProductionNodeRelease(*node);
        *node = nullptr;
    }
    releaseContext();
}

// Shared by the failing paths of the constructor and by the destructor. Clearing context makes a
// second call do nothing.
void SensorOpenNI::releaseContext() {
    if (!context) return;
    // Unregistering needs the context, so it comes before the release.
    if (errorCallbackHandle) xnUnregisterFromGlobalErrorStateChange(context, errorCallbackHandle);
    errorCallbackHandle = nullptr;
    xnContextRelease(context);
    context = nullptr;
}

// Pairs each handle with the node it was registered on and with the matching unregister call. The
// nodes must still be held, so the destructor runs this before it releases them.
void SensorOpenNI::endNodeRegistrations() {
    struct Registration {
        CallbackHandle* handle;
        NodeHandle node;
        const Function<void(NodeHandle, CallbackHandle)>& unregister;
    };
    const Registration registrations[] = {
        {&gestureCallbacksHandle, gestureNode, xnUnregisterGestureCallbacks},
        {&handCallbacksHandle, handsNode, xnUnregisterHandCallbacks},
        {&userCallbacksHandle, userNode, xnUnregisterUserCallbacks},
        {&userReEnterHandle, userNode, xnUnregisterFromUserReEnter},
        {&userExitHandle, userNode, xnUnregisterFromUserExit},
        {&calibrationCallbacksHandle, userNode, xnUnregisterCalibrationCallbacks},
        {&poseCallbacksHandle, userNode, xnUnregisterFromPoseCallbacks},
    };
    for (const Registration& registration : registrations) {
        // A null handle means that set-up never got as far as this registration, or that it gave
        // no handle.
        if (*registration.handle && registration.node) registration.unregister(registration.node, *registration.handle);
        *registration.handle = nullptr;
    }
}

// A failed update clears initialised; errors and the time-out set failed. Nothing after
// construction reverses either one.
bool SensorOpenNI::IsConnected() { return initialised && !failed; }

const std::string& SensorOpenNI::GetFrameJson() { return frameJson; }

// May be called with state 0, which is logged like the others but neither sets failed nor clears
// it.
void TOV_OPENNI_CALLBACK SensorOpenNI::ErrorCallback(Status errorState, void* cookie) {
    FBLOG_INFO("SensorOpenNI::ErrorCallback", "global error!");
    SensorOpenNI* sensor = static_cast<SensorOpenNI*>(cookie);
    if (errorState != 0 && sensor) sensor->failed = true;
}

// Only asks the runtime to stop. The hand stays in trackedHands, and in the JSON, until
// onHandDestroy is called for it.
void SensorOpenNI::StopTrackingPoint(int id) { xnStopTracking(handsNode, static_cast<UserId>(id)); }

// Adds or removes the gesture by the exact name that onGestureRecognized compares with; the two
// strings must stay the same.
void SensorOpenNI::SetHandRaise(bool enable) {
    if (enable)
        xnAddGesture(gestureNode, "RaiseHand", nullptr);
    else
        xnRemoveGesture(gestureNode, "RaiseHand");
}

// Returns end() for an unknown id, so callers must compare before they use the result. If an id is
// listed twice, the earlier entry is found.
std::list<TrackedHand>::iterator SensorOpenNI::firstHand(uint32_t id) {
    for (auto hand = trackedHands.begin(); hand != trackedHands.end(); ++hand)
        if (hand->id == id) return hand;
    return trackedHands.end();
}

// Projects a real-world point onto the depth map and returns the user label of that pixel. 0
// stands both for background and for any case where no label can be read.
int SensorOpenNI::userLabelAt(float x, float y, float z) {
    const Point3D world = {x, y, z};
    Point3D projective = {-1.0f, -1.0f, -1.0f};  // outside the map if the projection fails
    // A point that is still at -1 after this call fails the range test below, and the answer is 0.
    xnConvertRealWorldToProjective(depthNode, 1, &world, &projective);
    // A failed fetch leaves the metadata on an earlier frame's labels, which
    // the runtime may have freed: no label map, no user.
    if (!sceneMetaData || xnGetUserPixels(userNode, 0, sceneMetaData) != 0) return 0;
    const MapMetaData* map = sceneMetaData->pMap;
    const Label* labels = sceneMetaData->pData;
    // Checked before any label is read, because the index below relies on the full width and
    // height being there.
    if (!mapReadable(map, labels, sizeof(Label))) return 0;
    const uint32_t width = map->Res.X, height = map->Res.Y;
    // Truncated toward zero, so (-1, 0) still lands on column or row 0. The
    // range is tested before the conversion to an integer, which also keeps
    // NaN and huge values out.
    const double columnAt = projective.X, rowAt = projective.Y;
    if (!(columnAt > -1.0 && columnAt < width && rowAt > -1.0 && rowAt < height)) return 0;
    // On a 640x480 map the projected point (-0.5, 10.7) becomes column 0 of row 10, which is label
    // 10 * 640 + 0 = 6400.
    const uint32_t column = static_cast<uint32_t>(static_cast<int32_t>(columnAt));
    const uint32_t row = static_cast<uint32_t>(static_cast<int32_t>(rowAt));
    return labels[static_cast<size_t>(row) * width + column];
}

// Whether there is a new frame is decided by the depth frame number alone; labels and colour are
// fetched only after it has changed. The maps not asked for keep their values, and the JSON is
// rewritten for every new frame.
bool SensorOpenNI::ReadFrame(bool updateDepth, bool updateImage, bool updateLabelMap) {
    if (!IsConnected()) return false;
    // A failed update is final: initialised goes back to false, and later calls return at the
    // first test.
    if (xnWaitNoneUpdateAll(context) != 0) {
        FBLOG_INFO(kReadFrame, "fail wait & update");
        initialised = false;
        return false;
    }

    // Without the metadata objects the runtime allocated at set-up there is
    // nothing to read a frame into.
    if (!depthMetaData || !depthMetaData->pMap || !depthMetaData->pMap->pOutput || !sceneMetaData) return false;
    xnGetDepthMetaData(depthNode, depthMetaData);
    // Set even when the frame turns out not to be new: from here on the metadata has been filled,
    // and the point conversions may use its resolution.
    depthFrameRead = true;
    const int32_t frameId = static_cast<int32_t>(depthMetaData->pMap->pOutput->nFrameID);
    // Tested for equality and not for order, so a frame counter that starts again still counts as
    // a new frame.
    if (frameId == lastFrameId) {
        // UINT64_MAX stands for no time noted yet. Left in place, the subtraction would wrap: at
        // clock 100000 it gives 100001, and the sensor would time out on its first repeated frame.
        if (lastNewFrameTime == UINT64_MAX) lastNewFrameTime = runtimeClock();  // the clock starts
        // With the last new frame at 20000, a poll at 25000 still passes and one at 25001 ends the
        // sensor.
        if (runtimeClock() - lastNewFrameTime > kNoDataLimitMs) {
            FBLOG_INFO(kReadFrame, "timed out waiting for new data!");
            failed = true;
        }
        return false;
    }

    // Noted before the maps are read, so a map that cannot be read does not make the same frame
    // count as new again.
    lastFrameId = frameId;
    lastNewFrameTime = runtimeClock();
    // On failure the scene metadata still points at an earlier frame's labels,
    // which the runtime may have freed: this frame has no label map.
    const bool labelsFetched = xnGetUserPixels(userNode, 0, sceneMetaData) == 0;

    if (updateDepth) refreshSixteenBitMap(*depthMetaData, depthBuffer, depthMap);
    // Colour is fetched on request only; when it cannot be read, the value becomes empty and does
    // not keep an older picture.
    if (updateImage && hasImage) {
        const MapMetaData* map = nullptr;
        if (imageMetaData) {
            xnGetImageMetaData(imageNode, imageMetaData);
            map = imageMetaData->pMap;
        }
        // Only 3 bytes a pixel can be sampled; any other layout gives no colour map.
        if (map && map->PixelFormat == kPixelFormatRGB24 && mapReadable(map, imageMetaData->pData, 3)) {
            sampleColourMap(imageBuffer, imageMetaData->pData, map->Res.X, map->Res.Y, map->pOutput->nDataSize);
            imageMap = imageBuffer;
        } else {
            imageMap = std::string();
        }
    }
    // Applies whether or not colour was asked for, so the value is an empty text after the first
    // new frame.
    if (!hasImage) imageMap = std::string();
    // Uses labelsFetched because the metadata pointers alone do not show that the fetch failed.
    if (updateLabelMap) {
        if (labelsFetched)
            refreshSixteenBitMap(*sceneMetaData, labelBuffer, labelMap);
        else
            labelMap = std::string();
    }

    // Comes after lastFrameId and lastNewFrameTime are set, since both go into the text.
    frameToJson(frameTree);
    frameJson = jsonWriter.write(frameTree);
    return true;
}

// The timestamp is the runtime clock at the moment this object saw the new frame, not a time
// carried by the frame itself.
void SensorOpenNI::frameToJson(Json::Value& root) {
    handsToJson(root["hands"]);
    usersToJson(root["users"]);
    root["frameId"] = Json::Value(static_cast<Json::Int>(lastFrameId));
    root["timestamp"] = tov::jsonReal(static_cast<double>(lastNewFrameTime));
}

// The number of hands is known beforehand, so the array is sized first and each entry is then
// overwritten in full; nothing of a hand that has gone stays behind.
void SensorOpenNI::handsToJson(Json::Value& hands) {
    tov::resizeJsonArray(hands, static_cast<Json::ArrayIndex>(trackedHands.size()));
    Json::ArrayIndex index = 0;
    for (const TrackedHand& hand : trackedHands) {
        Json::Value& entry = hands[index++];
        positionToJson(entry["focusposition"], hand.focusPosition[0], hand.focusPosition[1], hand.focusPosition[2]);
        entry["id"] = Json::Value(static_cast<Json::Int>(hand.id));
        positionToJson(entry["position"], hand.position[0], hand.position[1], hand.position[2]);
        entry["userid"] = Json::Value(static_cast<Json::Int>(hand.userId));
    }
}

// Lists the users that have not exited, with or without a skeleton. With ids 1, 2 and 3 and user 2
// exited, users 1 and 3 become entries 0 and 1, and the array is cut to two.
void SensorOpenNI::usersToJson(Json::Value& users) {
    UserId ids[kMostUsers] = {};
    // Goes in as the capacity of ids and comes back as the number of users.
    uint16_t count = kMostUsers;
    // A failed call says nothing about the array: no users then.
    if (xnGetUsers(userNode, ids, &count) != 0) count = 0;
    // Keeps the loop inside ids whatever count comes back.
    if (count > kMostUsers) count = kMostUsers;

    // Filled from the front, then cut to the users written.
    Json::ArrayIndex written = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const UserId id = ids[i];
        if (exitedUsers.count(id)) continue;
        // Zeroed first, so a user whose centre cannot be read gets the origin and not leftover
        // values.
        Point3D centre = {0.0f, 0.0f, 0.0f};
        xnGetUserCoM(userNode, id, &centre);
        Json::Value& user = users[written++];
        user["tracked"] = Json::Value(static_cast<Json::Int>(xnIsSkeletonTracking(userNode, id)));
        positionToJson(user["centerofmass"], centre.X, centre.Y, centre.Z);
        user["id"] = Json::Value(static_cast<Json::UInt>(id));
        jointsToJson(user["joints"], id);
    }
    tov::resizeJsonArray(users, written);
}

// Makes two passes: the first counts the available joints so that the array can be sized, the
// second fills it. A user without a tracked skeleton gets an empty array, which also drops joints
// kept from an earlier frame.
void SensorOpenNI::jointsToJson(Json::Value& joints, UserId user) {
    if (!xnIsSkeletonTracking(userNode, user)) {
        tov::resizeJsonArray(joints, 0);
        return;
    }
    // Indexed directly by joint number, hence one more entry than the highest number.
    bool available[kJointRightFoot + 1] = {};
    Json::ArrayIndex count = 0;
    for (int joint = kJointHead; joint <= kJointRightFoot; ++joint) {
        // Remembered so that both passes agree; asking again could give more or fewer joints than
        // the array was sized for.
        available[joint] = xnIsJointAvailable(userNode, static_cast<SkeletonJoint>(joint)) != 0;
        count += available[joint];
    }
    tov::resizeJsonArray(joints, count);
    Json::ArrayIndex index = 0;
    for (int joint = kJointHead; joint <= kJointRightFoot; ++joint) {
        if (!available[joint]) continue;
        // Zeroed so that a joint the call does not fill is written with confidence 0.
        SkeletonJointTransformation transformation = {};
        xnGetSkeletonJoint(userNode, user, static_cast<SkeletonJoint>(joint), &transformation);
        const SkeletonJointPosition position = transformation.position;
        const SkeletonJointOrientation orientation = transformation.orientation;
        Json::Value& entry = joints[index++];
        entry["id"] = Json::Value(static_cast<Json::Int>(joint));
        positionToJson(entry["position"], position.position.X, position.position.Y, position.position.Z);
        rotationToJson(entry["rotation"], orientation.orientation);
        entry["positionconfidence"] = tov::jsonReal(position.fConfidence);
        entry["rotationconfidence"] = tov::jsonReal(orientation.fConfidence);
    }
}

// No scaling here: OpenNI positions are already in millimetres, the unit that the Kinect side
// converts to.
void SensorOpenNI::positionToJson(Json::Value& point, float x, float y, float z) { tov::setJsonPoint(point, x, y, z); }

void SensorOpenNI::rotationToJson(Json::Value& rotation, const Matrix3X3& matrix) {
    // Row after row in the runtime; column after column (X, Y, Z axes) in the text.
    static const int order[9] = {0, 3, 6, 1, 4, 7, 2, 5, 8};
    tov::resizeJsonArray(rotation, 9);
    // Number 1 of the text takes element 3, the first number of the second row, so numbers 0 to 2
    // are the X axis.
    for (Json::ArrayIndex i = 0; i < 9; ++i) rotation[i] = tov::jsonReal(matrix.elements[order[i]]);
}

// Takes x and y in the 160-wide map space and z in millimetres.
std::vector<FB::variant> SensorOpenNI::ConvertImageToWorldSpace(const std::vector<double>& values) {
    return convertPoints(values, true);
}

std::vector<FB::variant> SensorOpenNI::ConvertWorldToImageSpace(const std::vector<double>& values) {
    return convertPoints(values, false);
}

// Serves both directions: one of the two scales is always 1, so x and y are scaled either before
// the runtime's conversion or after it. The result has three numbers for each whole triple, or
// none before the first depth update.
std::vector<FB::variant> SensorOpenNI::convertPoints(const std::vector<double>& values, bool toWorld) {
    std::vector<FB::variant> result;
    const uint32_t fullWidth = depthFullWidth();
    const size_t count = values.size() / 3;  // whole triples only
    if (fullWidth == 0 || count == 0) return result;
    // Map space is 160 wide; both x and y scale by the full X resolution.
    const double toPixels = fullWidth / 160.0, toGrid = 160.0 / fullWidth;
    // With a full width of 640, map point (80, 60) is scaled by 4 to pixel (320, 240) on the way
    // to the world; coming back, the factor is 0.25. z is a distance and is not scaled.
    const double inScale = toWorld ? toPixels : 1.0, outScale = toWorld ? 1.0 : toGrid;
    std::vector<Point3D> points(count);
    for (size_t i = 0; i < count; ++i) {
        points[i].X = static_cast<float>(values[3 * i] * inScale);
        points[i].Y = static_cast<float>(values[3 * i + 1] * inScale);
        points[i].Z = static_cast<float>(values[3 * i + 2]);
    }
    // The same array is passed as source and target, so the conversion overwrites the points in
    // place.
    const uint32_t n = static_cast<uint32_t>(count);
    if (toWorld)
        xnConvertProjectiveToRealWorld(depthNode, n, points.data(), points.data());
    else
        xnConvertRealWorldToProjective(depthNode, n, points.data(), points.data());
    result.reserve(3 * count);
    // Written flat as x, y, z in the order of the input, so point i starts at place 3 * i.
    for (const Point3D& point : points) {
        result.emplace_back(static_cast<double>(point.X) * outScale);
        result.emplace_back(static_cast<double>(point.Y) * outScale);
        result.emplace_back(static_cast<double>(point.Z));
    }
    return result;
}

// Gives the full map width, FullRes, and not Res, which is what the map sampling uses. 0 tells
// convertPoints that there is no scale yet, and also keeps it from dividing by zero.
uint32_t SensorOpenNI::depthFullWidth() const {
    // Before the first update has filled the metadata there is no scale to
    // convert with, and the conversions give the empty list.
    if (!depthFrameRead || !depthMetaData || !depthMetaData->pMap) return 0;
    return depthMetaData->pMap->FullRes.X;
}

// Never returns empty, but the new sensor may be unconnected, in which case the next call tries
// again. The holder is used here without a lock, so calls must not overlap.
boost::shared_ptr<SensorOpenNI> sharedOpenNISensor() {
    if (openNIInstance && openNIInstance->IsConnected()) return openNIInstance;
    // Dropped first, so that an old sensor nobody else holds gives its nodes
    // and context back before the runtime is started again.
    openNIInstance.reset();
    openNIInstance = boost::make_shared<SensorOpenNI>();
    return openNIInstance;
}
