// Frames of the OpenNI back end: polling, the time-out, map sampling, the
// frame JSON text and the point conversions.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "DoubleFixture.h"
#include "MapDecoding.h"

using openni_double::Event;
using openni_double::UserScript;
typedef std::vector<std::string> Lines;

namespace {

// Asks for a held string, so a map that was never set, an empty variant, must be tested with
// empty() instead. A map that was read but had no usable data holds an empty string.
std::string text(const FB::variant& value) { return value.cast<std::string>(); }

std::vector<uint16_t> samples16(const FB::variant& value) { return decodeSixteenBitSamples(text(value)); }

// convert_cast would turn other number types into a double as well, so the check before it is what
// pins the element type.
std::vector<double> numbers(const std::vector<FB::variant>& values) {
    std::vector<double> out;
    for (const FB::variant& value : values) {
        EXPECT_TRUE(value.is_of_type<double>());
        out.push_back(value.convert_cast<double>());
    }
    return out;
}

// The matrix is given row after row and may have at most nine elements, since the copy has no
// bound of its own. Missing ones stay 0, so {} gives a zero matrix.
openni::SkeletonJointTransformation joint(openni::Point3D position, float positionConfidence,
                                          std::initializer_list<float> matrix, float rotationConfidence) {
    openni::SkeletonJointTransformation made = {};
    made.position.position = position;
    made.position.fConfidence = positionConfidence;
    float elements[9] = {};
    std::copy(matrix.begin(), matrix.end(), elements);
    std::memcpy(&made.orientation.orientation, elements, sizeof elements);
    made.orientation.fConfidence = rotationConfidence;
    return made;
}

}  // namespace

// Each test starts with a connected sensor that has read no frame yet. Tests call nextFrame for a
// new frame and ReadFrame directly when they set the frame id themselves or want the same one
// again.
class OpenNIFrames : public OpenNIDoubleTest {
protected:
    void SetUp() override {
        OpenNIDoubleTest::SetUp();
        if (HasFatalFailure()) return;
        sensor = connectedSensor();
    }
    void TearDown() override {
        // Destroyed before the base TearDown, while the scripted runtime it calls is still set up.
        sensor.reset();
        OpenNIDoubleTest::TearDown();
    }
    std::unique_ptr<SensorOpenNI> sensor;
};

TEST_F(OpenNIFrames, NewFrameMakesItsCallsInOrder) {
    runtime().users = {UserScript{1, {0, 0, 0}, true, {}}};
    runtime().availableJoints = {2};
    runtime().users[0].joints[2] = joint({1, 2, 3}, 1, {}, 1);
    EXPECT_TRUE(nextFrame(*sensor, true, true, true));
    // The whole record is compared, so an added, dropped or moved call fails the test. The depth
    // metadata comes first after the update because its frame id decides whether there is anything
    // new to read.
    Lines expected = {
        "xnWaitNoneUpdateAll(context)",
        "xnGetDepthMetaData(depth, depth-md)",
        "xnOSGetTimeStamp(ptr)",
        "xnGetUserPixels(user, 0, scene-md)",
        "xnGetImageMetaData(image, image-md)",
        "xnGetUsers(user, ptr, 16)",
        "xnGetUserCoM(user, 1, ptr)",
        "xnIsSkeletonTracking(user, 1)",
        "xnIsSkeletonTracking(user, 1)",
    };
    // Availability is asked for all 24 joint ids before the first joint is read. Only joint 2 is
    // in the script's set, so one read follows.
    for (int j = 1; j <= 24; ++j) expected.push_back("xnIsJointAvailable(user, " + std::to_string(j) + ")");
    expected.push_back("xnGetSkeletonJoint(user, 1, 2, ptr)");
    EXPECT_EQ(runtime().calls, expected);
}

TEST_F(OpenNIFrames, EmptyFrameIsWrittenWhole) {
    runtime().frameId = 57;
    runtime().clock = 812;
    EXPECT_TRUE(sensor->ReadFrame(false, false, false));
    // The text has no spaces, its keys are in alphabetical order, the timestamp is written as a
    // real number and a newline ends it.
    EXPECT_EQ(sensor->GetFrameJson(), "{\"frameId\":57,\"hands\":[],\"timestamp\":812.0,\"users\":[]}\n");
}

TEST_F(OpenNIFrames, UntrackedUserHasItsCentreAndNoJoints) {
    runtime().frameId = 3;
    runtime().users = {UserScript{1, {1.5f, -2.0f, 3000.0f}, false, {}}};
    EXPECT_TRUE(sensor->ReadFrame(false, false, false));
    EXPECT_EQ(sensor->GetFrameJson(),
              "{\"frameId\":3,\"hands\":[],\"timestamp\":0.0,\"users\":[{\"centerofmass\":[1.5,-2.0,3000.0],"
              "\"id\":1,\"joints\":[],\"tracked\":0}]}\n");
}

TEST_F(OpenNIFrames, FullFrameIsWrittenWholeInKeyOrderWithNullForNonFinite) {
    runtime().frameId = 0x80000000u;  // written signed
    runtime().clock = 1234;
    runtime().availableJoints = {1, 3};
    UserScript user{2, {0.5f, 0.25f, 2000.0f}, true, {}};
    // The sensor writes the matrix column after column, so the rows 1 2 3, 4 5 6, 7 8 9 come out
    // as 1 4 7 2 5 8 3 6 9.
    user.joints[1] = joint({1, 2, 3}, 0.5f, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // JSON has no number for NaN or infinity, so null takes their place and the array keeps nine
    // entries. The NaN in row 0, column 1 moves to index 3 and the infinity in row 1, column 2 to
    // index 7.
    user.joints[3] = joint({4, 5, 6}, 1.0f, {1, nan, 0, 0, 1, inf, 0, 0, 1}, 0.0f);
    runtime().users = {user};
    raise(event(Event::HandCreate, 7, {10, 20, 30}));
    raise(event(Event::HandUpdate, 7, {11, 21, 31}));
    EXPECT_TRUE(sensor->ReadFrame(false, false, false));
    EXPECT_EQ(sensor->GetFrameJson(),
              "{\"frameId\":-2147483648,"
              "\"hands\":[{\"focusposition\":[10.0,20.0,30.0],\"id\":7,\"position\":[11.0,21.0,31.0],\"userid\":0}],"
              "\"timestamp\":1234.0,"
              "\"users\":[{\"centerofmass\":[0.5,0.25,2000.0],\"id\":2,\"joints\":["
              "{\"id\":1,\"position\":[1.0,2.0,3.0],\"positionconfidence\":0.5,"
              "\"rotation\":[1.0,4.0,7.0,2.0,5.0,8.0,3.0,6.0,9.0],\"rotationconfidence\":1.0},"
              "{\"id\":3,\"position\":[4.0,5.0,6.0],\"positionconfidence\":1.0,"
              "\"rotation\":[1.0,0.0,0.0,null,1.0,0.0,0.0,null,1.0],\"rotationconfidence\":0.0}],"
              "\"tracked\":1}]}\n");
}

TEST_F(OpenNIFrames, ExitedUserIsLeftOutWhileItsHandStays) {
    runtime().frameId = 9;
    // Every pixel has label 2, so the hand belongs to user 2. It keeps that id after the user
    // leaves, which means a hand's userid may name a user that the users array does not hold.
    runtime().scene.fill16(640, 480, [](uint32_t, uint32_t) { return 2; });
    runtime().users = {UserScript{2, {0, 0, 0}, false, {}}, UserScript{5, {1, 1, 1}, true, {}}};
    runtime().availableJoints = {};  // tracked, but no joint in the profile
    raise(event(Event::HandCreate, 1, {3, 4, 5}));
    raise(event(Event::UserExit, 2));
    EXPECT_TRUE(sensor->ReadFrame(false, false, false));
    EXPECT_EQ(sensor->GetFrameJson(),
              "{\"frameId\":9,\"hands\":[{\"focusposition\":[3.0,4.0,5.0],\"id\":1,\"position\":[3.0,4.0,5.0],"
              "\"userid\":2}],\"timestamp\":0.0,\"users\":[{\"centerofmass\":[1.0,1.0,1.0],\"id\":5,\"joints\":[],"
              "\"tracked\":1}]}\n");
    // The runtime is asked nothing more about the exited user.
    EXPECT_EQ(runtime().callsStartingWith("xnGetUserCoM"), Lines{"xnGetUserCoM(user, 5, ptr)"});
}

TEST_F(OpenNIFrames, SecondCallOnTheSameFrameChangesNothing) {
    runtime().frameId = 4;
    ASSERT_TRUE(sensor->ReadFrame(true, true, true));
    const std::string json = sensor->GetFrameJson();
    // These copies are taken before the script changes, so the comparison below shows that the
    // second call neither resampled the maps nor rewrote the text.
    const FB::variant depth = sensor->depthMap, image = sensor->imageMap, labels = sensor->labelMap;
    runtime().depth.fill16(640, 480, [](uint32_t, uint32_t) { return 77; });
    runtime().clock = 10;
    EXPECT_FALSE(sensor->ReadFrame(true, true, true));
    EXPECT_EQ(sensor->GetFrameJson(), json);
    EXPECT_TRUE(sensor->depthMap == depth && sensor->imageMap == image && sensor->labelMap == labels);
    EXPECT_TRUE(sensor->IsConnected());
}

TEST_F(OpenNIFrames, FiveSecondsWithoutAFrameAreAllowedOneMoreMillisecondFails) {
    runtime().clock = 1000;
    ASSERT_TRUE(nextFrame(*sensor));
    // 6000 - 1000 is exactly 5000 milliseconds, which is still allowed. At 6001 the wait is 5001
    // and the sensor fails.
    runtime().clock = 6000;
    EXPECT_FALSE(sensor->ReadFrame(false, false, false));
    EXPECT_TRUE(sensor->IsConnected());
    EXPECT_EQ(records(), Lines{});
    runtime().clock = 6001;
    EXPECT_FALSE(sensor->ReadFrame(false, false, false));
    EXPECT_FALSE(sensor->IsConnected());
    EXPECT_EQ(records(), Lines{"INFO timed out waiting for new data!"});
    EXPECT_EQ(log.records().at(0).function, "SensorOpenNI::ReadFrame");

    runtime().calls.clear();
    // A disconnected sensor returns before it reaches the runtime, so the time-out is logged once
    // and not again on each later call.
    EXPECT_FALSE(nextFrame(*sensor));
    EXPECT_EQ(runtime().calls, Lines{});
    EXPECT_EQ(records().size(), 1u);
}

TEST_F(OpenNIFrames, ClockStartsAtTheFirstCallThatFindsNoFrame) {
    // The runtime's frame id equals the starting value: nothing new at the first call.
    runtime().frameId = 0xFFFFFFFFu;
    runtime().clock = 100;
    EXPECT_FALSE(sensor->ReadFrame(false, false, false));
    EXPECT_EQ(runtime().callsStartingWith("xnOSGetTimeStamp").size(), 2u);
    // 5000 milliseconds after the first call at 100. Had the wait been counted from 0, this call
    // would already have failed.
    runtime().clock = 5100;
    EXPECT_FALSE(sensor->ReadFrame(false, false, false));
    EXPECT_TRUE(sensor->IsConnected());
    runtime().clock = 5101;
    EXPECT_FALSE(sensor->ReadFrame(false, false, false));
    EXPECT_FALSE(sensor->IsConnected());
}

TEST_F(OpenNIFrames, FirstFrameAfterSetUpIsNew) {
    // Id 0 must differ from the value the sensor starts with, or the first frame of a runtime that
    // counts from 0 would be taken for an old one.
    runtime().frameId = 0;
    EXPECT_TRUE(sensor->ReadFrame(false, false, false));
}

TEST_F(OpenNIFrames, FailedUpdateDisconnectsAndLaterCallsReachNoRuntime) {
    runtime().statuses["xnWaitNoneUpdateAll"] = 1;
    EXPECT_FALSE(nextFrame(*sensor));
    EXPECT_EQ(records(), Lines{"INFO fail wait & update"});
    EXPECT_FALSE(sensor->IsConnected());
    // The runtime would answer normally again from here, so the empty record below shows that the
    // sensor itself stays disconnected.
    runtime().statuses.clear();
    runtime().calls.clear();
    EXPECT_FALSE(nextFrame(*sensor, true, true, true));
    EXPECT_EQ(runtime().calls, Lines{});
}

TEST_F(OpenNIFrames, MapsWhoseFlagsAreOffKeepTheirValues) {
    runtime().depth.fill16(640, 480, [](uint32_t, uint32_t) { return 1000; });
    // The three flags ask for the depth, colour and label maps, in that order.
    ASSERT_TRUE(nextFrame(*sensor, true, false, false));
    const std::string first = text(sensor->depthMap);
    // 160 x 120 samples of 2 bytes are 38400 bytes, and base64 turns each 3 bytes into 4
    // characters: 51200.
    EXPECT_EQ(first.size(), 51200u);
    // An empty variant, not an empty string: a map that has not been asked for is never assigned.
    EXPECT_TRUE(sensor->imageMap.empty());
    EXPECT_TRUE(sensor->labelMap.empty());
    runtime().depth.fill16(640, 480, [](uint32_t, uint32_t) { return 2000; });
    ASSERT_TRUE(nextFrame(*sensor, false, false, false));
    // A new frame was read, but without the depth flag the map still shows the samples of 1000.
    EXPECT_EQ(text(sensor->depthMap), first);
    EXPECT_EQ(runtime().callsStartingWith("xnGetImageMetaData"), Lines{});
    ASSERT_TRUE(nextFrame(*sensor, true, false, false));
    EXPECT_NE(text(sensor->depthMap), first);
}

TEST_F(OpenNIFrames, DepthBytesStreamLowByteFirst) {
    runtime().depth.fill16(640, 480, [](uint32_t column, uint32_t row) {
        // At 640 columns the sampling step is 4, so column 4 holds the second sample. Its low byte
        // 78 follows 34 12 in the stream.
        return row == 0 && column == 0 ? 0x1234 : row == 0 && column == 4 ? 0x5678 : 0;
    });
    ASSERT_TRUE(nextFrame(*sensor, true, false, false));
    EXPECT_EQ(text(sensor->depthMap).substr(0, 4), "NBJ4");  // 34 12 78
}

struct Resolution {
    uint32_t width, height;
};
// GoogleTest finds this by argument type and uses it to name the size in a failure message, where
// it would otherwise print the raw bytes.
void PrintTo(const Resolution& size, std::ostream* out) { *out << size.width << "x" << size.height; }

class OpenNISampling : public OpenNIFrames, public ::testing::WithParamInterface<Resolution> {};

// Pixel (c * X/160, r * Y/120) holds sample number r * 160 + c; every other pixel is a decoy.
TEST_P(OpenNISampling, SixteenBitMapsTakeOnePixelPerGridCell) {
    const Resolution size = GetParam();
    // Whole-number division: 643 x 487 gives steps of 4 and 4, the same as 640 x 480, and leaves 3
    // columns and 7 rows over at the far edges.
    const uint32_t columnStep = size.width / 160, rowStep = size.height / 120;
    auto value = [&](uint32_t column, uint32_t row) -> uint32_t {
        // The last two tests matter for the left-over edge: at width 643, column 640 is a multiple
        // of 4 but would be grid column 160, whose number belongs to the next row. Sample numbers
        // end at 19199, so the decoy 0xFFFF cannot pass for one.
        if (column % columnStep || row % rowStep || column / columnStep >= 160 || row / rowStep >= 120) return 0xFFFF;
        return row / rowStep * 160 + column / columnStep;
    };
    runtime().depth.fill16(size.width, size.height, value);
    runtime().scene.fill16(size.width, size.height, value);
    ASSERT_TRUE(nextFrame(*sensor, true, false, true));
    for (const FB::variant* map : {&sensor->depthMap, &sensor->labelMap}) {
        ASSERT_EQ(text(*map).size(), 51200u);
        // 38400 bytes divide evenly by 3, so the base64 text needs no padding.
        EXPECT_EQ(text(*map).find('='), std::string::npos);
        std::vector<uint16_t> samples = samples16(*map);
        ASSERT_EQ(samples.size(), 19200u);
        // An assertion, not an expectation, so that a wrong step stops at its first sample instead
        // of reporting thousands.
        for (uint32_t k = 0; k < samples.size(); ++k) ASSERT_EQ(samples[k], k) << "sample " << k;
    }
}

TEST_P(OpenNISampling, ColourMapTakesTheSameGridThreeBytesASample) {
    const Resolution size = GetParam();
    const uint32_t columnStep = size.width / 160, rowStep = size.height / 120;
    openni_double::MapScript& image = runtime().image;
    image.width = size.width;
    image.height = size.height;
    // Filled by hand because fill16 writes two bytes a pixel. A pixel left at 0xEE is the decoy:
    // its third byte can never be the 0x5A that each real sample carries.
    image.bytes.assign(size_t(size.width) * size.height * 3, 0xEE);
    for (uint32_t k = 0; k < 19200; ++k) {
        // For sample 161 at width 643 this is row 4, column 4: 4 * 643 + 4 = 2576.
        size_t pixel = size_t(k / 160 * rowStep) * size.width + k % 160 * columnStep;
        image.bytes[3 * pixel] = k & 0xFF;
        image.bytes[3 * pixel + 1] = k >> 8;
        image.bytes[3 * pixel + 2] = 0x5A;
    }
    ASSERT_TRUE(nextFrame(*sensor, false, true, false));
    // 19200 samples of 3 bytes are 57600 bytes, or 76800 base64 characters.
    ASSERT_EQ(text(sensor->imageMap).size(), 76800u);
    std::vector<uint8_t> bytes = decodeBase64Bytes(text(sensor->imageMap));
    for (uint32_t k = 0; k < 19200; ++k) {
        ASSERT_EQ(uint8_t(bytes[3 * k]), k & 0xFF) << k;
        ASSERT_EQ(uint8_t(bytes[3 * k + 1]), k >> 8) << k;
        ASSERT_EQ(uint8_t(bytes[3 * k + 2]), 0x5A) << k;
    }
}

// The steps are 4, 2, 1 and 4. The last size is no multiple of the grid, which checks that the row
// offset uses the map's real width and that the left-over edge is not sampled.
INSTANTIATE_TEST_SUITE_P(Resolutions, OpenNISampling,
                         ::testing::Values(Resolution{640, 480}, Resolution{320, 240}, Resolution{160, 120},
                                           Resolution{643, 487}),
                         [](const ::testing::TestParamInfo<Resolution>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST_F(OpenNIFrames, ColourMapOfAnotherLayoutIsNeverReadPastItsEnd) {
    openni_double::MapScript& image = runtime().image;
    image.format = openni::kPixelFormatYUV422;  // 2 bytes a pixel
    // 614400 bytes, where three bytes a pixel would need 921600. Sampling this as RGB would run
    // past the end, so the map becomes an empty string, while the frame itself still counts as
    // read.
    image.bytes.assign(640 * 480 * 2, 1);
    ASSERT_TRUE(nextFrame(*sensor, false, true, false));
    EXPECT_EQ(text(sensor->imageMap), "");

    image.format = openni::kPixelFormatRGB24;
    image.bytes.assign(640 * 480 * 3 - 1, 1);  // a byte short of its resolution
    ASSERT_TRUE(nextFrame(*sensor, false, true, false));
    EXPECT_EQ(text(sensor->imageMap), "");

    // Exactly the needed size is accepted, so the check refuses only shorter data.
    image.bytes.assign(640 * 480 * 3, 1);
    ASSERT_TRUE(nextFrame(*sensor, false, true, false));
    EXPECT_EQ(text(sensor->imageMap).size(), 76800u);
}

TEST_F(OpenNIFrames, MissingDepthOrLabelDataGivesEmptyMaps) {
    runtime().depth.present = false;
    // The label map still states its width and height but holds no bytes, so the size has to be
    // checked as well as the pointer.
    runtime().scene.bytes.clear();
    ASSERT_TRUE(nextFrame(*sensor, true, false, true));
    EXPECT_EQ(text(sensor->depthMap), "");
    EXPECT_EQ(text(sensor->labelMap), "");
}

// A failed label fetch leaves the scene metadata pointing at the previous
// frame's labels, which the runtime may have freed since.
TEST_F(OpenNIFrames, FailedLabelFetchGivesNoLabelMap) {
    ASSERT_TRUE(nextFrame(*sensor, false, false, true));
    // The first fetch has to succeed, so that the metadata points at a real buffer before that
    // buffer is freed.
    ASSERT_EQ(text(sensor->labelMap).size(), 51200u);

    std::vector<uint8_t>(runtime().scene.bytes.size(), 9).swap(runtime().scene.bytes);  // the old labels are freed
    // The failure costs the label map alone: the frame is still new and the sensor stays usable,
    // as the next successful fetch shows.
    runtime().statuses["xnGetUserPixels"] = 1;
    ASSERT_TRUE(nextFrame(*sensor, false, false, true));
    EXPECT_EQ(text(sensor->labelMap), "");

    runtime().statuses.erase("xnGetUserPixels");
    ASSERT_TRUE(nextFrame(*sensor, false, false, true));
    // Every byte is 9, so each 16-bit label reads 0x0909.
    EXPECT_EQ(samples16(sensor->labelMap), std::vector<uint16_t>(19200, 0x0909));
}

TEST_F(OpenNIFrames, UsersAreAskedForAtMostSixteen) {
    for (uint32_t id = 1; id <= 20; ++id) runtime().users.push_back(UserScript{id, {0, 0, 0}, false, {}});
    ASSERT_TRUE(nextFrame(*sensor));
    // The centre of mass is asked for once per user, so the count of these calls is the number of
    // users the sensor took from the 20 listed.
    EXPECT_EQ(runtime().callsStartingWith("xnGetUserCoM").size(), 16u);
}

TEST_F(OpenNIFrames, ConversionsBeforeTheFirstFrameGiveNothing) {
    // The scale comes from the depth map's full width, which is unknown until a frame has been
    // read.
    EXPECT_TRUE(sensor->ConvertImageToWorldSpace({80, 60, 2000}).empty());
    EXPECT_TRUE(sensor->ConvertWorldToImageSpace({0, 0, 2000}).empty());
    runtime().depth.fullWidth = 0;
    ASSERT_TRUE(nextFrame(*sensor));
    // Both widths must be 0, because a full width of 0 alone stands for the width. A frame with no
    // width leaves no scale, so the conversion gives nothing and does not ask the runtime.
    runtime().depth.width = 0;
    runtime().depth.fullWidth = 0;
    ASSERT_TRUE(nextFrame(*sensor));
    EXPECT_TRUE(sensor->ConvertImageToWorldSpace({80, 60, 2000}).empty());
    EXPECT_EQ(runtime().callsStartingWith("xnConvert"), Lines{});
}

TEST_F(OpenNIFrames, ConversionsScaleBothAxesByTheFullWidth) {
    // With this projection the middle of a 640 x 480 map, pixel (320,240), lies at world x, y = 0.
    runtime().scale[0] = runtime().scale[1] = 0.5f;
    runtime().offset[0] = 320;
    runtime().offset[1] = 240;
    ASSERT_TRUE(nextFrame(*sensor));
    runtime().calls.clear();
    // The caller works in the 160 x 120 grid. The factor is 640 / 160 = 4 for both axes, so
    // (80,60) becomes (320,240) before the runtime is asked; the depth value is passed as it is.
    EXPECT_EQ(numbers(sensor->ConvertImageToWorldSpace({80, 60, 2000})), (std::vector<double>{0, 0, 2000}));
    EXPECT_EQ(runtime().calls, Lines{"xnConvertProjectiveToRealWorld(depth, 1, [(320,240,2000)])"});
    runtime().calls.clear();
    // The way back divides by the same factor after the runtime's answer: (320,240) becomes
    // (80,60).
    EXPECT_EQ(numbers(sensor->ConvertWorldToImageSpace({0, 0, 2000})), (std::vector<double>{80, 60, 2000}));
    EXPECT_EQ(runtime().calls, Lines{"xnConvertRealWorldToProjective(depth, 1, [(0,0,2000)])"});

    // Whole triples only.
    EXPECT_EQ(numbers(sensor->ConvertImageToWorldSpace({80, 60, 2000, 0, 0, 1000, 5})),
              (std::vector<double>{0, 0, 2000, -640, -480, 1000}));
    EXPECT_TRUE(sensor->ConvertImageToWorldSpace({1, 2}).empty());
    EXPECT_TRUE(sensor->ConvertWorldToImageSpace({}).empty());

    runtime().depth.fill16(320, 240, [](uint32_t, uint32_t) { return 0; });
    // The new width takes effect once a frame has been read. The factor is then 320 / 160 = 2, so
    // (80,60) is sent as (160,120).
    ASSERT_TRUE(nextFrame(*sensor));
    runtime().calls.clear();
    sensor->ConvertImageToWorldSpace({80, 60, 2000});
    EXPECT_EQ(runtime().calls, Lines{"xnConvertProjectiveToRealWorld(depth, 1, [(160,120,2000)])"});
}

TEST_F(OpenNIFrames, NoImageNodeEmptiesTheColourMapOnEveryNewFrame) {
    // The first sensor was built with an image node, so it has to go and a new one be set up after
    // the script changes. A missing image node does not keep the sensor from connecting.
    sensor.reset();
    runtime().missingNodes = {openni::kNodeImage};
    sensor = connectedSensor();
    ASSERT_TRUE(nextFrame(*sensor, false, true, false));
    EXPECT_EQ(text(sensor->imageMap), "");
    // Unlike a map whose flag is off on a sensor with an image node, this one is set to an empty
    // string whether or not colour is asked for.
    ASSERT_TRUE(nextFrame(*sensor, false, false, false));
    EXPECT_EQ(text(sensor->imageMap), "");
    EXPECT_EQ(runtime().callsStartingWith("xnGetImageMetaData"), Lines{});
}

class OpenNIUnconnected : public OpenNIDoubleTest {};

TEST_F(OpenNIUnconnected, SensorThatNeverSetUpReadsAndConvertsNothing) {
    // The script must fail xnInit before the sensor is built, so this test makes its own sensor
    // instead of using the connected one.
    runtime().statuses["xnInit"] = 1;
    SensorOpenNI sensor;
    EXPECT_FALSE(sensor.IsConnected());
    // Drops what the failed set-up recorded, so that the empty record below speaks for the three
    // calls alone.
    runtime().calls.clear();
    EXPECT_FALSE(sensor.ReadFrame(true, true, true));
    EXPECT_TRUE(sensor.ConvertImageToWorldSpace({1, 2, 3}).empty());
    EXPECT_TRUE(sensor.ConvertWorldToImageSpace({1, 2, 3}).empty());
    EXPECT_EQ(runtime().calls, Lines{});
}

// Writes a fresh tree of the frame the sensor read last, for comparison with
// the text that ReadFrame wrote from the tree it keeps between frames.
struct FrameTreeCheck {
    static std::string freshText(SensorOpenNI& sensor) {
        // Starting from a null value, the tree holds nothing from earlier frames. If the kept tree
        // failed to drop a user, joint or hand that is gone, its text would differ from this one.
        Json::Value fresh;
        sensor.frameToJson(fresh);
        return FrameJsonWriter().write(fresh);
    }
};

TEST_F(OpenNIFrames, AKeptTreeWritesWhatAFreshTreeWritesAsUsersJointsAndHandsComeAndGo) {
    // Positions depend on both the start value and the joint id, for example x = 13 and y = 7 for
    // joint 3 at 10, so values left over from another user or step show up in the text.
    auto tracked = [](openni::UserId id, float at) {
        UserScript user{id, {at, 2 * at, 2000}, true, {}};
        for (int j = 1; j <= 24; ++j)
            user.joints[j] = joint({at + j, at - j, 1500.0f + j}, 0.5f, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1.0f);
        return user;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each step changes the script, then reads one frame.
    std::vector<std::function<void()>> steps = {
        [&] {},  // nobody
        [&] { runtime().users = {UserScript{1, {1, 2, 3}, false, {}}}; },  // a user appears, untracked
        [&] {
            runtime().users = {tracked(1, 10)};  // tracked, all 24 joints
            raise(event(Event::HandCreate, 7, {5, 6, 7}));
        },
        [&] {
            // A second user appears while the first shrinks from 24 joints to 5, so arrays grow
            // and shrink in the same frame.
            runtime().users = {tracked(1, 11), tracked(2, 20)};
            runtime().availableJoints = {1, 2, 3, 9, 15};  // fewer joints
            // Element 4 is the middle of the matrix and stays in place when it is written by
            // columns. It must appear as null.
            runtime().users[1].joints[9].orientation.orientation.elements[4] = nan;
            raise(event(Event::HandCreate, 8, {50, 60, 70}));
            raise(event(Event::HandUpdate, 7, {8, 9, 10}));
        },
        [&] {
            // User 2 grows from 5 joints to 24 and also moves from the second place in the users
            // array to the first, since user 1 is left out.
            runtime().availableJoints = {};
            for (int j = 1; j <= 24; ++j) runtime().availableJoints.insert(j);  // more joints again
            raise(event(Event::UserExit, 1));  // user 1 leaves the text, the runtime still lists it
            raise(event(Event::HandDestroy, 7));
        },
        [&] {
            // The first place goes from a tracked user with 24 joints to an untracked one with
            // none, and user 2 moves back to second.
            runtime().users = {UserScript{3, {nan, 0, 0}, false, {}}, tracked(2, 21)};
            raise(event(Event::HandDestroy, 8));
        },
        [&] { runtime().users.clear(); },
    };
    std::vector<std::string> texts;
    for (size_t i = 0; i < steps.size(); ++i) {
        steps[i]();
        ASSERT_TRUE(nextFrame(*sensor, true, true, true)) << "step " << i;
        // Compared after every step, because the kept tree carries its state from one frame to the
        // next and an error may depend on the frame before.
        EXPECT_EQ(sensor->GetFrameJson(), FrameTreeCheck::freshText(*sensor)) << "step " << i;
        texts.push_back(sensor->GetFrameJson());
    }
    // The steps did change the text: hands, users and joint counts.
    auto has = [](const std::string& text, const char* part) { return text.find(part) != std::string::npos; };
    EXPECT_TRUE(has(texts[0], "\"hands\":[],") && has(texts[0], "\"users\":[]}"));
    // User ids here go up to 3 and hand ids are 7 and 8, so id 24 can only be a joint.
    EXPECT_TRUE(has(texts[2], "\"hands\":[{") && has(texts[2], "\"id\":24,"));
    EXPECT_TRUE(has(texts[3], "\"id\":7,\"position\":[8.0"));
    EXPECT_TRUE(has(texts[3], "\"id\":8,") && has(texts[3], "null") && !has(texts[3], "\"id\":24,"));
    // The position is part of the search because joint 7 of user 2 is back in this text with the
    // same id; its x is 20 + 7 = 27, so it does not match the hand's 8.0.
    EXPECT_TRUE(has(texts[4], "\"id\":24,") && !has(texts[4], "\"id\":7,\"position\":[8.0"));
    EXPECT_TRUE(has(texts[6], "\"hands\":[],") && has(texts[6], "\"users\":[]}"));
}
