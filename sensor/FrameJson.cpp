#include "FrameJson.h"

#include <cmath>

namespace tov {

void resizeJsonArray(Json::Value& target, Json::ArrayIndex count) {
    if (!target.isArray()) target = Json::Value(Json::arrayValue);
    target.resize(count);
}

void setJsonReals(Json::Value& target, const double* values, Json::ArrayIndex count) {
    resizeJsonArray(target, count);
    for (Json::Value& element : target) setJsonValue(element, jsonReal(*values++));
}

void setJsonPoint(Json::Value& target, double x, double y, double z) {
    const double point[3] = {x, y, z};
    setJsonReals(target, point, 3);
}

}  // namespace tov
