// Built with -ffp-contract=off (and SSE arithmetic on 32-bit x86): every
// product and sum below must be rounded where it is written, never fused
// into a multiply-add or kept in a wider register, or results stop matching
// bit for bit across builds.
#include "KinectMath.h"

#include <cmath>
#include <cstdint>

namespace tov {

namespace {

// Indexed by Kinect joint: index 0 gives 4, index 3 gives 1, index 19 gives 24. The first four run
// downward, so a walk by Kinect index does not yield ascending ids.
const int kJointIds[kinect::kJointCount] = {4, 3, 2, 1, 6, 7, 8, 9, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24};

Vector3f jointPosition(const kinect::SkeletonRecord& skeleton, int joint) {
    const kinect::Vector4& p = skeleton.jointPositions[joint];
    return {p.x, p.y, p.z};
}

// Truncation toward zero to a signed 32-bit integer, with the x86 answer
// (the lowest value) for NaN and for values out of range.
int32_t truncateToInt32(double value) {
    // Both bounds are exclusive and lie one outside the int32 range, so -2147483648.5 still goes
    // through the cast. NaN fails the comparisons and the negation sends it to the fallback; the
    // cast would be undefined for such input.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Three values a whole triple, all empty to start with: sized once.
std::vector<FB::variant> sizedResult(const std::vector<double>& points) {
    // Dividing before multiplying drops a partial triple: 7 numbers give 6 entries, so loops over
    // the result stay inside points.
    return std::vector<FB::variant>(points.size() / 3 * 3);
}

// Rounded to single first and widened after; a plain double literal would be a slightly different
// number.
const double kImageToWorldFactor = static_cast<double>(0.003501f);
const double kWorldToImageFactor = static_cast<double>(285.63f);
const float kSingleEpsilon = 1.1920928955078125e-07f;

}  // namespace

int kinectJointToOpenNI(int kinectJoint) {
    if (kinectJoint < 0 || kinectJoint >= kinect::kJointCount) return -1337;
    return kJointIds[kinectJoint];
}

Vector3f boneVector(const kinect::SkeletonRecord& skeleton, int from, int to) {
    // Inferred joints count as present. The zero vector makes normalizeVector return NaNs, which
    // jsonReal would write as null.
    if (skeleton.jointStates[from] == kinect::kJointNotTracked || skeleton.jointStates[to] == kinect::kJointNotTracked)
        return {0.0f, 0.0f, 0.0f};
    Vector3f a = jointPosition(skeleton, from);
    Vector3f b = jointPosition(skeleton, to);
    return {b.x - a.x, b.y - a.y, b.z - a.z};
}

Vector3f normalizeVector(const Vector3f& v) {
    float xx = v.x * v.x;
    float yy = v.y * v.y;
    float zz = v.z * v.z;
    // y and z are summed before x because single-precision addition depends on order. For (3, 0,
    // 4): 0 + 16, then 9 + 16 = 25, length 5, factor 0.2, result about (0.6, 0, 0.8).
    float yz = yy + zz;
    float s = xx + yz;
    float r = std::sqrt(s);
    float inv = 1.0f / r;
    return {v.x * inv, v.y * inv, v.z * inv};
}

Vector3f crossProduct(const Vector3f& a, const Vector3f& b) {
    // A product of two floats is exact in double, so rounding is left to the subtraction and the
    // narrowing.
    double x = static_cast<double>(a.y) * b.z - static_cast<double>(a.z) * b.y;
    double y = static_cast<double>(a.z) * b.x - static_cast<double>(a.x) * b.z;
    double z = static_cast<double>(a.x) * b.y - static_cast<double>(a.y) * b.x;
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

Matrix3 orientationFromYWithXHint(const Vector3f& primary, const Vector3f& hint) {
    Matrix3 m;
    m.yAxis = normalizeVector(primary);
    // The hint only settles the turn about Y: Z is perpendicular to both, and X completes the
    // right-handed set. Primary (0, 2, 0) with hint (1, 0, 0) gives the identity. A zero hint
    // leaves Y valid but turns X and Z into NaNs.
    m.zAxis = normalizeVector(crossProduct(normalizeVector(hint), m.yAxis));
    m.xAxis = crossProduct(m.yAxis, m.zAxis);
    return m;
}

Matrix3 orientationFromYWithZHint(const Vector3f& primary, const Vector3f& hint) {
    Matrix3 m;
    m.yAxis = normalizeVector(primary);
    m.xAxis = normalizeVector(crossProduct(m.yAxis, normalizeVector(hint)));
    m.zAxis = crossProduct(m.xAxis, m.yAxis);
    return m;
}

Matrix3 orientationFromXWithYHint(const Vector3f& primary, const Vector3f& hint) {
    Matrix3 m;
    m.xAxis = normalizeVector(primary);
    m.zAxis = normalizeVector(crossProduct(m.xAxis, normalizeVector(hint)));
    m.yAxis = crossProduct(m.zAxis, m.xAxis);
    return m;
}

Matrix3 orientationFromZ(const Vector3f& v) {
    Matrix3 m;
    // With no hint, X is taken in the XY plane, at right angles to v since v.y * v.x - v.x * v.y =
    // 0. A v along the world Z axis makes this vector zero, so X and Y become NaNs while Z stays
    // valid.
    m.xAxis = normalizeVector({v.y, -v.x, 0.0f});
    m.zAxis = normalizeVector(v);
    m.yAxis = crossProduct(m.zAxis, m.xAxis);
    return m;
}

Matrix3 orientationFromY(const Vector3f& v) {
    Matrix3 m;
    m.xAxis = normalizeVector({v.y, -v.x, 0.0f});
    m.yAxis = normalizeVector(v);
    m.zAxis = crossProduct(m.xAxis, m.yAxis);
    return m;
}

Matrix3 orientationFromX(const Vector3f& v) {
    Matrix3 m;
    m.xAxis = normalizeVector(v);
    // Y has no x component here; a v along the world X axis leaves a zero vector, so Y and Z
    // become NaNs.
    m.yAxis = normalizeVector({0.0f, v.z, -v.y});
    m.zAxis = crossProduct(m.xAxis, m.yAxis);
    return m;
}

// Arm bones run towards the shoulder for joints 4 to 7 and away from it for 8 to 11, so X points
// the same way along both outstretched arms. True means only that the index is known: untracked
// bones still return true, with NaN axes.
bool jointOrientation(const kinect::SkeletonRecord& s, int kinectJoint, Matrix3& out) {
    switch (kinectJoint) {
    case 0: out = orientationFromYWithXHint(boneVector(s, 0, 1), boneVector(s, 12, 16)); return true;
    case 1: out = orientationFromYWithXHint(boneVector(s, 1, 2), boneVector(s, 4, 8)); return true;
    case 2: out = orientationFromYWithXHint(boneVector(s, 2, 3), boneVector(s, 4, 8)); return true;
    case 3: out = orientationFromY(boneVector(s, 2, 3)); return true;
    case 4: out = orientationFromXWithYHint(boneVector(s, 5, 4), boneVector(s, 5, 6)); return true;
    case 5: out = orientationFromXWithYHint(boneVector(s, 6, 5), boneVector(s, 5, 4)); return true;
    case 6:
    case 7: out = orientationFromX(boneVector(s, 7, 6)); return true;
    case 8: out = orientationFromXWithYHint(boneVector(s, 8, 9), boneVector(s, 9, 10)); return true;
    case 9: out = orientationFromXWithYHint(boneVector(s, 9, 10), boneVector(s, 9, 8)); return true;
    case 10:
    case 11: out = orientationFromX(boneVector(s, 10, 11)); return true;
    case 12: out = orientationFromYWithXHint(boneVector(s, 13, 12), boneVector(s, 12, 16)); return true;
    case 13: out = orientationFromY(boneVector(s, 14, 13)); return true;
    case 14:
    case 15: out = orientationFromZ(boneVector(s, 15, 14)); return true;
    case 16: out = orientationFromYWithXHint(boneVector(s, 17, 16), boneVector(s, 12, 16)); return true;
    case 17: out = orientationFromYWithZHint(boneVector(s, 18, 17), boneVector(s, 19, 18)); return true;
    case 18:
    case 19: out = orientationFromZ(boneVector(s, 19, 18)); return true;
    default: return false;
    }
}

std::vector<FB::variant> kinectImageToWorldSpace(const std::vector<double>& points) {
    std::vector<FB::variant> result = sizedResult(points);
    for (size_t i = 0; i < result.size(); i += 3) {
        // Map coordinates are half those of the 320x240 depth image.
        int32_t px = truncateToInt32(2.0 * points[i]);
        int32_t py = truncateToInt32(2.0 * points[i + 1]);
        // The depth goes through a depth pixel (13 bits above the player index).
        int32_t depth = truncateToInt32(points[i + 2]) & 0x1FFF;
        float zm = static_cast<float>(depth / 1000.0);
        // The offsets from the image centre in double precision: a page's NaN
        // or huge coordinate truncates to INT32_MIN, which has no room below it.
        float x = static_cast<float>(((static_cast<double>(px) - 160.0) * kImageToWorldFactor) * zm);
        // The factor is negated because map rows grow downward and world Y upward. Point (120, 30,
        // 2000) has py 60, so y = -60 * -0.003501 * 2, about 0.42 m, returned as 420 mm.
        float y = static_cast<float>(((static_cast<double>(py) - 120.0) * -kImageToWorldFactor) * zm);
        result[i] = static_cast<float>(1000.0 * x);
        result[i + 1] = static_cast<float>(1000.0 * y);
        // The depth comes back as given, while x and y used its masked whole part: 1500.7 scales
        // as 1500.
        result[i + 2] = points[i + 2];
    }
    return result;
}

std::vector<FB::variant> kinectWorldToImageSpace(const std::vector<double>& points) {
    std::vector<FB::variant> result = sizedResult(points);
    for (size_t i = 0; i < result.size(); i += 3) {
        float xm = static_cast<float>(points[i] / 1000.0);
        float ym = static_cast<float>(points[i + 1] / 1000.0);
        float zm = static_cast<float>(points[i + 2] / 1000.0);
        float u = 0.0f;
        float v = 0.0f;
        if (zm > kSingleEpsilon) {  // false for NaN too
            // World (560, 420, 2000) gives u = 0.56 * 285.63 / 2 + 160, about 240, and so map
            // column 120. At too small a depth u and v stay 0, the map's corner and not its
            // centre.
            u = static_cast<float>((xm * kWorldToImageFactor) / zm + 160.0);
            v = static_cast<float>(120.0 - (kWorldToImageFactor * ym) / zm);
        }
        result[i] = u * 0.5f;
        result[i + 1] = v * 0.5f;
        result[i + 2] = points[i + 2];
    }
    return result;
}

}  // namespace tov
