#pragma once
// Kinect skeleton maths: joint ids of the frame text, joint orientations from
// bone vectors, and the Kinect back end's conversions between map space and
// world space. No state, no runtime calls, no allocation per joint.
//
// The arithmetic is fixed step by step (which products are single and which
// double precision, where results are narrowed), so that results are the
// same bit for bit on every build; KinectMath.cpp is compiled without
// floating-point contraction for that reason.

#include <vector>

#include "KinectRuntime.h"
#include "variant.h"

namespace tov {

struct Vector3f {
    float x;
    float y;
    float z;
};

// A joint's orientation: its X, Y and Z axes in turn, the columns of its
// rotation matrix.
struct Matrix3 {
    Vector3f xAxis;
    Vector3f yAxis;
    Vector3f zAxis;
};

static_assert(sizeof(Matrix3) == 9 * sizeof(float), "Matrix3 is nine floats");

// The frame text's joint id (1 to 24) of a Kinect joint index (0 to 19);
// -1337 for any other index.
int kinectJointToOpenNI(int kinectJoint);

// position(to) - position(from); (0, 0, 0) when either joint is not tracked.
Vector3f boneVector(const kinect::SkeletonRecord& skeleton, int from, int to);

// The vector times the reciprocal of its length; a zero vector gives NaNs.
Vector3f normalizeVector(const Vector3f& v);

// a x b, each component formed in double precision and narrowed once.
Vector3f crossProduct(const Vector3f& a, const Vector3f& b);

Matrix3 orientationFromYWithXHint(const Vector3f& primary, const Vector3f& hint);
Matrix3 orientationFromYWithZHint(const Vector3f& primary, const Vector3f& hint);
Matrix3 orientationFromXWithYHint(const Vector3f& primary, const Vector3f& hint);
Matrix3 orientationFromZ(const Vector3f& v);
Matrix3 orientationFromY(const Vector3f& v);
Matrix3 orientationFromX(const Vector3f& v);

// The orientation of joint 0 to 19 of the skeleton; false, with out left as
// it was, for any other index.
bool jointOrientation(const kinect::SkeletonRecord& skeleton, int kinectJoint, Matrix3& out);

// Map space (160x120 grid, depth in mm) to world space (mm), and back, for
// flat lists of triples; numbers after the last whole triple are ignored.
std::vector<FB::variant> kinectImageToWorldSpace(const std::vector<double>& points);
std::vector<FB::variant> kinectWorldToImageSpace(const std::vector<double>& points);

}  // namespace tov
