#pragma once
// The Kinect 1.x runtime ("Kinect10.dll") as the sensor layer sees it: the
// records it fills, its sensor object and frame texture, its result codes and
// its four exports by ordinal. Shared by the Kinect back end and the stand-in
// runtime in runtimes/kinect10/, so both agree on every byte that crosses.
//
// Only the fields that the back end reads are named; the rest of each record
// is opaque filler that keeps the named fields at their offsets. The offsets
// are those of the 32-bit Windows build; elsewhere pointer fields fall where
// the ABI puts them.

#include <cstddef>
#include <cstdint>

// Calls into and out of the runtime use the Windows standard calling
// convention on 32-bit Windows.
#if defined(_WIN32) && !defined(_WIN64)
#define KINECT_CALL __stdcall
#else
#define KINECT_CALL
#endif

namespace kinect {

// The runtime's status codes: negative means failure.
typedef int32_t Result;

constexpr Result kOk = 0;
// A wait of 0 ms found no new frame.
constexpr Result kNoFrameYet = static_cast<Result>(0x83010001u);
// Generic failure.
constexpr Result kFailed = static_cast<Result>(0x80004005u);

inline bool failed(Result result) { return result < 0; }

constexpr int kJointCount = 20;
constexpr int kSkeletonSlots = 6;

// Joint tracking states.
constexpr int32_t kJointNotTracked = 0;
constexpr int32_t kJointInferred = 1;
constexpr int32_t kJointTracked = 2;

// Skeleton tracking states.
constexpr int32_t kSkeletonNotTracked = 0;
constexpr int32_t kSkeletonPositionOnly = 1;
constexpr int32_t kSkeletonTracked = 2;

// A point in metres; the fourth float is not used by the back end.
struct Vector4 {
    float x;
    float y;
    float z;
    float w;
};

struct SkeletonRecord {
    int32_t trackingState;
    uint32_t trackingId;
    uint8_t reserved8[8];
    Vector4 position;
    Vector4 jointPositions[kJointCount];
    int32_t jointStates[kJointCount];
    uint8_t reserved432[4];
};

static_assert(offsetof(SkeletonRecord, trackingState) == 0, "skeleton layout");
static_assert(offsetof(SkeletonRecord, trackingId) == 4, "skeleton layout");
static_assert(offsetof(SkeletonRecord, position) == 16, "skeleton layout");
static_assert(offsetof(SkeletonRecord, jointPositions) == 32, "skeleton layout");
static_assert(offsetof(SkeletonRecord, jointStates) == 352, "skeleton layout");
static_assert(sizeof(SkeletonRecord) == 436, "skeleton layout");

struct SkeletonFrame {
    int64_t timestamp;
    uint32_t frameNumber;
    uint8_t reserved12[36];
    SkeletonRecord skeletons[kSkeletonSlots];
};

static_assert(offsetof(SkeletonFrame, timestamp) == 0, "skeleton frame layout");
static_assert(offsetof(SkeletonFrame, frameNumber) == 8, "skeleton frame layout");
static_assert(offsetof(SkeletonFrame, skeletons) == 48, "skeleton frame layout");

// What a lock of a frame texture hands out.
struct LockedRect {
    int32_t pitch;  // bytes a row
    int32_t size;   // bytes in all
    uint8_t* bits;  // the first pixel
};

class FrameTexture;

struct ImageFrame {
    int64_t timestamp;
    uint32_t frameNumber;
    int32_t imageType;
    int32_t resolution;
    FrameTexture* texture;
    uint32_t frameFlags;
};

#if !defined(__LP64__) && !defined(_WIN64)
static_assert(offsetof(LockedRect, bits) == 8, "locked rectangle layout");
static_assert(offsetof(ImageFrame, texture) == 20, "image frame layout");
#endif

// Image types and resolutions of a stream.
constexpr int32_t kImageDepthWithPlayerIndex = 0;
constexpr int32_t kImageColour = 1;
constexpr int32_t kResolution320x240 = 1;
constexpr int32_t kResolution640x480 = 2;

// Initialisation flags.
constexpr uint32_t kUseDepthWithPlayerIndex = 0x1;
constexpr uint32_t kUseColour = 0x2;
constexpr uint32_t kUseSkeleton = 0x8;

// Pixel layouts of the two streams the back end opens.
constexpr int kDepthWidth = 320;
constexpr int kDepthHeight = 240;
constexpr int kDepthRowBytes = kDepthWidth * 2;
constexpr int kColourWidth = 640;
constexpr int kColourHeight = 480;
constexpr int kColourRowBytes = kColourWidth * 4;

typedef void* Handle;  // stream handles and events

// The texture of an image frame. Reference counted, COM style.
class FrameTexture {
public:
    virtual Result KINECT_CALL QueryInterface(const void* interfaceId, void** out) = 0;
    virtual uint32_t KINECT_CALL AddRef() = 0;
    virtual uint32_t KINECT_CALL Release() = 0;
    // Level 0 only; rect null for the whole texture.
    virtual Result KINECT_CALL LockRect(uint32_t level, LockedRect* locked, void* rect, uint32_t flags) = 0;
    virtual Result KINECT_CALL UnlockRect(uint32_t level) = 0;

protected:
    ~FrameTexture() = default;
};

// The runtime's sensor object. Reference counted, COM style: the creator
// holds one reference and drops it with Release.
class RuntimeSensor {
public:
    virtual Result KINECT_CALL QueryInterface(const void* interfaceId, void** out) = 0;
    virtual uint32_t KINECT_CALL AddRef() = 0;
    virtual uint32_t KINECT_CALL Release() = 0;
    virtual Result KINECT_CALL Initialize(uint32_t flags) = 0;
    virtual void KINECT_CALL Shutdown() = 0;
    virtual Result KINECT_CALL EnableSkeletonTracking(Handle nextFrameEvent, uint32_t flags) = 0;
    virtual Result KINECT_CALL OpenImageStream(int32_t imageType, int32_t resolution, uint32_t flags,
                                               uint32_t frameLimit, Handle nextFrameEvent, Handle* stream) = 0;
    virtual Result KINECT_CALL GetNextStreamFrame(Handle stream, uint32_t waitMilliseconds, ImageFrame* frame) = 0;
    virtual Result KINECT_CALL ReleaseStreamFrame(Handle stream, ImageFrame* frame) = 0;
    virtual Result KINECT_CALL GetNextSkeletonFrame(uint32_t waitMilliseconds, SkeletonFrame* frame) = 0;
    // Smooths the frame in place; null parameters for the runtime's default.
    virtual Result KINECT_CALL SmoothSkeletonFrame(SkeletonFrame* frame, const void* parameters) = 0;

protected:
    ~RuntimeSensor() = default;
};

// The device-status callback: status (0 for a device ready), the instance
// name, the device's unique name, the user data given at registration.
typedef void(KINECT_CALL* StatusCallback)(Result status, const wchar_t* instanceName, const wchar_t* uniqueDeviceName,
                                          void* userData);

// The exports, by ordinal.
constexpr unsigned kOrdinalSensorCount = 5;
constexpr unsigned kOrdinalCreateSensorByIndex = 6;
constexpr unsigned kOrdinalCreateSensorByName = 21;
constexpr unsigned kOrdinalSetStatusCallback = 22;

typedef Result(KINECT_CALL* SensorCountFunction)(int32_t* count);
typedef Result(KINECT_CALL* CreateSensorByIndexFunction)(int32_t index, RuntimeSensor** sensor);
typedef Result(KINECT_CALL* CreateSensorByNameFunction)(const wchar_t* instanceName, RuntimeSensor** sensor);
// Its result says nothing the caller needs.
typedef Result(KINECT_CALL* SetStatusCallbackFunction)(StatusCallback callback, void* userData);

// The runtime library's Windows name.
constexpr const wchar_t* kLibraryName = L"Kinect10.dll";

}  // namespace kinect
