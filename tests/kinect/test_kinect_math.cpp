/*
 * Fixes the numeric behaviour of the Kinect math: joint numbering, bone vectors, normalising, the
 * three axes of each joint, and conversion between map and world coordinates. Skeleton records are
 * filled by hand, so no sensor or runtime is needed. Expected values are either literals or, for
 * the axes, a second calculation in double precision driven by a table of bones. Comparisons are
 * exact where rounding or the sign of a zero is part of the behaviour, and use a small tolerance
 * elsewhere.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "KinectMath.h"

using tov::Matrix3;
using tov::Vector3f;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// All zero, which also sets every joint state to 0, not tracked. A test then sets only the joints
// it needs.
kinect::SkeletonRecord emptySkeleton() {
    kinect::SkeletonRecord skeleton;
    std::memset(&skeleton, 0, sizeof skeleton);
    return skeleton;
}

// State 2 is tracked, 1 is inferred and 0 is not tracked.
void setJoint(kinect::SkeletonRecord& skeleton, int joint, float x, float y, float z, int32_t state = 2) {
    skeleton.jointPositions[joint] = {x, y, z, 1.0f};
    skeleton.jointStates[joint] = state;
}

// Upright, square to the sensor, 2 m away; arms anywhere.
kinect::SkeletonRecord uprightSkeleton() {
    kinect::SkeletonRecord s = emptySkeleton();
    setJoint(s, 0, 0.0f, 0.9f, 2.0f);
    setJoint(s, 1, 0.0f, 1.0f, 2.0f);
    setJoint(s, 2, 0.0f, 1.4f, 2.0f);
    setJoint(s, 3, 0.0f, 1.6f, 2.0f);
    setJoint(s, 4, -0.2f, 1.4f, 2.0f);
    setJoint(s, 5, -0.3f, 1.2f, 2.1f);
    setJoint(s, 6, -0.35f, 1.0f, 1.9f);
    setJoint(s, 7, -0.4f, 0.9f, 1.8f);
    setJoint(s, 8, 0.2f, 1.4f, 2.0f);
    setJoint(s, 9, 0.3f, 1.6f, 2.0f);
    setJoint(s, 10, 0.35f, 1.8f, 1.9f);
    setJoint(s, 11, 0.37f, 1.9f, 1.9f);
    // Hip, knee and ankle share x and z, so the leg bones run straight along Y. The foot is 0.05
    // lower and 0.1 nearer to the sensor than the ankle, which gives the tilt that the orientation
    // test expects.
    setJoint(s, 12, -0.1f, 0.85f, 2.0f);
    setJoint(s, 13, -0.1f, 0.45f, 2.0f);
    setJoint(s, 14, -0.1f, 0.05f, 2.0f);
    setJoint(s, 15, -0.1f, 0.0f, 1.9f);
    setJoint(s, 16, 0.1f, 0.85f, 2.0f);
    setJoint(s, 17, 0.1f, 0.45f, 2.0f);
    setJoint(s, 18, 0.1f, 0.05f, 2.0f);
    setJoint(s, 19, 0.1f, 0.0f, 1.9f);
    return s;
}

Matrix3 orientationOf(const kinect::SkeletonRecord& skeleton, int joint) {
    Matrix3 m;
    EXPECT_TRUE(tov::jointOrientation(skeleton, joint, m)) << "joint " << joint;
    return m;
}

void expectAxis(const Vector3f& axis, float x, float y, float z, const char* what) {
    const float tolerance = 1e-6f;
    EXPECT_NEAR(axis.x, x, tolerance) << what;
    EXPECT_NEAR(axis.y, y, tolerance) << what;
    EXPECT_NEAR(axis.z, z, tolerance) << what;
}

bool allNaN(const Vector3f& v) { return std::isnan(v.x) && std::isnan(v.y) && std::isnan(v.z); }
bool allFinite(const Vector3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The numbers of a conversion result, as doubles.
std::vector<double> numbers(const std::vector<FB::variant>& values) {
    std::vector<double> out;
    for (const FB::variant& value : values) out.push_back(value.convert_cast<double>());
    return out;
}

}  // namespace

TEST(KinectJointTable, MapsEveryIndexAndRejectsOthers) {
    // The position in the list is the Kinect index, the value the OpenNI joint. 5, 10, 11 and 16
    // do not occur, because no Kinect joint maps to them.
    const int expected[20] = {4, 3, 2, 1, 6, 7, 8, 9, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24};
    for (int joint = 0; joint < 20; ++joint) EXPECT_EQ(tov::kinectJointToOpenNI(joint), expected[joint]) << joint;
    // The first index past each end; both give the same marker value.
    EXPECT_EQ(tov::kinectJointToOpenNI(20), -1337);
    EXPECT_EQ(tov::kinectJointToOpenNI(-1), -1337);
}

TEST(KinectBoneVector, ZeroWhenAnEndIsNotTrackedAndInferredEndsCount) {
    kinect::SkeletonRecord s = emptySkeleton();
    // The coordinates are multiples of a quarter, exact in float, so the differences can be
    // compared with EXPECT_EQ. The vector is the second joint minus the first: 0.75 - 0.5 = 0.25
    // in x, and 1.5 - 2.0 = -0.5 in z.
    setJoint(s, 2, 0.5f, 1.25f, 2.0f, 1);
    setJoint(s, 3, 0.75f, 1.5f, 1.5f, 1);
    setJoint(s, 4, 9.0f, 9.0f, 9.0f, 0);

    Vector3f inferred = tov::boneVector(s, 2, 3);
    EXPECT_EQ(inferred.x, 0.25f);
    EXPECT_EQ(inferred.y, 0.25f);
    EXPECT_EQ(inferred.z, -0.5f);

    // Both directions, so the lost joint is once the start and once the end. Its position of 9, 9,
    // 9 would show in the result if it were used.
    for (Vector3f zero : {tov::boneVector(s, 3, 4), tov::boneVector(s, 4, 3)}) {
        EXPECT_EQ(zero.x, 0.0f);
        EXPECT_EQ(zero.y, 0.0f);
        EXPECT_EQ(zero.z, 0.0f);
    }
}

TEST(KinectNormalize, UnitLengthAndNaNForZero) {
    Vector3f unit = tov::normalizeVector({3.0f, 0.0f, 4.0f});
    EXPECT_EQ(unit.x, 0.6f);
    EXPECT_EQ(unit.y, 0.0f);
    EXPECT_EQ(unit.z, 0.8f);
    // The reciprocal of length 0 is infinity, and 0 times infinity is NaN in each component. The
    // orientation code passes this on as the sign of an undefined axis.
    EXPECT_TRUE(allNaN(tov::normalizeVector({0.0f, 0.0f, 0.0f})));
}

TEST(KinectNormalize, MultipliesByTheReciprocalRatherThanDividing) {
    // Length 7: 3 * (1/7) and 3 / 7 differ in the last bit.
    Vector3f v = tov::normalizeVector({3.0f, 2.0f, 6.0f});
    const float seventh = 1.0f / 7.0f;
    EXPECT_EQ(v.x, 3.0f * seventh);
    // Shows that the two ways of computing really differ for this input; without it the check
    // above could pass for either.
    EXPECT_NE(v.x, 3.0f / 7.0f);
    EXPECT_EQ(v.z, 6.0f * seventh);
}

TEST(KinectOrientation, UprightSkeletonGivesIdentityAndTiltedFeet) {
    kinect::SkeletonRecord s = uprightSkeleton();
    for (int joint : {0, 1, 2, 3, 12, 16, 13, 17}) {
        Matrix3 m = orientationOf(s, joint);
        SCOPED_TRACE(joint);
        expectAxis(m.xAxis, 1, 0, 0, "X");
        expectAxis(m.yAxis, 0, 1, 0, "Y");
        expectAxis(m.zAxis, 0, 0, 1, "Z");
    }
    // The bone from foot to ankle is (0, 0.05, 0.1), which has the direction (0, 1, 2) / sqrt(5),
    // so Z is (0, b, a) with b about 0.447 and a about 0.894. X stays (1, 0, 0), and Y = Z x X =
    // (0, a, -b).
    const float a = 2.0f / std::sqrt(5.0f), b = 1.0f / std::sqrt(5.0f);
    for (int joint : {14, 15, 18, 19}) {
        Matrix3 m = orientationOf(s, joint);
        SCOPED_TRACE(joint);
        expectAxis(m.xAxis, 1, 0, 0, "X");
        expectAxis(m.yAxis, 0, a, -b, "Y");
        expectAxis(m.zAxis, 0, b, a, "Z");
    }
}

TEST(KinectOrientation, HandsAndFeetShareTheirWristAndAnkleFrames) {
    kinect::SkeletonRecord s = uprightSkeleton();
    // Arbitrary, untidy positions: the equalities must hold bit for bit.
    for (int joint = 0; joint < 20; ++joint)
        s.jointPositions[joint] = {0.37f * joint - 1.1f, std::sin(joint * 1.3f), 2.0f + std::cos(joint * 0.7f), 1.0f};
    // Each pair is a joint at the end of a limb and its neighbour, and both take their axes from
    // the one bone between them.
    for (auto pair : {std::make_pair(7, 6), std::make_pair(11, 10), std::make_pair(15, 14), std::make_pair(19, 18)}) {
        Matrix3 first = orientationOf(s, pair.first);
        Matrix3 second = orientationOf(s, pair.second);
        EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0) << pair.first << " vs " << pair.second;
    }
}

namespace {

struct Axes {
    // First index the axis, second index the component.
    double v[3][3];  // X, Y, Z
};

Axes axesOf(const Matrix3& m) {
    return {{{m.xAxis.x, m.xAxis.y, m.xAxis.z}, {m.yAxis.x, m.yAxis.y, m.yAxis.z}, {m.zAxis.x, m.zAxis.y, m.zAxis.z}}};
}

// Works in place. A zero vector would divide by zero, so the positions used here must give bones
// of some length.
void unit(double v[3]) {
    double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int k = 0; k < 3; ++k) v[k] /= length;
}

void expectNear(const double* got, const double* want, const std::string& what) {
    // The tolerance covers the float rounding of the tested code against the doubles calculated
    // here.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 2e-6) << what << " component " << k;
}

}  // namespace

TEST(KinectOrientation, EachJointTakesItsBonesAsTheTableSays) {
    // Bones as (from, to); the primary bone lies along `along`; the hint's
    // part perpendicular to it, or the fixed perpendicular, along `second`.
    enum { X, Y, Z };
    enum Perpendicular { Hint, InXY, InYZ };
    // The first row reads: joint 0 has its Y axis along the bone from 0 to 1, and its X axis along
    // the line from 12 to 16 after the part along Y is removed. Rows with a fixed perpendicular do
    // not use the hint joints, so these are 0.
    struct Row {
        int joint, from, to, along;
        Perpendicular kind;
        int hintFrom, hintTo, second;
    } rows[] = {
        {0, 0, 1, Y, Hint, 12, 16, X},   {1, 1, 2, Y, Hint, 4, 8, X},     {2, 2, 3, Y, Hint, 4, 8, X},
        {3, 2, 3, Y, InXY, 0, 0, X},     {4, 5, 4, X, Hint, 5, 6, Y},     {5, 6, 5, X, Hint, 5, 4, Y},
        {6, 7, 6, X, InYZ, 0, 0, Y},     {7, 7, 6, X, InYZ, 0, 0, Y},     {8, 8, 9, X, Hint, 9, 10, Y},
        {9, 9, 10, X, Hint, 9, 8, Y},    {10, 10, 11, X, InYZ, 0, 0, Y},  {11, 10, 11, X, InYZ, 0, 0, Y},
        {12, 13, 12, Y, Hint, 12, 16, X}, {13, 14, 13, Y, InXY, 0, 0, X}, {14, 15, 14, Z, InXY, 0, 0, X},
        {15, 15, 14, Z, InXY, 0, 0, X},  {16, 17, 16, Y, Hint, 12, 16, X}, {17, 18, 17, Y, Hint, 19, 18, Z},
        {18, 19, 18, Z, InXY, 0, 0, X},  {19, 19, 18, Z, InXY, 0, 0, X},
    };
    // Supplies the tracked states; the positions are replaced below by ones that follow no axis,
    // so that a swapped bone or a wrong sign changes the result.
    kinect::SkeletonRecord s = uprightSkeleton();
    for (int joint = 0; joint < 20; ++joint)
        s.jointPositions[joint] = {0.37f * joint - 1.1f, std::sin(joint * 1.3f), 2.0f + std::cos(joint * 0.7f), 1.0f};
    auto bone = [&](int from, int to, double out[3]) {
        const kinect::Vector4& a = s.jointPositions[from];
        const kinect::Vector4& b = s.jointPositions[to];
        out[0] = b.x - a.x;
        out[1] = b.y - a.y;
        out[2] = b.z - a.z;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.joint);
        Axes got = axesOf(orientationOf(s, row.joint));
        double primary[3];
        bone(row.from, row.to, primary);
        unit(primary);
        expectNear(got.v[row.along], primary, "bone axis");

        double second[3];
        if (row.kind == Hint) {
            bone(row.hintFrom, row.hintTo, second);
            // `primary` has unit length, so the dot product is the length of the hint along it.
            // With primary (0, 1, 0) and hint (3, 4, 0) that is 4, and subtracting it leaves (3,
            // 0, 0), at right angles to the bone.
            double along = second[0] * primary[0] + second[1] * primary[1] + second[2] * primary[2];
            for (int k = 0; k < 3; ++k) second[k] -= along * primary[k];
        } else {
            double v[3];
            bone(row.from, row.to, v);
            if (row.kind == InXY) {
                // Swapping two components and negating one gives a dot product of zero with the
                // bone. A bone (0, 2, 0) gives (2, 0, 0), which is +X; a bone pointing down would
                // give -X.
                second[0] = v[1], second[1] = -v[0], second[2] = 0;
            } else {
                // The same in the Y-Z plane: a bone (0, 0, 2) gives (0, 2, 0), which is +Y.
                second[0] = 0, second[1] = v[2], second[2] = -v[1];
            }
        }
        unit(second);
        expectNear(got.v[row.second], second, "second axis");

        // Right-handed: X x Y = Z.
        const double* x = got.v[X];
        const double* y = got.v[Y];
        // Also ties the axis that was not compared above to the two that were. In row 17, for
        // example, Y and Z are compared directly and X is reached only through this product.
        double z[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
        expectNear(got.v[Z], z, "Z");
    }
}

TEST(KinectOrientation, IndexOutsideTheSkeletonLeavesTheOutputAlone) {
    kinect::SkeletonRecord s = uprightSkeleton();
    // Nine different values, so that a write into the output would show. One component of each
    // axis is read back.
    Matrix3 m = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    EXPECT_FALSE(tov::jointOrientation(s, 20, m));
    EXPECT_FALSE(tov::jointOrientation(s, -1, m));
    EXPECT_EQ(m.xAxis.x, 1);
    EXPECT_EQ(m.yAxis.y, 5);
    EXPECT_EQ(m.zAxis.z, 9);
}

TEST(KinectOrientation, UndefinedFramesKeepOnlyTheBoneAxis) {
    kinect::SkeletonRecord s = uprightSkeleton();
    // A lost joint makes each of its bones a zero vector, and normalising that gives NaN. Joint 19
    // takes away the foot bone, joint 16 the line between the hips.
    s.jointStates[19] = 0;  // right foot lost
    s.jointStates[16] = 0;  // right hip lost

    Matrix3 knee = orientationOf(s, 17);  // foot bone is its Z hint
    EXPECT_TRUE(allNaN(knee.xAxis));
    // The shin from 18 to 17 has both its ends, so Y survives. X is derived from the lost Z and
    // becomes NaN with it.
    expectAxis(knee.yAxis, 0, 1, 0, "knee Y along the shin");
    EXPECT_TRUE(allNaN(knee.zAxis));

    Matrix3 ankle = orientationOf(s, 18);  // its only bone is gone
    EXPECT_TRUE(allNaN(ankle.xAxis) && allNaN(ankle.yAxis) && allNaN(ankle.zAxis));

    Matrix3 hip = orientationOf(s, 12);  // hip line is its X hint
    EXPECT_TRUE(allNaN(hip.xAxis));
    EXPECT_TRUE(allFinite(hip.yAxis));
    EXPECT_TRUE(allNaN(hip.zAxis));

    // A bone straight along Z leaves no fixed perpendicular in the X-Y plane.
    Matrix3 alongZ = tov::orientationFromZ({0.0f, 0.0f, 0.5f});
    EXPECT_TRUE(allNaN(alongZ.xAxis));
    expectAxis(alongZ.zAxis, 0, 0, 1, "Z along the bone");
    EXPECT_TRUE(allNaN(alongZ.yAxis));
}

TEST(KinectConversion, ImageToWorldExamples) {
    EXPECT_EQ(numbers(tov::kinectImageToWorldSpace({80, 60, 1000})), (std::vector<double>{0, 0, 1000}));
    // The corner is 80 columns and 60 rows from the centre, doubled to 160 and 120. At 1000 mm
    // each doubled step is about 3.501 mm, giving -560.16 and 420.12. Rows count downwards and
    // world y upwards, so row 0 is positive.
    EXPECT_EQ(numbers(tov::kinectImageToWorldSpace({0, 0, 1000})),
              (std::vector<double>{-560.1600341796875, 420.1199951171875, 1000}));
    // Truncated to 161, 120 and 1500 mm; the input depth comes back as given.
    EXPECT_EQ(numbers(tov::kinectImageToWorldSpace({80.7, 60.3, 1500.9})),
              (std::vector<double>{5.251500129699707, 0, 1500.9}));
}

TEST(KinectConversion, ImageToWorldDepthGoesThroughThirteenBits) {
    // Thirteen bits hold 0 to 8191, so 10000 is used as 10000 - 8192 = 1808. Only x and y are
    // affected; the third number is returned unreduced.
    std::vector<double> wrapped = numbers(tov::kinectImageToWorldSpace({0, 0, 10000}));
    std::vector<double> reduced = numbers(tov::kinectImageToWorldSpace({0, 0, 1808}));
    EXPECT_EQ(wrapped[0], reduced[0]);
    EXPECT_EQ(wrapped[1], reduced[1]);
    // Rules out that the two results agree merely because both are zero.
    EXPECT_NE(wrapped[0], 0.0);
    EXPECT_EQ(wrapped[2], 10000);

    // -1 mm is 8191 mm once packed.
    std::vector<double> negative = numbers(tov::kinectImageToWorldSpace({10, 20, -1}));
    std::vector<double> largest = numbers(tov::kinectImageToWorldSpace({10, 20, 8191}));
    EXPECT_EQ(negative[0], largest[0]);
    EXPECT_EQ(negative[1], largest[1]);
    EXPECT_EQ(negative[2], -1);

    // Each of these packs to 0: 16384 is twice 8192, and NaN truncates to -2147483648, whose low
    // thirteen bits are zero.
    for (double depth : {0.0, 16384.0, kNaN}) {
        std::vector<double> flat = numbers(tov::kinectImageToWorldSpace({0, 0, depth}));
        EXPECT_EQ(flat[0], 0.0) << depth;
        EXPECT_EQ(flat[1], 0.0) << depth;
    }
}

// A page can pass any number. Whatever does not truncate into 32 bits gives
// -2147483648, and the offsets from the image centre are taken from there in
// double precision; at depth 0 the sign of each zero still follows the offset.
TEST(KinectConversion, ImageToWorldOfHostileNumbersIsExactToTheBit) {
    const double kInf = std::numeric_limits<double>::infinity();
    // In the fourth case doubling x gives -2147483600, which still fits in 32 bits, but taking 160
    // from it does not. In 32-bit arithmetic the offset would wrap round to a positive number; in
    // doubles it stays negative, as expected here.
    struct Case {
        const char* what;
        double x, y, z;
        double worldX, worldY;
    } cases[] = {
        {"NaN", kNaN, kNaN, 1000, -7518341120.0, 7518341120.0},
        {"infinities", kInf, -kInf, 1000, -7518341120.0, 7518341120.0},
        {"beyond 32 bits", 1e10, -1e10, 1000, -7518341120.0, 7518341120.0},
        {"doubled x in range, offset not", -1073741800, 0, 1000, -7518341120.0, 420.1199951171875},
        {"NaN at depth 0", kNaN, kNaN, 0, -0.0, 0.0},
        {"left of centre at depth 0", 0, 0, 0, -0.0, 0.0},
        {"below centre at depth 0", 80, 120, 0, 0.0, -0.0},
        {"NaN depth, at the centre", 80, 60, kNaN, 0.0, -0.0},
    };
    // Comparing with == would treat 0.0 and -0.0 as equal and NaN as different from itself.
    // Comparing the bits separates the zeros and lets a NaN depth match.
    auto bits = [](double value) {
        uint64_t out;
        std::memcpy(&out, &value, sizeof out);
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> world = numbers(tov::kinectImageToWorldSpace({c.x, c.y, c.z}));
        ASSERT_EQ(world.size(), 3u);
        EXPECT_EQ(bits(world[0]), bits(c.worldX)) << world[0];
        EXPECT_EQ(bits(world[1]), bits(c.worldY)) << world[1];
        EXPECT_EQ(bits(world[2]), bits(c.z)) << "the input depth comes back as given";
    }
}

TEST(KinectConversion, WorldToImageExamples) {
    EXPECT_EQ(numbers(tov::kinectWorldToImageSpace({0, 0, 1000})), (std::vector<double>{80, 60, 1000}));
    // At 2000 mm, 100 mm to the side is 100 / 2000 * 142.8 = 7.14 columns from the centre at 80.
    // The negative y lies below the axis, so its row is greater than 60.
    EXPECT_EQ(numbers(tov::kinectWorldToImageSpace({100, -50, 2000})),
              (std::vector<double>{87.1407470703125, 63.57037353515625, 2000}));
    // A depth of zero or less has no place in the image: x and y become 0 with no division, and
    // the depth is still returned. The second triple is converted on its own.
    EXPECT_EQ(numbers(tov::kinectWorldToImageSpace({100, -50, 0, 100, -50, -5})),
              (std::vector<double>{0, 0, 0, 0, 0, -5}));
    std::vector<double> notANumber = numbers(tov::kinectWorldToImageSpace({100, -50, kNaN}));
    // NaN does not count as a positive depth, so it takes the same way as zero.
    EXPECT_EQ(notANumber[0], 0);
    EXPECT_EQ(notANumber[1], 0);
    EXPECT_TRUE(std::isnan(notANumber[2]));
}

TEST(KinectConversion, OnlyWholeTriplesConvert) {
    // Two whole triples and one number left over: the 5 is dropped and six values come back. Fewer
    // than three numbers give an empty result, not an error.
    std::vector<double> seven = {80, 60, 1000, 0, 0, 1000, 5};
    std::vector<double> two = {80, 60};
    for (auto convert : {&tov::kinectImageToWorldSpace, &tov::kinectWorldToImageSpace}) {
        EXPECT_EQ(convert(seven).size(), 6u);
        EXPECT_TRUE(convert(two).empty());
        EXPECT_TRUE(convert({}).empty());
    }
}
