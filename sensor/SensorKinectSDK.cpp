/*
 * Polls a Kinect for skeletons, depth with player index and colour, and turns them into the frame
 * JSON and the base64 map values. The constructor finds the runtime's exports, opens the streams
 * and sets connected as its last step; ReadFrame then works from one skeleton frame, using its
 * tracking ids to label the depth pixels. A failing skeleton call sets failed, which nothing
 * clears, so recovery means a new object. Such objects are made by sharedKinectSensor and by the
 * runtime's status callback, and both put them in the locked holder.
 */
#include "SensorKinectSDK.h"

#include <boost/make_shared.hpp>

#include <utility>

#include "Library.h"
#include "SensorInstances.h"

namespace {

// An export of the runtime, which probeKinectRuntime has found or loaded.
template <class Function>
Function runtimeExport(platform::LibraryHandle library, unsigned ordinal) {
    // The cast is unchecked: Function must match the export's real signature and calling
    // convention, and callers test the result for null.
    return reinterpret_cast<Function>(platform::resolveOrdinal(library, ordinal));
}

// A success status is no promise of output. The slots' tracking states are
// set out of range before the call: a frame that still holds one was not
// written by the runtime.
void markUnwritten(kinect::SkeletonFrame& frame) {
    // Zero would not do as the mark, because the range test in written() has to tell it from every
    // real state.
    for (kinect::SkeletonRecord& skeleton : frame.skeletons) skeleton.trackingState = -1;
}

// One slot out of range rejects the whole frame, since a partly filled frame cannot be told from
// leftovers.
bool written(const kinect::SkeletonFrame& frame) {
    for (const kinect::SkeletonRecord& skeleton : frame.skeletons)
        if (skeleton.trackingState < kinect::kSkeletonNotTracked || skeleton.trackingState > kinect::kSkeletonTracked)
            return false;
    return true;
}

// The rows are read at the stream's own strides, so only a frame of exactly
// that pitch and at least its size can be read.
bool holdsFrame(const kinect::LockedRect& locked, int32_t rowBytes, int32_t rows) {
    // The product is taken in 64 bits, so that it cannot overflow before it is compared with the
    // size.
    return locked.bits && locked.pitch == rowBytes &&
           static_cast<int64_t>(locked.size) >= static_cast<int64_t>(rowBytes) * rows;
}

// A 16-bit depth pixel: bits 3 to 15 the depth in mm, bits 0 to 2 the player.
inline uint16_t depthPixel(const uint8_t* bytes) {
    // Low byte first: bytes 0x42 0x1F give 0x1F42 = 8002, which is depth 8002 >> 3 = 1000 mm and
    // player 8002 & 7 = 2.
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

// The result depends on the library alone: a missing callback export still gives true, just
// without status reports.
bool probeKinectRuntime() {
    platform::LibraryHandle library = platform::probeLibrary(kinect::kLibraryName);
    if (!library) return false;
    auto setStatusCallback =
        runtimeExport<kinect::SetStatusCallbackFunction>(library, kinect::kOrdinalSetStatusCallback);
    if (setStatusCallback) {
        // Nothing ever takes the callback back from the runtime, so the code
        // it points into must outlive any unloading of this library by the
        // browser: keep the library that holds it loaded for good.
        static const bool pinned = platform::pinLibraryContaining(reinterpret_cast<const void*>(&onKinectStatus));
        (void)pinned;
        // Runs on every probe, not only the first, so each call registers the same function again.
        setStatusCallback(&onKinectStatus, nullptr);
    }
    return true;
}

// Every early return leaves connected false but the object valid, so callers must ask IsConnected
// before they expect frames.
SensorKinectSDK::SensorKinectSDK(const wchar_t* instanceName) {
    // Twice, so the status callback is registered twice, as before.
    if (!probeKinectRuntime() || !probeKinectRuntime()) return;
    platform::LibraryHandle library = platform::findLoadedLibrary(kinect::kLibraryName);

    kinect::RuntimeSensor* sensor = nullptr;
    // A named instance is created by that name; without a name the runtime must report at least
    // one sensor, and index 0 is taken.
    if (instanceName) {
        auto create = runtimeExport<kinect::CreateSensorByNameFunction>(library, kinect::kOrdinalCreateSensorByName);
        if (!create || kinect::failed(create(instanceName, &sensor)) || !sensor) return;
    } else {
        auto count = runtimeExport<kinect::SensorCountFunction>(library, kinect::kOrdinalSensorCount);
        auto create = runtimeExport<kinect::CreateSensorByIndexFunction>(library, kinect::kOrdinalCreateSensorByIndex);
        int32_t sensors = 0;
        if (!count || !create || kinect::failed(count(&sensors)) || sensors < 1) return;
        if (kinect::failed(create(0, &sensor)) || !sensor) return;
    }
    // Kept in the member before the set-up calls, so that the destructor shuts down and releases
    // the sensor even if one of them fails.
    runtimeSensor = sensor;

    // Initialize has to come before skeleton tracking and the streams, and has to name every kind
    // of data that is opened below.
    if (kinect::failed(runtimeSensor->Initialize(kinect::kUseDepthWithPlayerIndex | kinect::kUseColour |
                                                 kinect::kUseSkeleton)))
        return;
    if (kinect::failed(runtimeSensor->EnableSkeletonTracking(nullptr, 0))) return;
    if (kinect::failed(runtimeSensor->OpenImageStream(kinect::kImageDepthWithPlayerIndex, kinect::kResolution320x240, 0,
                                                      2, nullptr, &depthStream)))
        return;
    if (kinect::failed(
            runtimeSensor->OpenImageStream(kinect::kImageColour, kinect::kResolution640x480, 0, 2, nullptr, &imageStream)))
        return;
    // Reached only when both streams are open, so ReadFrame can use either handle without testing
    // it.
    connected = true;
}

// Shutdown goes through the interface that Release gives up, so it must come first. An object
// whose set-up never got a sensor has nothing to undo.
SensorKinectSDK::~SensorKinectSDK() {
    if (runtimeSensor) {
        runtimeSensor->Shutdown();
        runtimeSensor->Release();
        runtimeSensor = nullptr;
    }
}

bool SensorKinectSDK::IsConnected() { return connected && !failed; }

const std::string& SensorKinectSDK::GetFrameJson() { return frameJson; }

std::vector<FB::variant> SensorKinectSDK::ConvertWorldToImageSpace(const std::vector<double>& points) {
    return tov::kinectWorldToImageSpace(points);
}

std::vector<FB::variant> SensorKinectSDK::ConvertImageToWorldSpace(const std::vector<double>& points) {
    return tov::kinectImageToWorldSpace(points);
}

// The skeleton frame sets the pace: without a new one no stream is touched. The images are read
// before the JSON is rewritten, so a false result leaves the previous JSON text in place.
bool SensorKinectSDK::ReadFrame(bool updateDepth, bool updateImage, bool updateLabelMap) {
    if (!IsConnected()) return false;

    kinect::SkeletonFrame skeletons;
    markUnwritten(skeletons);
    kinect::Result result = runtimeSensor->GetNextSkeletonFrame(0, &skeletons);
    // An unwritten frame is treated as a real failure, not as a frame that is not ready yet, and
    // so ends this sensor.
    if (!kinect::failed(result) && !written(skeletons)) result = kinect::kFailed;
    if (kinect::failed(result)) {
        // Having no frame yet is the normal answer of a poll that waits 0 ms; any other error is
        // final.
        if (result != kinect::kNoFrameYet) failed = true;
        return false;
    }
    // Smooths in place, so it must run before the labels and the JSON are taken from the frame.
    if (kinect::failed(runtimeSensor->SmoothSkeletonFrame(&skeletons, nullptr))) {
        failed = true;
        return false;
    }

    // A stream with nothing ready ends this call but does not set failed, so a later poll can
    // still succeed.
    if ((updateDepth || updateLabelMap) && !readDepthAndLabels(skeletons, updateDepth, updateLabelMap)) return false;
    if (updateImage && !readColour()) return false;

    frameToJson(frameTree, skeletons);
    frameJson = jsonWriter.write(frameTree);
    return true;
}

// On true the caller owns a locked texture and a stream frame, and must give both back through
// unlockFrame. On false whatever was taken has already been returned, in reverse order.
bool SensorKinectSDK::lockNextFrame(kinect::Handle stream, kinect::ImageFrame& frame, kinect::LockedRect& locked,
                                    int32_t rowBytes, int32_t rows) {
    if (kinect::failed(runtimeSensor->GetNextStreamFrame(stream, 0, &frame)) || !frame.texture) return false;
    // The lock failed, so the frame goes back without an unlock.
    if (kinect::failed(frame.texture->LockRect(0, &locked, nullptr, 0))) {
        runtimeSensor->ReleaseStreamFrame(stream, &frame);
        return false;
    }
    if (!holdsFrame(locked, rowBytes, rows)) {
        unlockFrame(stream, frame);
        return false;
    }
    return true;
}

// The texture belongs to the frame, so it is unlocked before the frame is returned to the stream.
void SensorKinectSDK::unlockFrame(kinect::Handle stream, kinect::ImageFrame& frame) {
    frame.texture->UnlockRect(0);
    runtimeSensor->ReleaseStreamFrame(stream, &frame);
}

// Depth and labels come from the same pixels, so one locked frame serves both maps. The encoders
// read straight from the texture and have to finish before it is unlocked.
bool SensorKinectSDK::readDepthAndLabels(const kinect::SkeletonFrame& skeletons, bool updateDepth,
                                         bool updateLabelMap) {
    kinect::ImageFrame frame{};
    kinect::LockedRect locked{};
    if (!lockNextFrame(depthStream, frame, locked, kinect::kDepthRowBytes, kinect::kDepthHeight)) return false;

    // Player index p (1 to 6) is skeleton slot p - 1, tracked or not.
    uint16_t labels[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // Entries 0 and 7 stay 0: the three player bits can hold 0 to 7, so the table needs eight
    // entries although there are only six slots. Tracking ids are cut to their low 16 bits to fit
    // a label sample.
    for (int p = 1; p <= kinect::kSkeletonSlots; ++p) labels[p] = static_cast<uint16_t>(skeletons.skeletons[p - 1].trackingId);

    // Every second pixel of every second row.
    auto pixelAt = [&](int row, int column) {
        // Two rows down is 2 * kDepthRowBytes, and two 2-byte pixels across is 4 bytes: sample (0,
        // 5) starts at byte 20, which is pixel 10.
        return depthPixel(locked.bits + 2 * row * kinect::kDepthRowBytes + 4 * column);
    };
    if (updateDepth)
        encodeSixteenBitMap(depthBuffer,
                            [&](int row, int column) { return static_cast<uint16_t>(pixelAt(row, column) >> 3); });
    if (updateLabelMap)
        encodeSixteenBitMap(labelBuffer, [&](int row, int column) { return labels[pixelAt(row, column) & 7]; });

    // The text is complete in the buffers by now, so the frame can go back before the map values
    // are assigned.
    unlockFrame(depthStream, frame);
    if (updateDepth) depthMap = depthBuffer;
    if (updateLabelMap) labelMap = labelBuffer;
    return true;
}

// Steps four pixels of 4 bytes at a time, so column 159 starts at byte 2544 of its row, which is
// pixel 636 of 640.
bool SensorKinectSDK::readColour() {
    kinect::ImageFrame frame{};
    kinect::LockedRect locked{};
    if (!lockNextFrame(imageStream, frame, locked, kinect::kColourRowBytes, kinect::kColourHeight)) return false;

    // Every fourth pixel of every fourth row; blue, green, red as stored.
    // Pixels are 4 bytes, so a fourth byte always follows the three.
    encodeColourMap(
        imageBuffer,
        [&](int row, int column) { return locked.bits + 4 * row * kinect::kColourRowBytes + 16 * column; }, true);

    unlockFrame(imageStream, frame);
    imageMap = imageBuffer;
    return true;
}

// Slots without a skeleton are skipped, so array positions do not match slot numbers: skeletons in
// slots 1 and 4 become users 0 and 1. Readers must identify a user by id.
void SensorKinectSDK::frameToJson(Json::Value& root, const kinect::SkeletonFrame& frame) const {
    // Filled from the front, then cut to the users and joints written.
    Json::Value& users = root["users"];
    Json::ArrayIndex userCount = 0;
    for (const kinect::SkeletonRecord& skeleton : frame.skeletons) {
        if (skeleton.trackingState == kinect::kSkeletonNotTracked) continue;
        bool tracked = skeleton.trackingState == kinect::kSkeletonTracked;
        Json::Value& user = users[userCount++];
        user["tracked"] = tracked ? 1 : 0;
        // A skeleton known only by position still has a centre of mass, so this is written before
        // the tracked test.
        kinectPositionToJson(user["centerofmass"], skeleton.position.x, skeleton.position.y, skeleton.position.z);
        user["id"] = static_cast<Json::Int>(static_cast<int32_t>(skeleton.trackingId));
        Json::Value& joints = user["joints"];
        Json::ArrayIndex jointCount = 0;
        if (tracked) {
            for (int j = 0; j < kinect::kJointCount; ++j) {
                int32_t state = skeleton.jointStates[j];
                if (state == kinect::kJointNotTracked) continue;
                const kinect::Vector4& position = skeleton.jointPositions[j];
                tov::Matrix3 rotation;
                // Takes the whole skeleton, not just this joint's position.
                tov::jointOrientation(skeleton, j, rotation);
                double confidence = state == kinect::kJointInferred ? 0.5 : 1.0;
                Json::Value& joint = joints[jointCount++];
                // Joint numbers are translated to OpenNI's, so that a page reads the same ids from
                // either back end.
                joint["id"] = tov::kinectJointToOpenNI(j);
                kinectPositionToJson(joint["position"], position.x, position.y, position.z);
                kinectRotationToJson(joint["rotation"], rotation);
                joint["positionconfidence"] = confidence;
                joint["rotationconfidence"] = confidence;
            }
        }
        // For a user that is not tracked the count is 0, which also clears joints kept from an
        // earlier frame.
        tov::resizeJsonArray(joints, jointCount);
    }
    tov::resizeJsonArray(users, userCount);
    // This back end has no hand points, but the key is still written so that the frame has the
    // same parts as an OpenNI one.
    tov::resizeJsonArray(root["hands"], 0);
    root["frameId"] = static_cast<Json::Int>(static_cast<int32_t>(frame.frameNumber));
    root["timestamp"] = tov::jsonReal(static_cast<double>(frame.timestamp));
}

// A runtime value of 1.25 m is written as 1250.
void kinectPositionToJson(Json::Value& point, float x, float y, float z) {
    tov::setJsonPoint(point, x * 1000.0, y * 1000.0, z * 1000.0);
}

// Axis after axis, three numbers each: the Y axis fills places 3 to 5, so its z is number 5.
void kinectRotationToJson(Json::Value& numbers, const tov::Matrix3& rotation) {
    const tov::Vector3f* axes[3] = {&rotation.xAxis, &rotation.yAxis, &rotation.zAxis};
    tov::resizeJsonArray(numbers, 9);
    for (Json::ArrayIndex axis = 0; axis < 3; ++axis) {
        numbers[3 * axis] = tov::jsonReal(axes[axis]->x);
        numbers[3 * axis + 1] = tov::jsonReal(axes[axis]->y);
        numbers[3 * axis + 2] = tov::jsonReal(axes[axis]->z);
    }
}

// Works on its own copy of the pointer, so the sensor under test stays alive even if the status
// callback replaces the holder's one meanwhile.
boost::shared_ptr<SensorKinectSDK> sharedKinectSensor() {
    boost::shared_ptr<SensorKinectSDK> current = loadKinectInstance();
    if (current && current->IsConnected()) return current;
    boost::shared_ptr<SensorKinectSDK> fresh = boost::make_shared<SensorKinectSDK>();
    storeKinectInstance(fresh);
    current.reset();  // the old object goes only after the new one is in place
    return fresh;
}

// Any other status leaves the current sensor where it is. The name is used only while the
// constructor runs and is not kept.
void KINECT_CALL onKinectStatus(kinect::Result status, const wchar_t* instanceName, const wchar_t*, void*) {
    if (status != 0) return;
    storeKinectInstance(boost::make_shared<SensorKinectSDK>(instanceName));
}
