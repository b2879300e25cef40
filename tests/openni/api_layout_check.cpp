// Our declarations of the OpenNI C API, checked at compile time against the
// runtime's own headers: sizes, member offsets, enum values and the type of
// every function. The one place where those headers are included.
#include <XnOS.h>
#include <XnOpenNI.h>

#include <cstddef>
#include <type_traits>

#include "OpenNIApi.h"

namespace {

// The runtime's type for each of ours, through pointers, const and functions.
template <typename T> struct Real { typedef T type; };
// Maps what is pointed to and puts the pointer back. Together with the const case below this works
// through nested types: const Vector3D* becomes const XnVector3D*.
template <typename T> struct Real<T*> { typedef typename Real<T>::type* type; };
template <typename T> struct Real<const T> { typedef const typename Real<T>::type type; };
// Maps the return type and each parameter in turn. A pointer to a function first goes through the
// pointer case and then arrives here, which is how whole callback types are translated.
template <typename R, typename... A> struct Real<R(A...)> {
    typedef typename Real<R>::type type(typename Real<A>::type...);
};
// Takes the name of a type inside openni and ties it to the runtime's type. An entry must come
// before the first use of Real with that type, since a template cannot be specialised after it has
// been instantiated. A struct without an entry is mapped to itself, so a comparison with the
// runtime's struct fails to compile and does not pass unnoticed.
#define REAL(ours, theirs) \
    template <> struct Real<openni::ours> { typedef theirs type; };
// Only structs and enums need an entry, because each side declares its own distinct type for them.
// Scalars such as Status or UserId are the same built-in type on both sides and pass through Real
// unchanged.
REAL(Context, XnContext)
REAL(InternalNodeData, XnInternalNodeData)
REAL(NodeQuery, XnNodeQuery)
REAL(EnumerationErrors, XnEnumerationErrors)
REAL(Vector3D, XnVector3D)
REAL(BoundingBox3D, XnBoundingBox3D)
REAL(Matrix3X3, XnMatrix3X3)
REAL(SkeletonJointPosition, XnSkeletonJointPosition)
REAL(SkeletonJointOrientation, XnSkeletonJointOrientation)
REAL(SkeletonJointTransformation, XnSkeletonJointTransformation)
REAL(UInt32XYPair, XnUInt32XYPair)
REAL(OutputMetaData, XnOutputMetaData)
REAL(MapMetaData, XnMapMetaData)
REAL(DepthMetaData, XnDepthMetaData)
REAL(ImageMetaData, XnImageMetaData)
REAL(SceneMetaData, XnSceneMetaData)
REAL(PixelFormatCode, XnPixelFormat)
REAL(SkeletonJoint, XnSkeletonJoint)
REAL(SkeletonProfile, XnSkeletonProfile)
#undef REAL

template <typename Ours, typename Theirs>
constexpr bool same = std::is_same<typename Real<Ours>::type, Theirs>::value;

// Scalars and handles.
static_assert(std::is_same<openni::Status, XnStatus>::value, "");
// These have to be the very same type, not just equally large: a signed and an unsigned 32-bit
// integer would fail. The function signatures checked at the end rely on it, as they too are
// compared type by type.
static_assert(std::is_same<openni::Bool, XnBool>::value, "");
static_assert(std::is_same<openni::UserId, XnUserID>::value, "");
static_assert(std::is_same<openni::ProductionNodeType, XnProductionNodeType>::value, "");
static_assert(std::is_same<openni::DepthPixel, XnDepthPixel>::value, "");
static_assert(std::is_same<openni::Label, XnLabel>::value, "");
static_assert(std::is_same<openni::CallbackHandle, XnCallbackHandle>::value, "");
// A handle is a pointer to a struct, so it cannot be compared directly like the scalars above.
// same translates the struct behind the pointer first.
static_assert(same<openni::NodeHandle, XnNodeHandle>, "");
// Point3D has no entry of its own in the list above. It passes because it is another name for
// Vector3D, just as XnPoint3D is for XnVector3D.
static_assert(same<openni::Point3D, XnPoint3D>, "");

// Enums: values and underlying types.
static_assert(openni::kNodeDevice == XN_NODE_TYPE_DEVICE && openni::kNodeDepth == XN_NODE_TYPE_DEPTH &&
                  openni::kNodeImage == XN_NODE_TYPE_IMAGE && openni::kNodeUser == XN_NODE_TYPE_USER &&
                  openni::kNodeGesture == XN_NODE_TYPE_GESTURE && openni::kNodeHands == XN_NODE_TYPE_HANDS,
              "node types");
// Our enum and the runtime's are different types, so one side is cast to int to compare the plain
// values.
static_assert(int(openni::kPixelFormatRGB24) == XN_PIXEL_FORMAT_RGB24 &&
                  int(openni::kPixelFormatYUV422) == XN_PIXEL_FORMAT_YUV422 &&
                  int(openni::kPixelFormatGrayscale8) == XN_PIXEL_FORMAT_GRAYSCALE_8_BIT &&
                  int(openni::kPixelFormatGrayscale16) == XN_PIXEL_FORMAT_GRAYSCALE_16_BIT &&
                  int(openni::kPixelFormatMJPEG) == XN_PIXEL_FORMAT_MJPEG,
              "pixel formats");
// If the ids in between count up by one, a joint left out or added there moves the right foot's id
// and fails this check.
static_assert(int(openni::kJointHead) == XN_SKEL_HEAD && int(openni::kJointRightFoot) == XN_SKEL_RIGHT_FOOT,
              "joint ids");
static_assert(int(openni::kSkeletonProfileNone) == XN_SKEL_PROFILE_NONE &&
                  int(openni::kSkeletonProfileAll) == XN_SKEL_PROFILE_ALL &&
                  int(openni::kSkeletonProfileUpper) == XN_SKEL_PROFILE_UPPER &&
                  int(openni::kSkeletonProfileLower) == XN_SKEL_PROFILE_LOWER &&
                  int(openni::kSkeletonProfileHeadHands) == XN_SKEL_PROFILE_HEAD_HANDS,
              "skeleton profiles");
// Equal values are not enough. An enum is also stored in structs and passed to functions, so its
// size and underlying type must agree too. Without a fixed underlying type the compiler chooses
// one, which is why this is checked in every build. The macro brings its own semicolon, so its
// uses have none.
#define SAME_ENUM(ours, theirs)                                                                           \
    static_assert(sizeof(openni::ours) == sizeof(theirs) &&                                              \
                      std::is_same<std::underlying_type<openni::ours>::type,                            \
                                   std::underlying_type<theirs>::type>::value,                          \
                  #ours);
SAME_ENUM(PixelFormatCode, XnPixelFormat)
SAME_ENUM(SkeletonJoint, XnSkeletonJoint)
SAME_ENUM(SkeletonProfile, XnSkeletonProfile)
#undef SAME_ENUM

// Structs: size and the offset of every member.
#define SAME_SIZE(ours, theirs) static_assert(sizeof(openni::ours) == sizeof(theirs), #ours);
#define SAME_OFFSET(ours, theirs, member) \
    static_assert(offsetof(openni::ours, member) == offsetof(theirs, member), #ours "." #member);
SAME_SIZE(Vector3D, XnVector3D)
SAME_OFFSET(Vector3D, XnVector3D, X)
SAME_OFFSET(Vector3D, XnVector3D, Y)
SAME_OFFSET(Vector3D, XnVector3D, Z)
SAME_SIZE(BoundingBox3D, XnBoundingBox3D)
SAME_OFFSET(BoundingBox3D, XnBoundingBox3D, LeftBottomNear)
SAME_OFFSET(BoundingBox3D, XnBoundingBox3D, RightTopFar)
SAME_SIZE(Matrix3X3, XnMatrix3X3)
SAME_OFFSET(Matrix3X3, XnMatrix3X3, elements)
SAME_SIZE(SkeletonJointPosition, XnSkeletonJointPosition)
SAME_OFFSET(SkeletonJointPosition, XnSkeletonJointPosition, position)
SAME_OFFSET(SkeletonJointPosition, XnSkeletonJointPosition, fConfidence)
SAME_SIZE(SkeletonJointOrientation, XnSkeletonJointOrientation)
SAME_OFFSET(SkeletonJointOrientation, XnSkeletonJointOrientation, orientation)
SAME_OFFSET(SkeletonJointOrientation, XnSkeletonJointOrientation, fConfidence)
SAME_SIZE(SkeletonJointTransformation, XnSkeletonJointTransformation)
SAME_OFFSET(SkeletonJointTransformation, XnSkeletonJointTransformation, position)
SAME_OFFSET(SkeletonJointTransformation, XnSkeletonJointTransformation, orientation)
SAME_SIZE(UInt32XYPair, XnUInt32XYPair)
SAME_OFFSET(UInt32XYPair, XnUInt32XYPair, X)
SAME_OFFSET(UInt32XYPair, XnUInt32XYPair, Y)
SAME_SIZE(OutputMetaData, XnOutputMetaData)
SAME_OFFSET(OutputMetaData, XnOutputMetaData, nTimestamp)
SAME_OFFSET(OutputMetaData, XnOutputMetaData, nFrameID)
SAME_OFFSET(OutputMetaData, XnOutputMetaData, nDataSize)
SAME_OFFSET(OutputMetaData, XnOutputMetaData, bIsNew)
SAME_SIZE(MapMetaData, XnMapMetaData)
SAME_OFFSET(MapMetaData, XnMapMetaData, pOutput)
SAME_OFFSET(MapMetaData, XnMapMetaData, Res)
SAME_OFFSET(MapMetaData, XnMapMetaData, Offset)
SAME_OFFSET(MapMetaData, XnMapMetaData, FullRes)
SAME_OFFSET(MapMetaData, XnMapMetaData, PixelFormat)
SAME_OFFSET(MapMetaData, XnMapMetaData, nFPS)
SAME_SIZE(DepthMetaData, XnDepthMetaData)
SAME_OFFSET(DepthMetaData, XnDepthMetaData, pMap)
SAME_OFFSET(DepthMetaData, XnDepthMetaData, pData)
SAME_OFFSET(DepthMetaData, XnDepthMetaData, nZRes)
SAME_SIZE(ImageMetaData, XnImageMetaData)
SAME_OFFSET(ImageMetaData, XnImageMetaData, pMap)
SAME_OFFSET(ImageMetaData, XnImageMetaData, pData)
SAME_SIZE(SceneMetaData, XnSceneMetaData)
SAME_OFFSET(SceneMetaData, XnSceneMetaData, pMap)
SAME_OFFSET(SceneMetaData, XnSceneMetaData, pData)
#undef SAME_SIZE
#undef SAME_OFFSET

// Members' types too, where a size could hide a difference.
static_assert(same<decltype(openni::MapMetaData::PixelFormat), XnPixelFormat>, "");
// pData is a pointer, so its size and offset would be the same whatever it pointed to. Only
// comparing the types shows that both sides mean the same kind of pixel, constness included.
static_assert(same<decltype(openni::DepthMetaData::pData), decltype(XnDepthMetaData::pData)>, "");
// The same holds for the labels: a pointer to elements of another width would pass the size check
// but step through the map wrongly.
static_assert(same<decltype(openni::SceneMetaData::pData), decltype(XnSceneMetaData::pData)>, "");

// Callbacks.
static_assert(same<openni::ErrorStateChangedHandler, XnErrorStateChangedHandler>, "");
// The runtime calls these functions itself, through pointers that the binding hands over. A
// parameter of another type would not show at the call but as wrong arguments inside the handler,
// so the full types are compared.
static_assert(same<openni::UserHandler, XnUserHandler>, "");
// The position shows the mapping at work: const Point3D* in our type is turned into const
// XnPoint3D* before the comparison, while scalars and void* stay as they are.
static_assert(same<openni::HandCreate, XnHandCreate>, "");
static_assert(same<openni::HandUpdate, XnHandUpdate>, "");
static_assert(same<openni::HandDestroy, XnHandDestroy>, "");
static_assert(same<openni::GestureRecognized, XnGestureRecognized>, "");
static_assert(same<openni::GestureProgress, XnGestureProgress>, "");
static_assert(same<openni::CalibrationStart, XnCalibrationStart>, "");
static_assert(same<openni::CalibrationEnd, XnCalibrationEnd>, "");
static_assert(same<openni::PoseDetectionCallback, XnPoseDetectionCallback>, "");

}  // namespace

// Every function the binding imports; the signatures name our types.
namespace openni {
// Applied to each entry of the function list. signature is our function type, written with
// unqualified names, which is why this part sits inside namespace openni. ::name is the function
// declared by the runtime's header; decltype of its address gives a pointer type, and
// remove_pointer leaves the function type to compare. Nothing is called or evaluated, so the check
// itself needs no link to the runtime. The third argument is unused here but has to be accepted,
// as the list passes three.
#define SAME_FUNCTION(name, signature, missing) \
    static_assert(::same<signature, std::remove_pointer<decltype(&::name)>::type>, #name);
// A function added to the list is checked here without further work, and a mismatch stops the
// build with the function's name as the message. If its signature uses a new struct or enum, that
// type needs a REAL entry first.
TOV_OPENNI_FUNCTIONS(SAME_FUNCTION)
#undef SAME_FUNCTION
}  // namespace openni
