/*
 * Turns a table of C function signatures into callable objects that bind to the runtime lazily. A
 * call goes through operator() to pointer() and ImportedAddress::address(), which asks
 * resolveRuntimeExport for the export and keeps the answer; the call is then forwarded, or the
 * row's fallback value is returned. The state is one atomic flag and one atomic address per
 * function, so no set-up call has to come first. The structs, enums and callback types above the
 * table must match the runtime's binary layout, since nothing checks them at the moment of a call.
 */
#pragma once
// Our declarations of the part of the OpenNI 1.x C API that the sensor uses,
// and the binding that reaches the runtime.
//
// The runtime is never linked: each function is looked up by name in
// "OpenNI.dll" (Linux: libOpenNI.so.0) on its first call, so the plug-in loads
// and runs where no runtime is installed. A function that cannot be found
// answers as a failed call would: a non-zero status, a null pointer, zero.
//
// The runtime's structs are packed to 1 byte; its callbacks use stdcall on
// 32-bit Windows and the default convention elsewhere. A Linux build checks
// every declaration here against the runtime's own headers.

#include <atomic>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
// Functions handed to the runtime as callbacks must carry this macro. Under stdcall the called
// function removes its arguments from the stack, so a mismatch would leave the stack pointer wrong
// after each callback.
#define TOV_OPENNI_CALLBACK __stdcall
#else
#define TOV_OPENNI_CALLBACK
#endif

namespace openni {

// Unsigned, so failure has to be tested as non-zero; a test for a negative value, as used for
// kinect::Result, would never be true.
typedef uint32_t Status;  // 0 is success
// Kept apart from C++ bool, which is usually one byte and would shift the layout of OutputMetaData
// and of callback arguments.
typedef uint32_t Bool;    // 32-bit boolean
// Hand ids use this type too, in the hand callbacks and in xnStopTracking, so the compiler does
// not tell a hand id from a user id.
typedef uint32_t UserId;
// On 64-bit Linux uint64_t is unsigned long, a different type to the compiler even at the same
// size, so a pointer to it would not match UInt64*.
typedef unsigned long long UInt64;  // the runtime's own spelling of 64 bits
typedef int32_t ProductionNodeType;
typedef uint16_t DepthPixel;
typedef uint16_t Label;
// Filled in through the last parameter of a register function and handed back to the matching
// unregister function.
typedef void* CallbackHandle;

// Only pointers to the opaque types can be used here: their size is unknown, so they cannot be
// created or copied by value.
struct Context;            // opaque
struct InternalNodeData;   // opaque
// A plain pointer: copying it takes no reference, and nothing is released when it goes out of
// scope. That takes a call to xnProductionNodeRelease.
typedef InternalNodeData* NodeHandle;
struct NodeQuery;          // opaque
struct EnumerationErrors;  // opaque

// These numbers are passed to xnCreateAnyProductionTree as they are, so the gaps between them must
// stay.
constexpr ProductionNodeType kNodeDevice = 1;
constexpr ProductionNodeType kNodeDepth = 2;
constexpr ProductionNodeType kNodeImage = 3;
constexpr ProductionNodeType kNodeUser = 6;
constexpr ProductionNodeType kNodeGesture = 9;
constexpr ProductionNodeType kNodeHands = 11;

// The code is not a pixel size: RGB24 is 1 and takes three bytes a pixel, Grayscale16 is 4 and
// takes two.
enum PixelFormatCode {
    kPixelFormatRGB24 = 1,
    kPixelFormatYUV422 = 2,
    kPixelFormatGrayscale8 = 3,
    kPixelFormatGrayscale16 = 4,
    kPixelFormatMJPEG = 5,
};

// Only the two ends are named. An id between them can be cast from an integer, since every value
// from 1 to 24 fits the enum's range.
enum SkeletonJoint {
    kJointHead = 1,
    kJointRightFoot = 24,  // the last of ids 1 to 24
};

enum SkeletonProfile {
    // Starts at 1, so a zero is not a valid way to say no profile.
    kSkeletonProfileNone = 1,
    kSkeletonProfileAll = 2,
    kSkeletonProfileUpper = 3,
    kSkeletonProfileLower = 4,
    kSkeletonProfileHeadHands = 5,
};

#pragma pack(push, 1)

struct Vector3D {
    float X;
    float Y;
    float Z;
};
typedef Vector3D Point3D;

struct BoundingBox3D {
    Point3D LeftBottomNear;
    Point3D RightTopFar;
};

struct Matrix3X3 {
    // The frame text lists axes, which are columns, so the X axis is elements 0, 3 and 6, Y is 1,
    // 4 and 7, and Z is 2, 5 and 8. Copying the nine floats straight through would give the
    // transposed matrix.
    float elements[9];  // row after row
};

struct SkeletonJointPosition {
    Vector3D position;
    float fConfidence;
};

struct SkeletonJointOrientation {
    Matrix3X3 orientation;
    float fConfidence;
};

// Position takes 16 bytes and orientation 40, so the record is 56 bytes with the orientation at
// offset 16. Each part has its own confidence, and one may be usable when the other is not.
struct SkeletonJointTransformation {
    SkeletonJointPosition position;
    SkeletonJointOrientation orientation;
};

struct UInt32XYPair {
    uint32_t X;
    uint32_t Y;
};

// Packing matters here: the fields add up to 20 bytes, where 8-byte alignment of the timestamp
// would pad the record to 24.
struct OutputMetaData {
    UInt64 nTimestamp;
    uint32_t nFrameID;
    uint32_t nDataSize;  // bytes of the map
    Bool bIsNew;
};

struct MapMetaData {
    OutputMetaData* pOutput;
    // The row length of the data is Res.X, not FullRes.X. With FullRes 640x480, Offset (160, 120)
    // and Res 320x240, the first sample belongs to column 160, row 120 of the full map.
    UInt32XYPair Res;      // with cropping
    UInt32XYPair Offset;
    UInt32XYPair FullRes;  // without cropping
    PixelFormatCode PixelFormat;
    uint32_t nFPS;
};

struct DepthMetaData {
    MapMetaData* pMap;
    // Indexing counts samples, while nDataSize counts bytes: a 640x480 depth map has 307200
    // samples in 614400 bytes.
    const DepthPixel* pData;
    DepthPixel nZRes;
};

struct ImageMetaData {
    MapMetaData* pMap;
    // Bytes whatever the pixel format, so the index must be scaled by the pixel size. In RGB24,
    // column x of row y starts at (y * Res.X + x) * 3.
    const uint8_t* pData;
};

struct SceneMetaData {
    MapMetaData* pMap;
    // One label a pixel, 0 where there is no user.
    const Label* pData;
};

#pragma pack(pop)

// Callbacks.
typedef void(TOV_OPENNI_CALLBACK* ErrorStateChangedHandler)(Status errorState, void* cookie);
// One type serves several user events. xnRegisterUserCallbacks takes two of them side by side, so
// swapped arguments would still compile. The cookie is the pointer given at registration, the way
// for a plain function to reach its object.
typedef void(TOV_OPENNI_CALLBACK* UserHandler)(NodeHandle node, UserId user, void* cookie);
typedef void(TOV_OPENNI_CALLBACK* HandCreate)(NodeHandle node, UserId user, const Point3D* position, float time,
                                              void* cookie);
// The same type as HandCreate, so the compiler does not catch the two being swapped at
// registration either.
typedef void(TOV_OPENNI_CALLBACK* HandUpdate)(NodeHandle node, UserId user, const Point3D* position, float time,
                                              void* cookie);
typedef void(TOV_OPENNI_CALLBACK* HandDestroy)(NodeHandle node, UserId user, float time, void* cookie);
typedef void(TOV_OPENNI_CALLBACK* GestureRecognized)(NodeHandle node, const char* gesture,
                                                     const Point3D* idPosition, const Point3D* endPosition,
                                                     void* cookie);
typedef void(TOV_OPENNI_CALLBACK* GestureProgress)(NodeHandle node, const char* gesture, const Point3D* position,
                                                   float progress, void* cookie);
typedef void(TOV_OPENNI_CALLBACK* CalibrationStart)(NodeHandle node, UserId user, void* cookie);
typedef void(TOV_OPENNI_CALLBACK* CalibrationEnd)(NodeHandle node, UserId user, Bool success, void* cookie);
// The pose name comes before the user id here, and xnStartPoseDetection takes them in that order
// too.
typedef void(TOV_OPENNI_CALLBACK* PoseDetectionCallback)(NodeHandle node, const char* pose, UserId user,
                                                         void* cookie);

// The status of a call that could not be made; any non-zero one will do.
constexpr Status kFailed = 0xFFFFFFFFu;
// What a missing function without a result gives back.
struct NoResult {};
// Fills the third column for functions that return void, and its type selects the matching
// constructor of Function.
constexpr NoResult kNoResult{};

// Every function the sensor calls: X(name, signature, value when missing).
#define TOV_OPENNI_FUNCTIONS(X)                                                                                \
    X(xnInit, Status(Context**), kFailed)                                                                      \
    X(xnContextRelease, void(Context*), kNoResult)                                                             \
    X(xnRegisterToGlobalErrorStateChange,                                                                      \
      Status(Context*, ErrorStateChangedHandler, void*, CallbackHandle*), kFailed)                             \
    X(xnUnregisterFromGlobalErrorStateChange, void(Context*, CallbackHandle), kNoResult)                       \
    X(xnAllocateSceneMetaData, SceneMetaData*(), nullptr)                                                      \
    X(xnAllocateDepthMetaData, DepthMetaData*(), nullptr)                                                      \
    X(xnAllocateImageMetaData, ImageMetaData*(), nullptr)                                                      \
    X(xnFreeSceneMetaData, void(const SceneMetaData*), kNoResult)                                              \
    X(xnFreeDepthMetaData, void(const DepthMetaData*), kNoResult)                                              \
    X(xnFreeImageMetaData, void(const ImageMetaData*), kNoResult)                                              \
    X(xnCreateAnyProductionTree,                                                                               \
      Status(Context*, ProductionNodeType, NodeQuery*, NodeHandle*, EnumerationErrors*),                       \
      kFailed)                                                                                                 \
    X(xnProductionNodeRelease, void(NodeHandle), kNoResult)                                                    \
    X(xnSetGlobalMirror, Status(Context*, Bool), kFailed)                                                      \
    X(xnStartGeneratingAll, Status(Context*), kFailed)                                                         \
    X(xnWaitAndUpdateAll, Status(Context*), kFailed)                                                           \
    X(xnWaitNoneUpdateAll, Status(Context*), kFailed)                                                          \
    X(xnRegisterGestureCallbacks,                                                                              \
      Status(NodeHandle, GestureRecognized, GestureProgress, void*, CallbackHandle*), kFailed)                 \
    X(xnUnregisterGestureCallbacks, void(NodeHandle, CallbackHandle), kNoResult)                               \
    X(xnRegisterHandCallbacks,                                                                                 \
      Status(NodeHandle, HandCreate, HandUpdate, HandDestroy, void*, CallbackHandle*), kFailed)                \
    X(xnUnregisterHandCallbacks, void(NodeHandle, CallbackHandle), kNoResult)                                  \
    X(xnRegisterUserCallbacks,                                                                                 \
      Status(NodeHandle, UserHandler, UserHandler, void*, CallbackHandle*), kFailed)                           \
    X(xnUnregisterUserCallbacks, void(NodeHandle, CallbackHandle), kNoResult)                                  \
    X(xnRegisterToUserReEnter, Status(NodeHandle, UserHandler, void*, CallbackHandle*), kFailed)               \
    X(xnUnregisterFromUserReEnter, void(NodeHandle, CallbackHandle), kNoResult)                                \
    X(xnRegisterToUserExit, Status(NodeHandle, UserHandler, void*, CallbackHandle*), kFailed)                  \
    X(xnUnregisterFromUserExit, void(NodeHandle, CallbackHandle), kNoResult)                                   \
    X(xnRegisterCalibrationCallbacks,                                                                          \
      Status(NodeHandle, CalibrationStart, CalibrationEnd, void*, CallbackHandle*), kFailed)                   \
    X(xnUnregisterCalibrationCallbacks, void(NodeHandle, CallbackHandle), kNoResult)                           \
    X(xnRegisterToPoseCallbacks,                                                                               \
      Status(NodeHandle, PoseDetectionCallback, PoseDetectionCallback, void*, CallbackHandle*),                \
      kFailed)                                                                                                 \
    X(xnUnregisterFromPoseCallbacks, void(NodeHandle, CallbackHandle), kNoResult)                              \
    X(xnSetSkeletonProfile, Status(NodeHandle, SkeletonProfile), kFailed)                                      \
    X(xnSetSkeletonSmoothing, Status(NodeHandle, float), kFailed)                                              \
    X(xnAddGesture, Status(NodeHandle, const char*, BoundingBox3D*), kFailed)                                  \
    X(xnRemoveGesture, Status(NodeHandle, const char*), kFailed)                                               \
    X(xnStartTracking, Status(NodeHandle, const Point3D*), kFailed)                                            \
    X(xnStopTracking, Status(NodeHandle, UserId), kFailed)                                                     \
    X(xnNeedPoseForSkeletonCalibration, Bool(NodeHandle), 0)                                                   \
    X(xnStartPoseDetection, Status(NodeHandle, const char*, UserId), kFailed)                                  \
    X(xnStopPoseDetection, Status(NodeHandle, UserId), kFailed)                                                \
    X(xnRequestSkeletonCalibration, Status(NodeHandle, UserId, Bool), kFailed)                                 \
    X(xnStartSkeletonTracking, Status(NodeHandle, UserId), kFailed)                                            \
    X(xnConvertRealWorldToProjective, Status(NodeHandle, uint32_t, const Point3D*, Point3D*),                  \
      kFailed)                                                                                                 \
    X(xnConvertProjectiveToRealWorld, Status(NodeHandle, uint32_t, const Point3D*, Point3D*),                  \
      kFailed)                                                                                                 \
    X(xnGetDepthMetaData, void(NodeHandle, DepthMetaData*), kNoResult)                                         \
    X(xnGetImageMetaData, void(NodeHandle, ImageMetaData*), kNoResult)                                         \
    X(xnGetUserPixels, Status(NodeHandle, UserId, SceneMetaData*), kFailed)                                    \
    X(xnGetUsers, Status(NodeHandle, UserId*, uint16_t*), kFailed)                                             \
    X(xnGetUserCoM, Status(NodeHandle, UserId, Point3D*), kFailed)                                             \
    X(xnIsSkeletonTracking, Bool(NodeHandle, UserId), 0)                                                       \
    X(xnIsJointAvailable, Bool(NodeHandle, SkeletonJoint), 0)                                                  \
    X(xnGetSkeletonJoint, Status(NodeHandle, UserId, SkeletonJoint, SkeletonJointTransformation*),             \
      kFailed)                                                                                                 \
    X(xnOSGetTimeStamp, Status(UInt64*), kFailed)                                                              \
    X(xnOSStrCmp, int32_t(const char*, const char*), 1)

// Address of an export of the runtime, the runtime found on first use; null
// when the runtime or the export is absent.
void* resolveRuntimeExport(const char* name);

// The address of one runtime function, looked up on first use and kept once
// found; while the runtime is absent it is looked up again on each use.
class ImportedAddress {
public:
    // Being constexpr, it lets the objects be initialized before any code runs, so they can be
    // called even from another file's static initializers. The name is kept as a pointer, not
    // copied, so it must outlive the object; string literals do.
    constexpr explicit ImportedAddress(const char* functionName) : name(functionName) {}

    void* address() const {
        if (!resolved.load(std::memory_order_acquire)) {
            // Two threads may both get here on a first call. Each looks up the same export and
            // stores the same address, so no lock is needed.
            void* found = resolveRuntimeExport(name);
            // Neither field is touched on failure. An export missing from a runtime that is
            // present is therefore also searched for on every call.
            if (!found) return nullptr;
            // The address must be stored before the flag. In the other order a thread could see
            // the flag set, read a null address and treat a present function as missing.
            cached.store(found, std::memory_order_relaxed);
            resolved.store(true, std::memory_order_release);
        }
        // Relaxed is enough: the acquire load of the flag, or this thread's own store, already
        // makes the address visible.
        return cached.load(std::memory_order_relaxed);
    }

private:
    const char* name;
    // Mutable because the function objects are const and a call through them still has to fill the
    // cache.
    mutable std::atomic<bool> resolved{false};
    mutable std::atomic<void*> cached{nullptr};
};

// Declared without a body: only the two specializations below can be used, and the one for void is
// chosen as the more specific match.
template <typename Signature>
class Function;

// A runtime function with a result: the given value when it is missing.
template <typename R, typename... A>
class Function<R(A...)> : private ImportedAddress {
public:
    // Uses the default calling convention, unlike the callback types, which carry
    // TOV_OPENNI_CALLBACK.
    typedef R (*Pointer)(A...);

    constexpr Function(const char* functionName, R missing) : ImportedAddress(functionName), whenMissing(missing) {}

    // When the function is missing, output parameters are left untouched. A caller of xnGetUsers,
    // for example, must check the status before it reads the count, or set the count beforehand.
    R operator()(A... args) const {
        Pointer function = pointer();
        return function ? function(args...) : whenMissing;
    }
    // The runtime's function, or null.
    Pointer pointer() const { return reinterpret_cast<Pointer>(address()); }

private:
    R whenMissing;
};

// A runtime function without a result: nothing happens when it is missing.
template <typename... A>
class Function<void(A...)> : private ImportedAddress {
public:
    typedef void (*Pointer)(A...);

    // The unnamed argument is there so that table rows with and without a result can be
    // initialized in the same way.
    constexpr Function(const char* functionName, NoResult) : ImportedAddress(functionName) {}

    // The caller gets no sign that the call was skipped: xnGetDepthMetaData would leave the record
    // as it was. Testing pointer() beforehand tells the two cases apart.
    void operator()(A... args) const {
        if (Pointer function = pointer()) function(args...);
    }
    Pointer pointer() const { return reinterpret_cast<Pointer>(address()); }
};

// The object and the export share one spelling through #name, so they cannot drift apart. The
// xnStopTracking row becomes a Function<Status(NodeHandle, UserId)> built from "xnStopTracking"
// and kFailed. As an inline variable it is one object for the whole program, so a lookup made from
// one source file serves the others.
#define TOV_OPENNI_DECLARE_FUNCTION(name, signature, missing) \
    inline const Function<signature> name{#name, missing};
// A new runtime function needs just a row in the table. A void signature must be paired with
// kNoResult, or the row does not compile.
TOV_OPENNI_FUNCTIONS(TOV_OPENNI_DECLARE_FUNCTION)
#undef TOV_OPENNI_DECLARE_FUNCTION

}  // namespace openni
