#pragma once
// The written form of the frame JSON text, shared by both back ends: one line
// of jsoncpp's FastWriter, members in key order, every value that is not a
// finite number written as null. Its members (docs/script-reference.md has
// them for page authors):
//
//   root          "frameId"    int32   OpenNI: the depth frame's id; Kinect: the skeleton frame's number
//                 "timestamp"  real    ms; OpenNI: the runtime clock (xnOSGetTimeStamp) when ReadFrame
//                                      took the frame; Kinect: the skeleton frame's own stamp, unscaled.
//                                      Different clocks: comparable only within one sensor
//                 "hands"      array   OpenNI: tracked hand points in creation order; Kinect: always []
//                 "users"      array   OpenNI: at most 16, exited users left out; Kinect: slots 0 to 5
//                                      whose tracking state is not 0
//   hand          "id"         int     hand id (stopTrackingPoint)
//                 "userid"     int     label under the hand when it was created, 0 for none
//                 "position"   [3]     mm, world space, where the hand is
//                 "focusposition" [3]  mm, world space, where its tracking started
//   user          "id"         int     OpenNI: user id (= its label); Kinect: tracking id, int32
//                 "tracked"    0 / 1   skeleton tracked; joints is [] when 0
//                 "centerofmass" [3]   mm, world space (Kinect: the skeleton's position)
//                 "joints"     array   ascending "id"
//   joint         "id"         1..24   OpenNI joint numbering; Kinect never gives 5, 10, 11, 16
//                 "position"   [3]     mm, world space
//                 "rotation"   [9]     X axis, Y axis, Z axis (matrix columns); null where undefined
//                 "positionconfidence", "rotationconfidence"
//                              real    0..1; OpenNI: the runtime's; Kinect: 1.0 tracked, 0.5 inferred

#include <json/json.h>

// jsoncpp 1.9 marks FastWriter deprecated, but the frame text is defined as
// its output; the alias keeps the warning off only for this one name.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
typedef Json::FastWriter FrameJsonWriter;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace tov {

// A real of the frame text. jsoncpp writes infinities as 1e+9999, which is
// not JSON, so every value that is not finite becomes null.
Json::Value jsonReal(double value);

// The frame tree is kept from frame to frame and rewritten in place: a value
// that already has the right shape keeps its nodes, so a steady frame
// allocates nothing, and the text is the same as that of a fresh tree.

// Makes target an array of exactly count elements: those below count keep
// their contents, new ones are null. An empty array is written as "[]".
void resizeJsonArray(Json::Value& target, Json::ArrayIndex count);

// Makes target the point [x, y, z] of reals.
void setJsonPoint(Json::Value& target, double x, double y, double z);

}  // namespace tov
