/*
 * Rewrites values inside a caller's tree; setJsonPoint sizes its array first, because each slot is
 * then filled by index.
 */
#include "FrameJson.h"

#include <cmath>

namespace tov {

Json::Value jsonReal(double value) {
    return std::isfinite(value) ? Json::Value(value) : Json::Value(Json::nullValue);
}

void resizeJsonArray(Json::Value& target, Json::ArrayIndex count) {
    // Replacing a non-array discards its old value.
    if (!target.isArray()) target = Json::Value(Json::arrayValue);
    target.resize(count);
}

void setJsonPoint(Json::Value& target, double x, double y, double z) {
    resizeJsonArray(target, 3);
    target[0] = jsonReal(x);
    target[1] = jsonReal(y);
    target[2] = jsonReal(z);
}

}  // namespace tov
