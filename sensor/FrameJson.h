#pragma once
// The written form of the frame JSON text, shared by both back ends: one line
// of jsoncpp's FastWriter, members in key order, every value that is not a
// finite number written as null.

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
