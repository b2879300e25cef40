#pragma once
// The written form of the frame JSON text, shared by both back ends: one line
// of jsoncpp's FastWriter, members in key order, every value that is not a
// finite number written as null.

#include <json/json.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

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
inline Json::Value jsonReal(double value) {
    return std::isfinite(value) ? Json::Value(value) : Json::Value(Json::nullValue);
}

// target := value, for a number or null in a kept tree: the payloads are
// swapped, without the comment bookkeeping of jsoncpp's assignment (the
// frame tree has no comments).
inline void setJsonValue(Json::Value& target, Json::Value value) { target.swapPayload(value); }

// The frame tree is kept from frame to frame and rewritten in place: a value
// that already has the right shape keeps its nodes, so a steady frame
// allocates nothing, and the text is the same as that of a fresh tree.

// Makes target an array of exactly count elements: those below count keep
// their contents, new ones are null. An empty array is written as "[]".
void resizeJsonArray(Json::Value& target, Json::ArrayIndex count);

// Makes target the array of these reals. A kept array is rewritten element
// after element, without looking each index up.
void setJsonReals(Json::Value& target, const double* values, Json::ArrayIndex count);

// Makes target the point [x, y, z] of reals.
void setJsonPoint(Json::Value& target, double x, double y, double z);

// The members of the object target under keys (given in ascending byte
// order, the order in which jsoncpp keeps them), in that order. A kept
// object with exactly these keys is walked, not searched; any other value
// becomes an object with these keys, each member null.
template <size_t N>
std::array<Json::Value*, N> jsonMembers(Json::Value& target, const char* const (&keys)[N]) {
    std::array<Json::Value*, N> members{};
    if (target.isObject() && target.size() == N) {
        size_t i = 0;
        for (auto member = target.begin(); member != target.end(); ++member, ++i) {
            const char* end = nullptr;
            const char* name = member.memberName(&end);
            if (!name || std::strlen(keys[i]) != static_cast<size_t>(end - name) ||
                std::memcmp(name, keys[i], end - name) != 0)
                break;
            members[i] = &*member;
        }
        if (i == N) return members;
    }
    target = Json::Value(Json::objectValue);
    for (size_t i = 0; i < N; ++i) members[i] = &target[keys[i]];
    return members;
}

}  // namespace tov
