/*
 * Implements the OpenNI production nodes through which an application reads the simulated scene: a
 * device, depth and image maps, users with skeletons, gestures and tracked hands. createNode picks
 * the class for a node type, and the scene's frame clock drives the generators from then on.
 * UpdateData asks the scene for the frame of the current update round, stores its number and
 * passes the old and new numbers to the node's own update(). The map nodes copy pixels there,
 * while the user, gesture and hands nodes advance their state first and then run the registered
 * callbacks, on the thread that called UpdateData. Between updates the getters for maps, users and
 * joints answer from what the node holds, so results change only with an update or a direct
 * request such as StartTracking.
 */
#include "Nodes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "ModuleScene.h"

namespace openni_module {

namespace {

ModuleScene& scene() { return ModuleScene::get(); }

std::string idText(XnUserID id) { return std::to_string(id); }

XnStatus outcome(bool ok, XnStatus failure) { return ok ? XnStatus(XN_STATUS_OK) : failure; }

// A list of callback registrations; a handle is the address of its entry.
template <typename Entry>
class Registrations {
public:
    XnCallbackHandle add(const Entry& entry) {
        // A std::list keeps every entry at its address while others are added or removed, and the
        // handles depend on that. A vector would move its entries as it grew and leave the handles
        // pointing nowhere.
        entries.push_back(entry);
        return &entries.back();
    }
    void remove(XnCallbackHandle handle) {
        // A handle that is not in this list matches nothing, and the call then changes nothing. An
        // entry removed in the middle of a round of callbacks is still called in that round,
        // because the round walks the copy made by all().
        entries.remove_if([handle](const Entry& entry) { return &entry == handle; });
    }
    // A copy, so that a callback may register or unregister.
    std::vector<Entry> all() const { return std::vector<Entry>(entries.begin(), entries.end()); }

private:
    std::list<Entry> entries;
};

// A state change the module never reports: registering succeeds, nothing calls.
struct Silent {
    XnStatus add(XnCallbackHandle& handle) {
        // The address of the member itself serves as a handle that is not null. Several
        // registrations share the same value, which does no harm because the matching Unregister
        // methods are empty.
        handle = this;
        return XN_STATUS_OK;
    }
};

float squaredDistance(const XnPoint3D& a, const XnPoint3D& b) {
    const float dx = a.X - b.X, dy = a.Y - b.Y, dz = a.Z - b.Z;
    return dx * dx + dy * dy + dz * dz;
}

// The parts every generator shares: generation, new data from the scene's
// frame clock, frame id and time stamp of the frame it holds.
template <class Interface>
class Generator : public Interface {
public:
    // A new node has no data until the next frame.
    explicit Generator(const char* nodeName) : name(nodeName), current(scene().latestFrame()) {
        scene().nodeCreated(name, true);
    }
    ~Generator() override {
        // The scene keeps a pointer to `generating` with each handler, so the handlers must be
        // gone before this object's members are. Once removeNewDataHandlers returns, the frame
        // thread no longer reads the flag, and only then is the node counted out.
        scene().forgetNode(this);
        scene().removeNewDataHandlers(&generating);
        scene().nodeDestroyed(name, true);
    }

    XnStatus StartGenerating() override {
        generating = true;
        return XN_STATUS_OK;
    }
    XnBool IsGenerating() override { return generating.load(); }
    void StopGenerating() override { generating = false; }
    XnStatus RegisterToGenerationRunningChange(XnModuleStateChangedHandler, void*, XnCallbackHandle& handle) override {
        return silent.add(handle);
    }
    void UnregisterFromGenerationRunningChange(XnCallbackHandle) override {}
    XnStatus RegisterToNewDataAvailable(XnModuleStateChangedHandler handler, void* cookie,
                                        XnCallbackHandle& handle) override {
        // The address of the flag goes along, so StartGenerating and StopGenerating take effect on
        // the frame thread without registering again.
        handle = scene().addNewDataHandler(NewDataHandler{handler, cookie, &generating});
        return XN_STATUS_OK;
    }
    void UnregisterFromNewDataAvailable(XnCallbackHandle handle) override { scene().removeNewDataHandler(handle); }
    XnBool IsNewDataAvailable(XnUInt64& timestamp) override {
        const uint32_t latest = scene().latestFrame();
        // The stamp is that of the scene's newest frame, not of the frame this node holds, and it
        // is written even when the answer is false.
        timestamp = ModuleScene::timestamp(latest);
        return generating.load() && latest != current.load();
    }
    XnStatus UpdateData() override {
        const uint32_t latest = scene().frameForUpdate(this);
        const uint32_t previous = current.load();
        // A second update within the same frame ends here. Stages, smoothing and gesture counts
        // therefore advance once per frame, and no event is raised twice for it.
        if (latest == previous) return XN_STATUS_OK;
        // Stored before update() runs, because enter() and GetUserPixels read the number through
        // frameNow(). A callback raised from update() also sees the new frame id and time stamp.
        current = latest;
        update(previous, latest);
        return XN_STATUS_OK;
    }
    XnUInt32 GetDataSize() override { return 0; }
    // Derived from the frame number and not from a clock: frame 45 gives 45 * 1000000 / 30 =
    // 1500000 µs.
    XnUInt64 GetTimestamp() override { return ModuleScene::timestamp(current.load()); }
    XnUInt32 GetFrameID() override { return current.load(); }

protected:
    // The node moves from frame `previous` to frame `now`.
    virtual void update(uint32_t previous, uint32_t now) = 0;
    uint32_t frameNow() const { return current.load(); }
    // The same time base as the time stamps, in seconds: frame 45 gives 1.5.
    static float seconds(uint32_t frame) { return static_cast<float>(frame) / kFramesPerSecond; }

    // Only the pointer is kept, and the destructor uses it again, so the text must outlive the
    // node. The nodes here pass string literals.
    const char* name;
    Silent silent;

private:
    // Atomic because the scene's frame thread reads it through the pointer handed over at
    // registration, while the application's thread sets it.
    std::atomic<bool> generating{false};
    std::atomic<uint32_t> current{0};
};

// A generator of 640x480 maps at 30 frames a second, the only mode.
template <class Interface>
class MapGenerator : public Generator<Interface> {
public:
    using Generator<Interface>::Generator;

    XnUInt32 GetSupportedMapOutputModesCount() override { return 1; }
    XnStatus GetSupportedMapOutputModes(XnMapOutputMode modes[], XnUInt32& count) override {
        // `count` comes in as the room in the caller's array and goes out as the number written.
        // With no room, neither the array nor the count is touched.
        if (count < 1) return XN_STATUS_OUTPUT_BUFFER_OVERFLOW;
        modes[0] = mode();
        count = 1;
        return XN_STATUS_OK;
    }
    XnStatus SetMapOutputMode(const XnMapOutputMode& wanted) override {
        const XnMapOutputMode only = mode();
        // Nothing is stored: asking for the one existing mode succeeds as a no-op, and any other
        // size or rate is refused.
        return outcome(wanted.nXRes == only.nXRes && wanted.nYRes == only.nYRes && wanted.nFPS == only.nFPS,
                       XN_STATUS_BAD_PARAM);
    }
    XnStatus GetMapOutputMode(XnMapOutputMode& out) override {
        out = mode();
        return XN_STATUS_OK;
    }
    XnStatus RegisterToMapOutputModeChange(XnModuleStateChangedHandler, void*, XnCallbackHandle& handle) override {
        return this->silent.add(handle);
    }
    void UnregisterFromMapOutputModeChange(XnCallbackHandle) override {}
    // The pixel size comes from the interface class, and `this->` is needed because that base
    // depends on the template parameter. With pixels of two bytes the size is 640 * 480 * 2 =
    // 614400 bytes.
    XnUInt32 GetDataSize() override { return kWidth * kHeight * this->GetBytesPerPixel(); }

private:
    static XnMapOutputMode mode() { return XnMapOutputMode{kWidth, kHeight, kFramesPerSecond}; }
};

class DeviceNode : public xn::ModuleDevice {
public:
    // Counted as a node but not as a generator, so a device alone does not start the frame thread.
    DeviceNode() { scene().nodeCreated("device", false); }
    ~DeviceNode() override { scene().nodeDestroyed("device", false); }
};

class DepthNode : public MapGenerator<xn::ModuleDepthGenerator> {
public:
    // Filled at full size from the start, so GetDepthMap returns a complete map of zeros before
    // the first update.
    DepthNode() : MapGenerator("depth"), depth(size_t(kWidth) * kHeight, 0) {}

    // The pointer leads into the node's own buffer. The next update that brings a new frame
    // overwrites what it points to.
    XnDepthPixel* GetDepthMap() override { return depth.data(); }
    XnDepthPixel GetDeviceMaxDepth() override { return kMaxDepth; }
    void GetFieldOfView(XnFieldOfView& view) override {
        view.fHFOV = kHorizontalFieldOfView;
        view.fVFOV = kVerticalFieldOfView;
    }
    XnStatus RegisterToFieldOfViewChange(XnModuleStateChangedHandler, void*, XnCallbackHandle& handle) override {
        return silent.add(handle);
    }
    void UnregisterFromFieldOfViewChange(XnCallbackHandle) override {}

private:
    // Copied, because the reference from frame() holds only until the next call to it, and another
    // node may make that call. The copy also keeps this node's map unchanged until its own next
    // update.
    void update(uint32_t, uint32_t now) override { depth = scene().frame(now).depth; }
    std::vector<XnDepthPixel> depth;
};

class ImageNode : public MapGenerator<xn::ModuleImageGenerator> {
public:
    // Three bytes per pixel, 921600 in all, black until the first update.
    ImageNode() : MapGenerator("image"), rgb(size_t(kWidth) * kHeight * 3, 0) {}

    XnUInt8* GetImageMap() override { return rgb.data(); }
    XnBool IsPixelFormatSupported(XnPixelFormat format) override { return format == XN_PIXEL_FORMAT_RGB24; }
    XnStatus SetPixelFormat(XnPixelFormat format) override {
        // The drawn frames hold red, green and blue bytes, so RGB24 is accepted without any change
        // and every other format is refused.
        return outcome(format == XN_PIXEL_FORMAT_RGB24, XN_STATUS_BAD_PARAM);
    }
    XnPixelFormat GetPixelFormat() override { return XN_PIXEL_FORMAT_RGB24; }
    XnStatus RegisterToPixelFormatChange(XnModuleStateChangedHandler, void*, XnCallbackHandle& handle) override {
        return silent.add(handle);
    }
    void UnregisterFromPixelFormatChange(XnCallbackHandle) override {}

private:
    void update(uint32_t, uint32_t now) override { rgb = scene().frame(now).rgb; }
    std::vector<uint8_t> rgb;
};

// Which joints a skeleton profile makes active.
bool inProfile(XnSkeletonProfile profile, XnSkeletonJoint joint) {
    switch (profile) {
    case XN_SKEL_PROFILE_ALL: return true;
    // The test relies on the order of OpenNI's joint ids: head, neck, torso, waist and both arms
    // up to the right fingertip come before the left hip.
    case XN_SKEL_PROFILE_UPPER: return joint <= XN_SKEL_RIGHT_FINGERTIP;
    // Torso and waist belong to both the upper and the lower profile. The hips and everything
    // after them in the enumeration make up the legs.
    case XN_SKEL_PROFILE_LOWER: return joint == XN_SKEL_TORSO || joint == XN_SKEL_WAIST || joint >= XN_SKEL_LEFT_HIP;
    case XN_SKEL_PROFILE_HEAD_HANDS:
        return joint == XN_SKEL_HEAD || joint == XN_SKEL_LEFT_HAND || joint == XN_SKEL_RIGHT_HAND;
    // The profile "none" ends here and leaves each joint inactive.
    default: return false;
    }
}

bool knownJoint(XnSkeletonJoint joint) {
    return std::find(std::begin(kJointIds), std::end(kJointIds), joint) != std::end(kJointIds);
}

// The orientation of a joint: its Y axis along the bone from `from` to `to`
// (up the body and the limbs), its Z axis as near the sensor's Z as that
// allows. Rows of the matrix are written one after another.
struct Bone {
    XnSkeletonJoint from, to;
};

// Picks the two joints whose connecting line gives a joint its direction, running from the first
// to the second. The joints named here must be among kJointIds, since the other slots of a joint
// array are never filled.
Bone boneOf(XnSkeletonJoint joint) {
    switch (joint) {
    case XN_SKEL_HEAD: return {XN_SKEL_NECK, XN_SKEL_HEAD};
    case XN_SKEL_NECK: return {XN_SKEL_TORSO, XN_SKEL_NECK};
    case XN_SKEL_TORSO: return {XN_SKEL_WAIST, XN_SKEL_NECK};
    // The torso uses the longer line from waist to neck, while the waist takes only the lower part
    // of it.
    case XN_SKEL_WAIST: return {XN_SKEL_WAIST, XN_SKEL_TORSO};
    case XN_SKEL_LEFT_SHOULDER: return {XN_SKEL_LEFT_ELBOW, XN_SKEL_LEFT_SHOULDER};
    case XN_SKEL_LEFT_ELBOW: return {XN_SKEL_LEFT_WRIST, XN_SKEL_LEFT_ELBOW};
    case XN_SKEL_LEFT_WRIST: return {XN_SKEL_LEFT_HAND, XN_SKEL_LEFT_WRIST};
    // The hand is the end of its limb and has no bone beyond it, so it shares the wrist's.
    case XN_SKEL_LEFT_HAND: return {XN_SKEL_LEFT_HAND, XN_SKEL_LEFT_WRIST};
    case XN_SKEL_RIGHT_SHOULDER: return {XN_SKEL_RIGHT_ELBOW, XN_SKEL_RIGHT_SHOULDER};
    case XN_SKEL_RIGHT_ELBOW: return {XN_SKEL_RIGHT_WRIST, XN_SKEL_RIGHT_ELBOW};
    case XN_SKEL_RIGHT_WRIST: return {XN_SKEL_RIGHT_HAND, XN_SKEL_RIGHT_WRIST};
    case XN_SKEL_RIGHT_HAND: return {XN_SKEL_RIGHT_HAND, XN_SKEL_RIGHT_WRIST};
    case XN_SKEL_LEFT_HIP: return {XN_SKEL_LEFT_KNEE, XN_SKEL_LEFT_HIP};
    case XN_SKEL_LEFT_KNEE: return {XN_SKEL_LEFT_ANKLE, XN_SKEL_LEFT_KNEE};
    case XN_SKEL_LEFT_ANKLE:
    // Ankle and foot both take the direction of the shin, so the foot's own direction does not
    // show in the result.
    case XN_SKEL_LEFT_FOOT: return {XN_SKEL_LEFT_ANKLE, XN_SKEL_LEFT_KNEE};
    case XN_SKEL_RIGHT_HIP: return {XN_SKEL_RIGHT_KNEE, XN_SKEL_RIGHT_HIP};
    case XN_SKEL_RIGHT_KNEE: return {XN_SKEL_RIGHT_ANKLE, XN_SKEL_RIGHT_KNEE};
    // Reached by the right ankle and the right foot. The callers let only joints of kJointIds
    // through, and the others of those have a case above.
    default: return {XN_SKEL_RIGHT_ANKLE, XN_SKEL_RIGHT_KNEE};
    }
}

// Builds three unit axes at right angles from one bone. An upright bone, y = (0, 1, 0), gives x =
// (1, 0, 0) and z = (0, 0, 1), which is the identity. A bone pointing along +X, y = (1, 0, 0),
// gives x = (0, -1, 0) and again z = (0, 0, 1).
XnMatrix3X3 orientation(const XnPoint3D* joints, XnSkeletonJoint joint) {
    const Bone bone = boneOf(joint);
    const XnPoint3D a = joints[bone.from], b = joints[bone.to];
    float y[3] = {b.X - a.X, b.Y - a.Y, b.Z - a.Z};
    float length = std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
    XnMatrix3X3 matrix = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    // Two joints at the same place have no direction, and dividing by their distance would spoil
    // the matrix, so the identity is returned. Written as a negated comparison, the test catches
    // NaN too.
    if (!(length > 1e-3f)) return matrix;
    for (float& value : y) value /= length;
    // X = Y x (0, 0, 1), then Z = X x Y.
    float x[3] = {y[1], -y[0], 0.0f};
    length = std::sqrt(x[0] * x[0] + x[1] * x[1]);
    // The length of x before scaling is the sine of the angle between the bone and the Z axis.
    // Near zero, the cross product no longer fixes a sideways direction.
    if (!(length > 1e-3f)) return matrix;  // a bone along the sensor's axis
    x[0] /= length;
    x[1] /= length;
    const float z[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
    for (int row = 0; row < 3; ++row) {
        // The axes become the columns: elements 0, 3 and 6 hold X, elements 1, 4 and 7 hold Y, and
        // elements 2, 5 and 8 hold Z.
        matrix.elements[3 * row] = x[row];
        matrix.elements[3 * row + 1] = y[row];
        matrix.elements[3 * row + 2] = z[row];
    }
    return matrix;
}

// Tracks each visible person as a User that goes through stages: idle, posing, calibrating,
// tracking. The request methods only set the stage, and update() moves it on by counting frames
// and reports what happened through the callbacks. The scene's joints are reported as they are or
// smoothed, so neither the pose nor the calibration looks at the body; both are a matter of
// elapsed frames.
class UserNode : public Generator<xn::ModuleUserGenerator>,
                 public xn::ModuleSkeletonInterface,
                 public xn::ModulePoseDetectionInteface {
public:
    UserNode() : Generator("user") {
        for (XnSkeletonJoint joint : kJointIds) jointActive[joint] = true;  // the "all" profile
    }

    XnBool IsCapabilitySupported(const XnChar* capability) override {
        return std::strcmp(capability, XN_CAPABILITY_SKELETON) == 0 ||
               std::strcmp(capability, XN_CAPABILITY_POSE_DETECTION) == 0;
    }
    // The node implements both capabilities itself, so the returned interfaces live exactly as
    // long as the node.
    xn::ModuleSkeletonInterface* GetSkeletonInterface() override { return this; }
    xn::ModulePoseDetectionInteface* GetPoseDetectionInteface() override { return this; }

    // Users.
    XnUInt16 GetNumberOfUsers() override { return static_cast<XnUInt16>(users.size()); }
    XnStatus GetUsers(XnUserID* ids, XnUInt16& count) override {
        // With room for 2 ids and 3 users present, the first two are written, `count` becomes 2
        // and the status reports the overflow. A user who has left the view stays in the list
        // until reported lost.
        const size_t n = std::min<size_t>(count, users.size());
        for (size_t i = 0; i < n; ++i) ids[i] = users[i].id;
        count = static_cast<XnUInt16>(n);
        return outcome(n == users.size(), XN_STATUS_OUTPUT_BUFFER_OVERFLOW);
    }
    XnStatus GetCoM(XnUserID id, XnPoint3D& centre) override {
        const User* user = find(id);
        if (!user) return XN_STATUS_NO_MATCH;
        // For a user who has left the view this is the last centre seen.
        centre = user->person.centreOfMass;
        return XN_STATUS_OK;
    }
    XnStatus GetUserPixels(XnUserID id, XnSceneMetaData* metaData) override {
        // The caller provides the metadata and both structures it points to. They are filled in
        // here, not allocated.
        if (!metaData || !metaData->pMap || !metaData->pMap->pOutput) return XN_STATUS_NULL_OUTPUT_PTR;
        if (id == 0) {
            // Id 0 asks for everybody, with each pixel keeping the id of its user.
            shownLabels = labels;
        } else {
            shownLabels.resize(labels.size());
            // The filter writes to a second buffer so that `labels` stays whole for a later call
            // with another id. An id that is not in view gives a map of zeros.
            std::transform(labels.begin(), labels.end(), shownLabels.begin(),
                           [id](XnLabel label) { return label == id ? label : XnLabel(0); });
        }
        XnMapMetaData& map = *metaData->pMap;
        // Full and delivered resolution are equal and the offset is zero, so the map is described
        // as uncropped.
        map.Res.X = map.FullRes.X = kWidth;
        map.Res.Y = map.FullRes.Y = kHeight;
        map.Offset.X = map.Offset.Y = 0;
        map.PixelFormat = XN_PIXEL_FORMAT_GRAYSCALE_16_BIT;
        map.nFPS = kFramesPerSecond;
        map.pOutput->nFrameID = frameNow();
        map.pOutput->nTimestamp = ModuleScene::timestamp(frameNow());
        map.pOutput->nDataSize = static_cast<XnUInt32>(shownLabels.size() * sizeof(XnLabel));
        map.pOutput->bIsNew = TRUE;
        // The data stays in the node's buffer, and the next call to GetUserPixels, for whatever
        // id, replaces it.
        metaData->pData = shownLabels.data();
        return XN_STATUS_OK;
    }
    XnStatus RegisterUserCallbacks(XnModuleUserHandler newUser, XnModuleUserHandler lostUser, void* cookie,
                                   XnCallbackHandle& handle) override {
        handle = userCallbacks.add({newUser, lostUser, cookie});
        return XN_STATUS_OK;
    }
    void UnregisterUserCallbacks(XnCallbackHandle handle) override { userCallbacks.remove(handle); }
    XnStatus RegisterToUserExit(XnModuleUserHandler handler, void* cookie, XnCallbackHandle& handle) override {
        handle = exitCallbacks.add({handler, cookie});
        return XN_STATUS_OK;
    }
    void UnregisterFromUserExit(XnCallbackHandle handle) override { exitCallbacks.remove(handle); }
    XnStatus RegisterToUserReEnter(XnModuleUserHandler handler, void* cookie, XnCallbackHandle& handle) override {
        handle = reEnterCallbacks.add({handler, cookie});
        return XN_STATUS_OK;
    }
    void UnregisterFromUserReEnter(XnCallbackHandle handle) override { reEnterCallbacks.remove(handle); }

    // Skeleton.
    XnBool IsJointAvailable(XnSkeletonJoint joint) override { return knownJoint(joint); }
    XnBool IsProfileAvailable(XnSkeletonProfile candidate) override {
        return candidate >= XN_SKEL_PROFILE_NONE && candidate <= XN_SKEL_PROFILE_HEAD_HANDS;
    }
    XnStatus SetSkeletonProfile(XnSkeletonProfile chosen) override {
        // Logged before the check, so the log shows refused requests too.
        scene().log("SetSkeletonProfile " + std::to_string(chosen));
        if (!IsProfileAvailable(chosen)) return XN_STATUS_BAD_PARAM;
        profile = chosen;
        // The whole array is cleared first, then the known joints are set from the profile.
        // Choices made earlier through SetJointActive are lost.
        for (bool& active : jointActive) active = false;
        for (XnSkeletonJoint joint : kJointIds) jointActive[joint] = inProfile(profile, joint);
        return XN_STATUS_OK;
    }
    XnStatus SetJointActive(XnSkeletonJoint joint, XnBool state) override {
        // The check also guards the array, because ids outside kJointIds may lie beyond its end.
        if (!knownJoint(joint)) return XN_STATUS_BAD_PARAM;
        jointActive[joint] = state != FALSE;
        return XN_STATUS_OK;
    }
    XnBool IsJointActive(XnSkeletonJoint joint) override { return knownJoint(joint) && jointActive[joint]; }
    XnStatus RegisterToJointConfigurationChange(XnModuleStateChangedHandler, void*, XnCallbackHandle& handle) override {
        return silent.add(handle);
    }
    void UnregisterFromJointConfigurationChange(XnCallbackHandle) override {}
    XnStatus EnumerateActiveJoints(XnSkeletonJoint* joints, XnUInt16& count) override {
        XnUInt16 n = 0;
        // Joints come in the order of kJointIds and stop at the room given in `count`, which then
        // receives the number written.
        for (XnSkeletonJoint joint : kJointIds)
            if (jointActive[joint] && n < count) joints[n++] = joint;
        count = n;
        return XN_STATUS_OK;
    }
    XnStatus GetSkeletonJoint(XnUserID id, XnSkeletonJoint joint, XnSkeletonJointTransformation& out) override {
        XnStatus status = GetSkeletonJointPosition(id, joint, out.position);
        // The orientation is left untouched when the position fails. Both make the same checks, so
        // a user who is not being tracked fails at the first.
        if (status == XN_STATUS_OK) status = GetSkeletonJointOrientation(id, joint, out.orientation);
        return status;
    }
    XnStatus GetSkeletonJointPosition(XnUserID id, XnSkeletonJoint joint, XnSkeletonJointPosition& out) override {
        const User* user = find(id);
        if (!user || user->stage != User::Tracking || !knownJoint(joint)) return XN_STATUS_NO_MATCH;
        out.position = user->smoothed[joint];
        // An inactive joint still delivers its position. Only the confidence of 0 tells the caller
        // that it is switched off.
        out.fConfidence = jointActive[joint] ? 1.0f : 0.0f;
        return XN_STATUS_OK;
    }
    XnStatus GetSkeletonJointOrientation(XnUserID id, XnSkeletonJoint joint, XnSkeletonJointOrientation& out) override {
        const User* user = find(id);
        if (!user || user->stage != User::Tracking || !knownJoint(joint)) return XN_STATUS_NO_MATCH;
        // Computed from the smoothed joints, so orientation and position describe the same pose.
        out.orientation = orientation(user->smoothed, joint);
        out.fConfidence = jointActive[joint] ? 1.0f : 0.0f;
        return XN_STATUS_OK;
    }
    XnBool IsTracking(XnUserID id) override {
        const User* user = find(id);
        return user && user->stage == User::Tracking;
    }
    XnBool IsCalibrated(XnUserID id) override {
        const User* user = find(id);
        return user && user->calibrated;
    }
    XnBool IsCalibrating(XnUserID id) override {
        const User* user = find(id);
        return user && user->stage == User::Calibrating;
    }
    XnStatus RequestCalibration(XnUserID id, XnBool) override {
        scene().log("RequestCalibration " + idText(id));
        User* user = find(id);
        if (!user) return XN_STATUS_NO_MATCH;
        // Accepted in any stage: it ends tracking or pose detection, and during a calibration it
        // starts the frame count again. The start callback comes with the next update to a new
        // frame, not from within this call.
        enter(*user, User::Calibrating);
        return XN_STATUS_OK;
    }
    XnStatus AbortCalibration(XnUserID id) override {
        User* user = find(id);
        if (!user) return XN_STATUS_NO_MATCH;
        // Ends silently, with no CalibrationEnd callback, and an earlier successful calibration
        // stays recorded. The stage test keeps the call from stopping a user who is already being
        // tracked.
        if (user->stage == User::Calibrating) enter(*user, User::Idle);
        return XN_STATUS_OK;
    }
    XnStatus SaveCalibrationDataToFile(XnUserID, const XnChar*) override { return XN_STATUS_NOT_IMPLEMENTED; }
    XnStatus LoadCalibrationDataFromFile(XnUserID, const XnChar*) override { return XN_STATUS_NOT_IMPLEMENTED; }
    XnStatus SaveCalibrationData(XnUserID, XnUInt32) override { return XN_STATUS_NOT_IMPLEMENTED; }
    XnStatus LoadCalibrationData(XnUserID, XnUInt32) override { return XN_STATUS_NOT_IMPLEMENTED; }
    XnStatus ClearCalibrationData(XnUInt32) override { return XN_STATUS_NOT_IMPLEMENTED; }
    XnBool IsCalibrationData(XnUInt32) override { return FALSE; }
    XnStatus StartTracking(XnUserID id) override {
        scene().log("StartSkeletonTracking " + idText(id));
        User* user = find(id);
        if (!user) return XN_STATUS_NO_MATCH;
        enter(*user, User::Tracking);
        // Dropping the old values makes smooth() copy the present joints instead of blending from
        // an earlier tracking. Calling it at once means joint queries give real positions before
        // the next update.
        user->smoothedValid = false;
        smooth(*user);
        return XN_STATUS_OK;
    }
    XnStatus StopTracking(XnUserID id) override {
        User* user = find(id);
        if (!user) return XN_STATUS_NO_MATCH;
        if (user->stage == User::Tracking) enter(*user, User::Idle);
        return XN_STATUS_OK;
    }
    XnStatus Reset(XnUserID id) override {
        User* user = find(id);
        if (!user) return XN_STATUS_NO_MATCH;
        // Unlike StopTracking this ends whatever stage the user is in, and it also forgets the
        // calibration.
        enter(*user, User::Idle);
        user->calibrated = false;
        return XN_STATUS_OK;
    }
    XnBool NeedPoseForCalibration() override { return scene().needPose(); }
    XnStatus GetCalibrationPose(XnChar* pose) override {
        std::strcpy(pose, kPose);
        return XN_STATUS_OK;
    }
    XnStatus SetSmoothing(XnFloat factor) override {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(factor));
        scene().log(std::string("SetSmoothing ") + text);
        // The negated test refuses NaN as well. A factor of 1 is excluded because the joints would
        // then keep their first position for good.
        if (!(factor >= 0.0f && factor < 1.0f)) return XN_STATUS_BAD_PARAM;
        smoothing = factor;
        return XN_STATUS_OK;
    }
    XnStatus RegisterCalibrationCallbacks(XnModuleCalibrationStart start, XnModuleCalibrationEnd end, void* cookie,
                                          XnCallbackHandle& handle) override {
        // The three ways to register for calibration share one list, with null for the parts a
        // caller did not ask for. One remove() therefore serves all three, and raise() tests each
        // pointer before calling it.
        handle = calibrationCallbacks.add({start, end, nullptr, cookie});
        return XN_STATUS_OK;
    }
    void UnregisterCalibrationCallbacks(XnCallbackHandle handle) override { calibrationCallbacks.remove(handle); }
    XnStatus RegisterToCalibrationInProgress(XnModuleCalibrationInProgress, void*, XnCallbackHandle& handle) override {
        return silent.add(handle);
    }
    void UnregisterFromCalibrationInProgress(XnCallbackHandle) override {}
    XnStatus RegisterToCalibrationComplete(XnModuleCalibrationComplete complete, void* cookie,
                                           XnCallbackHandle& handle) override {
        handle = calibrationCallbacks.add({nullptr, nullptr, complete, cookie});
        return XN_STATUS_OK;
    }
    void UnregisterFromCalibrationComplete(XnCallbackHandle handle) override { calibrationCallbacks.remove(handle); }
    XnStatus RegisterToCalibrationStart(XnModuleCalibrationStart start, void* cookie, XnCallbackHandle& handle) override {
        handle = calibrationCallbacks.add({start, nullptr, nullptr, cookie});
        return XN_STATUS_OK;
    }
    void UnregisterFromCalibrationStart(XnCallbackHandle handle) override { calibrationCallbacks.remove(handle); }

    // Pose detection: the one pose "Psi".
    XnUInt32 GetNumberOfPoses() override { return 1; }
    XnStatus GetAvailablePoses(XnChar** poses, XnUInt32& count) override {
        if (count < 1) return XN_STATUS_OUTPUT_BUFFER_OVERFLOW;
        std::strcpy(poses[0], kPose);
        count = 1;
        return XN_STATUS_OK;
    }
    XnStatus GetAllAvailablePoses(XnChar** poses, XnUInt32 nameLength, XnUInt32& count) override {
        // The length must leave room for the terminating zero: "Psi" has 3 characters, so 4 is the
        // least that works.
        if (count < 1 || nameLength <= std::strlen(kPose)) return XN_STATUS_OUTPUT_BUFFER_OVERFLOW;
        std::strcpy(poses[0], kPose);
        count = 1;
        return XN_STATUS_OK;
    }
    XnStatus StartPoseDetection(const XnChar* pose, XnUserID id) override {
        scene().log(std::string("StartPoseDetection ") + (pose ? pose : "(null)") + " " + idText(id));
        User* user = find(id);
        if (!user) return XN_STATUS_NO_MATCH;
        if (!pose || std::strcmp(pose, kPose) != 0) return XN_STATUS_BAD_PARAM;
        // Starting again restarts the wait. Begun at frame 100, the pose is reported by the first
        // update at frame 110 or later.
        enter(*user, User::Posing);
        return XN_STATUS_OK;
    }
    XnStatus StopPoseDetection(XnUserID id) override {
        scene().log("StopPoseDetection " + idText(id));
        User* user = find(id);
        if (!user) return XN_STATUS_NO_MATCH;
        // Only a posing user goes back to idle. A callback may therefore request calibration first
        // and stop pose detection afterwards without undoing the calibration.
        if (user->stage == User::Posing) enter(*user, User::Idle);
        return XN_STATUS_OK;
    }
    XnStatus StopSinglePoseDetection(XnUserID id, const XnChar*) override { return StopPoseDetection(id); }
    XnStatus RegisterToPoseDetectionCallbacks(XnModulePoseDetectionCallback detected, XnModulePoseDetectionCallback,
                                              void* cookie, XnCallbackHandle& handle) override {
        // The second callback, for leaving the pose, is dropped because this node never reports
        // that event.
        handle = poseCallbacks.add({detected, cookie});
        return XN_STATUS_OK;
    }
    void UnregisterFromPoseDetectionCallbacks(XnCallbackHandle handle) override { poseCallbacks.remove(handle); }
    XnStatus RegisterToPoseDetectionInProgress(XnModulePoseDetectionInProgressCallback, void*,
                                               XnCallbackHandle& handle) override {
        return silent.add(handle);
    }
    void UnregisterFromPoseDetectionInProgress(XnCallbackHandle) override {}
    XnStatus RegisterToPoseDetected(XnModulePoseDetectionCallback detected, void* cookie,
                                    XnCallbackHandle& handle) override {
        handle = poseCallbacks.add({detected, cookie});
        return XN_STATUS_OK;
    }
    XnStatus RegisterToOutOfPose(XnModulePoseDetectionCallback, void*, XnCallbackHandle& handle) override {
        return silent.add(handle);
    }
    void UnregisterFromPoseDetected(XnCallbackHandle handle) override { poseCallbacks.remove(handle); }
    void UnregisterFromOutOfPose(XnCallbackHandle) override {}

private:
    static constexpr const char* kPose = "Psi";
    static constexpr uint32_t kPoseFrames = 10;         // in the pose this long before it counts
    static constexpr uint32_t kCalibrationFrames = 15;  // from the request to its end

    struct User {
        enum Stage { Idle, Posing, Calibrating, Tracking };
        XnUserID id;
        Person person;  // as last seen
        bool exited = false;
        uint32_t exitFrame = 0;
        Stage stage = Idle;
        uint32_t stageFrame = 0;  // when the stage began
        // Whether CalibrationStart has been raised for the current calibration; enter() clears it
        // for the next one.
        bool calibrationStarted = false;
        bool calibrated = false;
        // False until `smoothed` holds a first sample to blend with.
        bool smoothedValid = false;
        XnPoint3D smoothed[kJointSlots] = {};
    };
    struct UserCallbacks {
        XnModuleUserHandler first, second;
        void* cookie;
    };
    struct UserCallback {
        XnModuleUserHandler handler;
        void* cookie;
    };
    struct CalibrationCallbacks {
        XnModuleCalibrationStart start;
        XnModuleCalibrationEnd end;
        XnModuleCalibrationComplete complete;
        void* cookie;
    };
    struct PoseCallback {
        XnModulePoseDetectionCallback detected;
        void* cookie;
    };
    struct Event {
        enum Kind { NewUser, LostUser, Exit, ReEnter, PoseDetected, CalibrationStart, CalibrationEnd } kind;
        XnUserID id;
        // Has a meaning for CalibrationEnd only; the other kinds carry false.
        bool success;
    };

    // The pointer leads into the vector and is good only until a user is added or erased. The
    // methods here use it within one call and do not store it.
    User* find(XnUserID id) {
        for (User& user : users)
            if (user.id == id) return &user;
        return nullptr;
    }
    // The single way to change a stage, so that the frame count and the calibration flag start
    // afresh together with it.
    void enter(User& user, User::Stage stage) {
        user.stage = stage;
        user.stageFrame = frameNow();
        user.calibrationStarted = false;
    }
    // Blends the held joints with the newest ones: with a factor of 0.5, a held 100 and a new 200
    // give 150. A factor of 0 follows the new value directly. The first sample after tracking
    // starts is copied, since blending with the initial zeros would drag the body towards the
    // origin.
    void smooth(User& user) {
        for (XnSkeletonJoint joint : kJointIds) {
            const XnPoint3D now = user.person.joints[joint];
            XnPoint3D& held = user.smoothed[joint];
            if (!user.smoothedValid) {
                held = now;
                continue;
            }
            held.X = smoothing * held.X + (1.0f - smoothing) * now.X;
            held.Y = smoothing * held.Y + (1.0f - smoothing) * now.Y;
            held.Z = smoothing * held.Z + (1.0f - smoothing) * now.Z;
        }
        user.smoothedValid = true;
    }

    void update(uint32_t, uint32_t now) override {
        const Frame& frame = scene().frame(now);
        // Copied so that GetUserPixels still has the map after the scene draws another frame.
        labels = frame.labels;
        std::vector<Event> events;
        // People in view come first: an unknown id becomes a new user, and one marked as gone is
        // welcomed back with stage and calibration intact. Only then does the second loop look for
        // those who are missing.
        for (const Person& person : frame.people) {
            User* user = find(person.id);
            if (!user) {
                users.push_back(User());
                user = &users.back();
                user->id = person.id;
                events.push_back({Event::NewUser, person.id, false});
            } else if (user->exited) {
                user->exited = false;
                events.push_back({Event::ReEnter, person.id, false});
            }
            user->person = person;
        }
        for (auto user = users.begin(); user != users.end();) {
            const bool seen = std::any_of(frame.people.begin(), frame.people.end(),
                                          [&](const Person& person) { return person.id == user->id; });
            if (!seen && !user->exited) {
                user->exited = true;
                // Counted from the update that noticed the absence. If that was frame 100, the
                // user is lost at the first update from frame 130 on, and a person with the same
                // id who appears later is a new user.
                user->exitFrame = now;
                events.push_back({Event::Exit, user->id, false});
            }
            if (user->exited && now - user->exitFrame >= kLostAfterFrames) {
                events.push_back({Event::LostUser, user->id, false});
                // erase() returns the next user, so the increment at the end of the loop must be
                // skipped.
                user = users.erase(user);
                continue;
            }
            switch (user->stage) {
            case User::Posing:
                // The stage stays at Posing after the report, so the event comes again with each
                // new frame until a request moves the user to another stage.
                if (!user->exited && now - user->stageFrame >= kPoseFrames)
                    events.push_back({Event::PoseDetected, user->id, false});
                break;
            case User::Calibrating:
                // A request at frame 100 raises the start at the next update and the end from
                // frame 115 on. If updates skip that far, both fall into one update, still with
                // the start first.
                if (!user->calibrationStarted) {
                    user->calibrationStarted = true;
                    events.push_back({Event::CalibrationStart, user->id, false});
                }
                if (now - user->stageFrame >= kCalibrationFrames) {
                    // A user out of view fails at once, and because the second test is then not
                    // evaluated, takeCalibrationFailure is not asked for that user.
                    const bool success = !user->exited && !scene().takeCalibrationFailure();
                    user->calibrated = success;
                    // The stage changes here, before the callbacks run, so a StartTracking from
                    // the end callback is not overwritten by this update.
                    enter(*user, User::Idle);
                    events.push_back({Event::CalibrationEnd, user->id, success});
                }
                break;
            case User::Tracking:
                // While the user is out of view the joints keep their last smoothed values, and
                // blending goes on from there after the return.
                if (!user->exited) smooth(*user);
                break;
            case User::Idle: break;
            }
            ++user;
        }
        raise(events);
    }

    // Raised after the state is updated: the callbacks call back into the node.
    void raise(const std::vector<Event>& events) {
        // The events carry ids and not pointers, so nothing here depends on where a user sits in
        // the vector. They run in the order in which they were found, each written to the log
        // before its callbacks are called.
        for (const Event& event : events) {
            const XnUserID id = event.id;
            switch (event.kind) {
            case Event::NewUser:
                scene().log("NewUser " + idText(id));
                for (const UserCallbacks& entry : userCallbacks.all())
                    if (entry.first) entry.first(id, entry.cookie);
                break;
            case Event::LostUser:
                scene().log("LostUser " + idText(id));
                for (const UserCallbacks& entry : userCallbacks.all())
                    if (entry.second) entry.second(id, entry.cookie);
                break;
            case Event::Exit:
                scene().log("UserExit " + idText(id));
                for (const UserCallback& entry : exitCallbacks.all()) entry.handler(id, entry.cookie);
                break;
            case Event::ReEnter:
                scene().log("UserReEnter " + idText(id));
                for (const UserCallback& entry : reEnterCallbacks.all()) entry.handler(id, entry.cookie);
                break;
            case Event::PoseDetected:
                scene().log(std::string("PoseDetected ") + kPose + " " + idText(id));
                for (const PoseCallback& entry : poseCallbacks.all())
                    if (entry.detected) entry.detected(kPose, id, entry.cookie);
                break;
            case Event::CalibrationStart:
                scene().log("CalibrationStart " + idText(id));
                for (const CalibrationCallbacks& entry : calibrationCallbacks.all())
                    if (entry.start) entry.start(id, entry.cookie);
                break;
            case Event::CalibrationEnd:
                scene().log("CalibrationEnd " + idText(id) + (event.success ? " success" : " failure"));
                for (const CalibrationCallbacks& entry : calibrationCallbacks.all()) {
                    // One registration may ask for either form of the result. The older callback
                    // gets a yes or no, the newer one a status, and any failure is given as a
                    // failed pose.
                    if (entry.end) entry.end(id, event.success ? TRUE : FALSE, entry.cookie);
                    if (entry.complete)
                        entry.complete(id, event.success ? XN_CALIBRATION_STATUS_OK : XN_CALIBRATION_STATUS_POSE,
                                       entry.cookie);
                }
                break;
            }
        }
    }

    std::vector<User> users;  // in the order they came
    // Full size from the beginning, so GetUserPixels works before the first update and shows
    // nobody.
    std::vector<XnLabel> labels = std::vector<XnLabel>(size_t(kWidth) * kHeight, 0);
    std::vector<XnLabel> shownLabels;  // what GetUserPixels handed out
    XnSkeletonProfile profile = XN_SKEL_PROFILE_ALL;
    // Indexed by joint id; the slots of joints outside kJointIds stay false.
    bool jointActive[kJointSlots] = {};
    float smoothing = 0.0f;
    Registrations<UserCallbacks> userCallbacks;
    Registrations<UserCallback> exitCallbacks, reEnterCallbacks;
    Registrations<CalibrationCallbacks> calibrationCallbacks;
    Registrations<PoseCallback> poseCallbacks;

};

// Gesture recognition from the right hand's track, frame by frame.
class GestureNode : public Generator<xn::ModuleGestureGenerator> {
public:
    GestureNode() : Generator("gesture") {}

    XnStatus AddGesture(const XnChar* gesture, XnBoundingBox3D*) override {
        scene().log(std::string("AddGesture ") + (gesture ? gesture : "(null)"));
        const int index = gestureIndex(gesture);
        if (index < 0) return XN_STATUS_NO_MATCH;
        // The tracks run whether or not a gesture is active, and this flag decides only if a
        // recognised one is reported.
        active[index] = true;
        // Counted from now: a hand raised before the gesture was added must be
        // held for the full time again.
        for (Track& track : tracks) track.reset(index);
        return XN_STATUS_OK;
    }
    XnStatus RemoveGesture(const XnChar* gesture) override {
        scene().log(std::string("RemoveGesture ") + (gesture ? gesture : "(null)"));
        const int index = gestureIndex(gesture);
        if (index < 0 || !active[index]) return XN_STATUS_NO_MATCH;
        active[index] = false;
        return XN_STATUS_OK;
    }
    XnStatus GetActiveGestures(XnChar** names, XnUInt16& count) override {
        // This form of the call has no length parameter, so the caller's buffers are taken to have
        // OpenNI's maximum name length.
        return listGestures(names, XN_MAX_NAME_LENGTH, count, true);
    }
    XnStatus GetAllActiveGestures(XnChar** names, XnUInt32 nameLength, XnUInt16& count) override {
        return listGestures(names, nameLength, count, true);
    }
    XnStatus EnumerateGestures(XnChar** names, XnUInt16& count) override {
        return listGestures(names, XN_MAX_NAME_LENGTH, count, false);
    }
    XnStatus EnumerateAllGestures(XnChar** names, XnUInt32 nameLength, XnUInt16& count) override {
        return listGestures(names, nameLength, count, false);
    }
    XnBool IsGestureAvailable(const XnChar* gesture) override { return gestureIndex(gesture) >= 0; }
    XnBool IsGestureProgressSupported(const XnChar*) override { return FALSE; }
    XnStatus RegisterGestureCallbacks(XnModuleGestureRecognized recognised, XnModuleGestureProgress, void* cookie,
                                      XnCallbackHandle& handle) override {
        handle = callbacks.add({recognised, cookie});
        return XN_STATUS_OK;
    }
    void UnregisterGestureCallbacks(XnCallbackHandle handle) override { callbacks.remove(handle); }
    XnStatus RegisterToGestureChange(XnModuleStateChangedHandler, void*, XnCallbackHandle& handle) override {
        return silent.add(handle);
    }
    void UnregisterFromGestureChange(XnCallbackHandle) override {}
    XnStatus RegisterToGestureIntermediateStageCompleted(XnModuleGestureIntermediateStageCompleted, void*,
                                                         XnCallbackHandle& handle) override {
        return silent.add(handle);
    }
    void UnregisterFromGestureIntermediateStageCompleted(XnCallbackHandle) override {}
    XnStatus RegisterToGestureReadyForNextIntermediateStage(XnModuleGestureReadyForNextIntermediateStage, void*,
                                                            XnCallbackHandle& handle) override {
        return silent.add(handle);
    }
    void UnregisterFromGestureReadyForNextIntermediateStage(XnCallbackHandle) override {}

private:
    // The order must match the enumeration below, because the same index selects the name, the
    // `active` flag and the part of a track to reset.
    static constexpr const char* kGestures[3] = {"Wave", "Click", "RaiseHand"};
    enum { kWave, kClick, kRaiseHand };
    static constexpr float kWaveSwing = 100.0f;      // mm between turns of a wave
    static constexpr int kWaveTurns = 4;             // turns that make a wave
    static constexpr uint32_t kWaveGapFrames = 30;   // a longer pause starts the count again
    static constexpr float kPushDepth = 150.0f;      // mm towards the sensor
    static constexpr float kPushReturn = 100.0f;     // mm back
    static constexpr float kRaiseHeight = 100.0f;    // mm above the head
    static constexpr int kRaiseFrames = 15;          // held this long
    static constexpr uint32_t kMostFramesWalked = 60;

    // One person's right hand over the frames.
    struct Track {
        XnUserID id = 0;
        bool started = false;
        float extreme = 0;  // furthest x since the last turn
        int direction = 0;  // +1, -1, 0 before the first swing
        int turns = 0;
        uint32_t lastTurn = 0;
        XnPoint3D waveStart = {0, 0, 0};
        float farthest = 0;  // z of the hand before a push
        bool pushed = false;
        float nearest = 0;
        int raisedFrames = 0;

        // Each gesture clears only its own fields, so adding one gesture does not disturb another
        // in progress. For a click, `farthest` goes back to 0, and the next frame's hand depth
        // replaces it.
        void reset(int gesture) {
            if (gesture == kWave) started = false, turns = 0;
            if (gesture == kClick) pushed = false, farthest = 0;
            if (gesture == kRaiseHand) raisedFrames = 0;
        }
    };
    struct Callback {
        XnModuleGestureRecognized recognised;
        void* cookie;
    };
    struct Recognised {
        int gesture;
        XnPoint3D start, end;
    };

    static int gestureIndex(const XnChar* gesture) {
        // A null name matches nothing and gives -1, as an unknown one does.
        for (int i = 0; i < 3; ++i)
            if (gesture && std::strcmp(gesture, kGestures[i]) == 0) return i;
        return -1;
    }
    XnStatus listGestures(XnChar** names, XnUInt32 nameLength, XnUInt16& count, bool onlyActive) {
        XnUInt16 n = 0;
        for (int i = 0; i < 3; ++i) {
            if (onlyActive && !active[i]) continue;
            // Checked before each copy. On overflow the names already written stay in the array,
            // but `count` keeps the caller's value. "RaiseHand" with its 9 characters needs a
            // length of at least 10.
            if (n == count || nameLength <= std::strlen(kGestures[i])) return XN_STATUS_OUTPUT_BUFFER_OVERFLOW;
            std::strcpy(names[n++], kGestures[i]);
        }
        count = n;
        return XN_STATUS_OK;
    }
    // The reference is good only until another person's track is added. The caller uses it for a
    // single follow() call.
    Track& trackOf(XnUserID id) {
        for (Track& track : tracks)
            if (track.id == id) return track;
        tracks.push_back(Track());
        tracks.back().id = id;
        return tracks.back();
    }

    // Advances all three recognisers by one frame of one person. It must see the frames in order
    // and one at a time, because the wave compares frame numbers and the raised hand counts calls.
    void follow(Track& track, const Person& person, uint32_t frame, std::vector<Recognised>& out) {
        const XnPoint3D hand = person.joints[XN_SKEL_RIGHT_HAND];
        // Wave: the hand turns back and forth sideways.
        if (!track.started) {
            track.started = true;
            track.extreme = hand.X;
            track.direction = 0;
            track.turns = 0;
            track.waveStart = hand;
        }
        // More than 30 frames after the last turn the count starts over, but the direction stays
        // known, so the next turn counts as the first.
        if (track.turns > 0 && frame - track.lastTurn > kWaveGapFrames) track.turns = 0;
        const float moved = hand.X - track.extreme;
        if (track.direction == 0) {
            // The first swing only sets a direction and does not count as a turn. Until it reaches
            // 100 mm the starting point is kept, so slow movement adds up.
            if (std::fabs(moved) >= kWaveSwing) {
                track.direction = moved > 0 ? 1 : -1;
                track.extreme = hand.X;
            }
        } else if (moved * track.direction > 0) {
            track.extreme = hand.X;  // still going the same way
        } else if (std::fabs(moved) >= kWaveSwing) {
            if (track.turns == 0) track.waveStart = hand;
            track.direction = -track.direction;
            track.extreme = hand.X;
            track.lastTurn = frame;
            if (++track.turns == kWaveTurns) {
                out.push_back({kWave, track.waveStart, hand});
                track.turns = 0;
            }
        }
        // Click: pushed towards the sensor, then back.
        if (!track.pushed) {
            track.farthest = std::max(track.farthest, hand.Z);
            // Measured from the greatest depth so far: from 2000 mm, a hand at 1840 mm has come
            // 160 mm closer and counts as pushed.
            if (track.farthest - hand.Z >= kPushDepth) {
                track.pushed = true;
                track.nearest = hand.Z;
            }
        } else {
            track.nearest = std::min(track.nearest, hand.Z);
            // The return is measured from the nearest point of the push. If that was 1800 mm, the
            // click is recognised at 1900 mm, and this depth becomes the start for the next push.
            if (hand.Z - track.nearest >= kPushReturn) {
                out.push_back({kClick, hand, hand});
                track.pushed = false;
                track.farthest = hand.Z;
            }
        }
        // RaiseHand: held above the head.
        if (hand.Y >= person.joints[XN_SKEL_HEAD].Y + kRaiseHeight) {
            // The equality makes it fire once, at the 15th frame in a row, half a second at 30
            // frames a second. The hand must come down below the limit before it can fire again.
            if (++track.raisedFrames == kRaiseFrames) out.push_back({kRaiseHand, hand, hand});
        } else {
            track.raisedFrames = 0;
        }
    }

    void update(uint32_t previous, uint32_t now) override {
        // Every frame since the last update, so that a caller who skips
        // frames still sees the motion.
        uint32_t from = previous + 1;
        // Limits the work after a long pause to the newest 60 frames, two seconds. From frame 100
        // to 200, `from` would be 101 and becomes 141, so frames 141 to 200 are walked.
        if (now - from >= kMostFramesWalked) from = now - kMostFramesWalked + 1;
        std::vector<Recognised> found;
        for (uint32_t frame = from; frame <= now; ++frame)
            for (const Person& person : scene().people(frame)) follow(trackOf(person.id), person, frame, found);
        // Reported only after the walk, because a callback may call AddGesture, which resets the
        // tracks.
        for (const Recognised& gesture : found) {
            // Tested for each report, so a gesture that a callback removes is not reported again
            // later in the same round.
            if (!active[gesture.gesture]) continue;
            scene().log(std::string("Gesture ") + kGestures[gesture.gesture]);
            for (const Callback& entry : callbacks.all())
                if (entry.recognised) entry.recognised(kGestures[gesture.gesture], &gesture.start, &gesture.end, entry.cookie);
        }
    }

    bool active[3] = {false, false, false};
    std::vector<Track> tracks;
    Registrations<Callback> callbacks;
};

// Hands: each tracked hand follows the nearest hand of a person.
class HandsNode : public Generator<xn::ModuleHandsGenerator> {
public:
    HandsNode() : Generator("hands") {}

    XnStatus RegisterHandCallbacks(XnModuleHandCreate create, XnModuleHandUpdate update, XnModuleHandDestroy destroy,
                                   void* cookie, XnCallbackHandle& handle) override {
        handle = callbacks.add({create, update, destroy, cookie});
        return XN_STATUS_OK;
    }
    void UnregisterHandCallbacks(XnCallbackHandle handle) override { callbacks.remove(handle); }
    XnStatus StopTracking(XnUserID id) override {
        scene().log("StopTracking " + idText(id));
        for (Hand& hand : hands)
            if (hand.id == id) {
                // Only marked here. The next update to a new frame erases the hand and calls the
                // destroy callback.
                hand.stopping = true;
                return XN_STATUS_OK;
            }
        return XN_STATUS_NO_MATCH;
    }
    XnStatus StopTrackingAll() override {
        scene().log("StopTrackingAll");
        for (Hand& hand : hands) hand.stopping = true;
        return XN_STATUS_OK;
    }
    XnStatus StartTracking(const XnPoint3D& position) override {
        scene().log("StartTracking");
        // Taken up by the next update to a new frame, which chooses the hand and raises the create
        // callback, so no id is known yet when this returns.
        starts.push_back(position);
        return XN_STATUS_OK;
    }
    XnStatus SetSmoothing(XnFloat) override { return XN_STATUS_OK; }

private:
    // Kept as a square so that distances can be compared without a root. A hand 300 mm away gives
    // 90000, below the limit of 160000, and is taken; one at exactly 400 mm is not.
    static constexpr float kNearestHandSquared = 400.0f * 400.0f;  // mm²: farther hands are not taken

    struct Hand {
        XnUserID id;
        XnUserID person;  // 0: none, the hand stays where tracking began
        XnSkeletonJoint joint;
        XnPoint3D position;
        bool stopping = false;
    };
    struct Callbacks {
        XnModuleHandCreate create;
        XnModuleHandUpdate update;
        XnModuleHandDestroy destroy;
        void* cookie;
    };
    enum Kind { Create, Update, Destroy };
    struct Event {
        Kind kind;
        XnUserID id;
        XnPoint3D position;
    };

    void update(uint32_t, uint32_t now) override {
        const std::vector<Person> people = scene().people(now);
        std::vector<Event> events;
        for (auto hand = hands.begin(); hand != hands.end();) {
            const Person* person = nullptr;
            for (const Person& candidate : people)
                if (candidate.id == hand->person) person = &candidate;
            // A hand whose person is no longer in view goes at once, without the waiting time that
            // users get. The person test is skipped for id 0, so a hand that follows nobody stays
            // until it is stopped.
            if (hand->stopping || (hand->person != 0 && !person)) {
                // The event is recorded before erase() destroys the hand it reads from. A hand
                // that ends gets no further update callback.
                events.push_back({Destroy, hand->id, hand->position});
                hand = hands.erase(hand);
                continue;
            }
            if (person) hand->position = person->joints[hand->joint];
            events.push_back({Update, hand->id, hand->position});
            ++hand;
        }
        // New hands are handled after the existing ones, so in its first round a hand gets the
        // create callback and no update.
        for (const XnPoint3D& start : starts) {
            // If nobody's hand is close enough, these defaults remain: no person, and the position
            // that was asked for.
            Hand hand = {nextId++, 0, XN_SKEL_RIGHT_HAND, start};
            float best = kNearestHandSquared;
            for (const Person& person : people)
                for (XnSkeletonJoint joint : {XN_SKEL_LEFT_HAND, XN_SKEL_RIGHT_HAND}) {
                    const float squared = squaredDistance(person.joints[joint], start);
                    // Lowering the limit with each find leaves the closest of all left and right
                    // hands. The joint is remembered too, so later updates follow the same hand of
                    // the same person.
                    if (squared < best) {
                        best = squared;
                        hand.person = person.id;
                        hand.joint = joint;
                        hand.position = person.joints[joint];
                    }
                }
            hands.push_back(hand);
            events.push_back({Create, hand.id, hand.position});
        }
        // Emptied before the callbacks run, so a StartTracking made from one of them is kept for
        // the next update.
        starts.clear();

        const float time = seconds(now);
        // By now the list of hands is final for this frame, so a callback may stop a hand or
        // register callbacks without disturbing a loop over `hands`.
        for (const Event& event : events) {
            if (event.kind == Create) scene().log("HandCreate " + idText(event.id));
            if (event.kind == Destroy) scene().log("HandDestroy " + idText(event.id));
            for (const Callbacks& entry : callbacks.all()) {
                if (event.kind == Create && entry.create) entry.create(event.id, &event.position, time, entry.cookie);
                if (event.kind == Update && entry.update) entry.update(event.id, &event.position, time, entry.cookie);
                if (event.kind == Destroy && entry.destroy) entry.destroy(event.id, time, entry.cookie);
            }
        }
    }

    // Holds the hands in the order they were created, each until the update that reports its end.
    std::list<Hand> hands;
    std::vector<XnPoint3D> starts;  // asked for since the last update
    XnUserID nextId = 1;
    Registrations<Callbacks> callbacks;
};

}  // namespace

// Hands out a new heap object, which whoever receives it must delete. Constructing it already
// registers the node with the scene. A type without a class here gives null.
xn::ModuleProductionNode* createNode(XnProductionNodeType type) {
    switch (type) {
    case XN_NODE_TYPE_DEVICE: return new DeviceNode();
    case XN_NODE_TYPE_DEPTH: return new DepthNode();
    case XN_NODE_TYPE_IMAGE: return new ImageNode();
    case XN_NODE_TYPE_USER: return new UserNode();
    case XN_NODE_TYPE_GESTURE: return new GestureNode();
    case XN_NODE_TYPE_HANDS: return new HandsNode();
    default: return nullptr;
    }
}

}  // namespace openni_module
