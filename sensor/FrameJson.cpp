#include "FrameJson.h"

#include <cmath>

namespace tov {

Json::Value jsonReal(double value) {
    return std::isfinite(value) ? Json::Value(value) : Json::Value(Json::nullValue);
}

Json::Value jsonPoint(double x, double y, double z) {
    Json::Value point(Json::arrayValue);
    point.resize(3);
    point[0] = jsonReal(x);
    point[1] = jsonReal(y);
    point[2] = jsonReal(z);
    return point;
}

Json::Value jsonArray() { return Json::Value(Json::arrayValue); }

}  // namespace tov
