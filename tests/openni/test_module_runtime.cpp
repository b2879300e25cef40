// The OpenNI back end on Debian's real OpenNI runtime with our synthetic
// module: OPEN_NI_INSTALL_PATH points the runtime at a module list that names
// only the module, which gives it a device, depth and image generators over
// the stand-in scene and the user, gesture and hands middleware. Each test
// runs in a process of its own.
#include <gtest/gtest.h>
#include <json/json.h>

#include <log4cplus/loglevel.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "LogCapture.h"
#include "MapDecoding.h"
#include "ModuleControls.h"
#include "SensorInstances.h"
#include "SensorOpenNI.h"

namespace {

typedef std::vector<std::string> Lines;
using Clock = std::chrono::steady_clock;

const OpenNIModule& module() {
    const OpenNIModule* controls = OpenNIModule::get(TOV_OPENNI_MODULE_FILE);
    if (!controls) throw std::runtime_error("the synthetic OpenNI module cannot be opened");
    return *controls;
}

Json::Value parse(const std::string& text) {
    Json::Value root;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << errors;
    return root;
}

Lines split(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

Lines moduleLog() { return split(module().log()); }

bool logged(const std::string& line) {
    const Lines lines = moduleLog();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The log lines that begin with one of the prefixes, in order.
Lines logLines(std::initializer_list<const char*> prefixes) {
    Lines out;
    for (const std::string& line : moduleLog())
        for (const char* prefix : prefixes)
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

// "LEVEL message" for each captured record.
Lines records(const LogCapture& log) {
    Lines out;
    for (const CapturedRecord& record : log.records()) {
        const char* level = record.level == log4cplus::INFO_LOG_LEVEL    ? "INFO "
                            : record.level == log4cplus::DEBUG_LOG_LEVEL ? "DEBUG "
                                                                         : "OTHER ";
        const std::string& text = record.message;
        out.push_back(level + text.substr(text.rfind(" - ") + 3));
    }
    return out;
}

const Json::Value* userOf(const Json::Value& frame, unsigned id) {
    for (const Json::Value& user : frame["users"])
        if (user["id"].asUInt() == id) return &user;
    return nullptr;
}

const Json::Value* jointOf(const Json::Value& user, int id) {
    for (const Json::Value& joint : user["joints"])
        if (joint["id"].asInt() == id) return &joint;
    return nullptr;
}

bool tracked(const Json::Value& frame) {
    const Json::Value* user = userOf(frame, 1);
    return user && (*user)["tracked"].asInt() == 1 && !(*user)["joints"].empty();
}

std::set<unsigned> userIds(const Json::Value& frame) {
    std::set<unsigned> ids;
    for (const Json::Value& user : frame["users"]) ids.insert(user["id"].asUInt());
    return ids;
}

double distance(const Json::Value& a, const Json::Value& b) {
    double squared = 0;
    for (int i = 0; i < 3; ++i) squared += std::pow(a[i].asDouble() - b[i].asDouble(), 2);
    return std::sqrt(squared);
}

class OpenNIModuleRuntime : public ::testing::Test {
protected:
    void SetUp() override { module().reset(); }

    // A connected sensor; the test stops here when set-up fails.
    std::unique_ptr<SensorOpenNI> connect() {
        auto sensor = std::make_unique<SensorOpenNI>();
        EXPECT_TRUE(sensor->IsConnected()) << ::testing::PrintToString(records(log));
        return sensor;
    }

    // Frames read 30 ms apart, as the frame tick reads them, with every map,
    // until `done` holds for the latest new frame or `seconds` have passed.
    bool readUntil(SensorOpenNI& sensor, const std::function<bool(const Json::Value&)>& done, double seconds = 6) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            if (sensor.ReadFrame(true, true, true)) {
                latest = parse(sensor.GetFrameJson());
                if (done(latest)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        return false;
    }

    LogCapture log;
    Json::Value latest;
};

}  // namespace

TEST_F(OpenNIModuleRuntime, SetsUpConnectedWithEveryNodeAndGivesThemAllBack) {
    auto sensor = connect();
    const Lines expected = {"INFO ok context init",           "INFO ok register for error callback",
                            "DEBUG ok get device",            "DEBUG ok get depth",
                            "INFO ok get gesture",            "INFO ok get hands",
                            "INFO ok create production tree", "INFO ok create production tree",
                            "INFO ok start generating",       "INFO ok read frame"};
    EXPECT_EQ(records(log), expected);
    const Lines made = {"Create device", "Create depth", "Create gesture", "Create hands", "Create user", "Create image"};
    EXPECT_EQ(logLines({"Create"}), made);
    const Lines configured = {"SetSkeletonProfile 2", "SetSmoothing 0.5", "AddGesture Wave", "AddGesture Click"};
    EXPECT_EQ(logLines({"Set", "AddGesture"}), configured);
    EXPECT_EQ(module().liveNodes(), 6);
    EXPECT_TRUE(module().frameThreadRunning());

    sensor.reset();
    const Lines released = {"Destroy hands", "Destroy user", "Destroy gesture",
                            "Destroy depth", "Destroy device", "Destroy image"};
    EXPECT_EQ(logLines({"Destroy"}), released);
    EXPECT_EQ(module().liveNodes(), 0);
    EXPECT_FALSE(module().frameThreadRunning());
}

TEST_F(OpenNIModuleRuntime, FramesCarryTheTrackedUserWithEveryJointAndTheThreeMaps) {
    auto sensor = connect();
    ASSERT_TRUE(readUntil(*sensor, tracked)) << sensor->GetFrameJson();
    const Json::Value first = latest;
    const Json::Value& user = *userOf(first, 1);
    std::set<int> joints;
    for (const Json::Value& joint : user["joints"]) {
        joints.insert(joint["id"].asInt());
        EXPECT_EQ(joint["positionconfidence"].asDouble(), 1.0);
        EXPECT_EQ(joint["rotationconfidence"].asDouble(), 1.0);
        // Columns of a rotation: unit length and at right angles.
        const Json::Value& r = joint["rotation"];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                double dot = 0;
                for (int k = 0; k < 3; ++k) dot += r[3 * a + k].asDouble() * r[3 * b + k].asDouble();
                EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-4) << "joint " << joint["id"] << " columns " << a << b;
            }
    }
    const std::set<int> known = {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24};
    EXPECT_EQ(joints, known);
    // The head stands still: 0.6 m above the sensor, 2.4 m away.
    const Json::Value& head = (*jointOf(user, 1))["position"];
    EXPECT_NEAR(head[0].asDouble(), 0.0, 1.0);
    EXPECT_NEAR(head[1].asDouble(), 600.0, 1.0);
    EXPECT_NEAR(head[2].asDouble(), 2400.0, 1.0);
    EXPECT_GT(distance(user["centerofmass"], head), 300.0);
    // The runtime's matrix comes row after row; the text holds its axes one
    // after another. The right shoulder's Y axis runs from the elbow up the
    // upper arm.
    const Json::Value& shoulder = *jointOf(user, 12);
    const Json::Value& elbow = (*jointOf(user, 13))["position"];
    const double length = distance(shoulder["position"], elbow);
    ASSERT_GT(length, 100.0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(shoulder["rotation"][3 + i].asDouble(),
                    (shoulder["position"][i].asDouble() - elbow[i].asDouble()) / length, 1e-3)
            << i;

    ASSERT_TRUE(readUntil(*sensor, [&](const Json::Value&) { return true; }));
    EXPECT_GT(latest["frameId"].asInt(), first["frameId"].asInt());
    EXPECT_GT(latest["timestamp"].asDouble(), first["timestamp"].asDouble());

    // The maps: the wall at 3.5 m behind the user, whose label covers the
    // pixels at the user's depth.
    const std::vector<uint16_t> depth = decodeSixteenBitSamples(sensor->depthMap.cast<std::string>());
    const std::vector<uint16_t> labels = decodeSixteenBitSamples(sensor->labelMap.cast<std::string>());
    ASSERT_EQ(depth.size(), 19200u);
    ASSERT_EQ(labels.size(), 19200u);
    EXPECT_EQ(depth[0], 3500);
    // The runtime updates each node to the newest frame it has, so on a busy
    // machine the user node can be a frame ahead of the depth node: the
    // moving arm's edge may then be labelled over the wall. Nearly every
    // labelled pixel is at the user's depth all the same.
    int labelled = 0;
    int atUserDepth = 0;
    for (size_t i = 0; i < labels.size(); ++i) {
        ASSERT_LE(labels[i], 1) << i;
        if (!labels[i]) continue;
        ++labelled;
        if (depth[i] > 2000 && depth[i] < 2600) ++atUserDepth;
    }
    EXPECT_GT(labelled, 300);
    EXPECT_GE(atUserDepth, labelled * 95 / 100);
    EXPECT_EQ(sensor->imageMap.cast<std::string>().size(), 76800u);

    // The runtime's projection through the depth node's field of view: the
    // head at pixel (320, 97.2) of 640, so (80, 24.3) on the 160 grid.
    const std::vector<double> headPoint = {head[0].asDouble(), head[1].asDouble(), head[2].asDouble()};
    const std::vector<FB::variant> onMap = sensor->ConvertWorldToImageSpace(headPoint);
    ASSERT_EQ(onMap.size(), 3u);
    EXPECT_NEAR(onMap[0].convert_cast<double>(), 80.0, 0.05);
    EXPECT_NEAR(onMap[1].convert_cast<double>(), 24.3, 0.05);
    EXPECT_NEAR(onMap[2].convert_cast<double>(), 2400.0, 0.01);
    std::vector<double> back;
    for (const FB::variant& value : onMap) back.push_back(value.convert_cast<double>());
    const std::vector<FB::variant> world = sensor->ConvertImageToWorldSpace(back);
    ASSERT_EQ(world.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(world[i].convert_cast<double>(), headPoint[i], 0.5) << i;
}

struct CalibrationCase {
    const char* name;
    bool needPose;
    int failures;
    Lines sequence;  // the module's log of calls and events about user 1
};

void PrintTo(const CalibrationCase& calibration, std::ostream* out) { *out << calibration.name; }

class OpenNIModuleCalibration : public OpenNIModuleRuntime, public ::testing::WithParamInterface<CalibrationCase> {};

TEST_P(OpenNIModuleCalibration, TheUserGoesThroughTheSequenceToTracking) {
    module().setNeedPose(GetParam().needPose);
    module().failCalibrations(GetParam().failures);
    auto sensor = connect();
    bool untrackedSeen = false;
    ASSERT_TRUE(readUntil(*sensor, [&](const Json::Value& frame) {
        const Json::Value* user = userOf(frame, 1);
        if (user && (*user)["tracked"].asInt() == 0 && (*user)["joints"].empty()) untrackedSeen = true;
        return tracked(frame);
    }));
    EXPECT_EQ(untrackedSeen, GetParam().needPose);
    EXPECT_EQ(logLines({"NewUser", "StartPose", "PoseDetected", "StopPose", "RequestCalibration", "Calibration",
                        "StartSkeletonTracking"}),
              GetParam().sequence);
}

const Lines kPoseAndCalibration = {"StartPoseDetection Psi 1", "PoseDetected Psi 1", "StopPoseDetection 1",
                                   "RequestCalibration 1", "CalibrationStart 1"};

Lines calibrationSequence(int failures) {
    Lines lines = {"NewUser 1"};
    for (int i = 0; i < failures; ++i) {
        lines.insert(lines.end(), kPoseAndCalibration.begin(), kPoseAndCalibration.end());
        lines.push_back("CalibrationEnd 1 failure");
    }
    lines.insert(lines.end(), kPoseAndCalibration.begin(), kPoseAndCalibration.end());
    lines.push_back("CalibrationEnd 1 success");
    lines.push_back("StartSkeletonTracking 1");
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenNIModuleCalibration,
    ::testing::Values(CalibrationCase{"PoseThenCalibration", true, 0, calibrationSequence(0)},
                      CalibrationCase{"AFailedCalibrationGoesBackToThePose", true, 1, calibrationSequence(1)},
                      CalibrationCase{"NoPoseNeededTracksAtOnce", false, 0, {"NewUser 1", "StartSkeletonTracking 1"}}),
    [](const ::testing::TestParamInfo<CalibrationCase>& info) { return std::string(info.param.name); });

TEST_F(OpenNIModuleRuntime, AWaveStartsAHandThatFollowsUntilStopTrackingPoint) {
    auto sensor = connect();
    ASSERT_TRUE(readUntil(*sensor, [](const Json::Value& frame) { return !frame["hands"].empty(); }));
    const Lines gestureToHand = {"Gesture Wave", "StartTracking", "HandCreate 1"};
    EXPECT_EQ(logLines({"Gesture", "StartTracking", "HandCreate"}), gestureToHand);
    const Json::Value hand = latest["hands"][0];
    EXPECT_EQ(hand["id"].asInt(), 1);
    EXPECT_EQ(hand["userid"].asInt(), 1);  // the user's label under the hand

    // The hand moves with the wave; where tracking began stays.
    ASSERT_TRUE(readUntil(*sensor, [&](const Json::Value& frame) {
        return frame["hands"].size() == 1 && distance(frame["hands"][0]["position"], hand["position"]) > 100.0;
    }));
    EXPECT_EQ(latest["hands"][0]["focusposition"], hand["focusposition"]);

    sensor->StopTrackingPoint(1);
    ASSERT_TRUE(readUntil(*sensor, [](const Json::Value& frame) { return frame["hands"].empty(); }, 1));
    EXPECT_TRUE(logged("StopTracking 1"));
    EXPECT_TRUE(logged("HandDestroy 1"));
}

TEST_F(OpenNIModuleRuntime, APushIsAClickThatStartsAHand) {
    module().setMotion("push");
    auto sensor = connect();
    ASSERT_TRUE(readUntil(*sensor, [](const Json::Value& frame) { return !frame["hands"].empty(); }));
    const Lines gestures = {"Gesture Click"};
    EXPECT_EQ(logLines({"Gesture"}), gestures);
    EXPECT_EQ(latest["hands"][0]["userid"].asInt(), 1);
}

TEST_F(OpenNIModuleRuntime, ARaisedHandCountsOnlyWhileSetHandRaiseHasItOn) {
    module().setMotion("raise");
    auto sensor = connect();
    EXPECT_FALSE(readUntil(*sensor, [](const Json::Value& frame) { return !frame["hands"].empty(); }, 1.5));
    EXPECT_TRUE(logLines({"Gesture"}).empty());

    sensor->SetHandRaise(true);
    EXPECT_TRUE(logged("AddGesture RaiseHand"));
    ASSERT_TRUE(readUntil(*sensor, [](const Json::Value& frame) { return !frame["hands"].empty(); }, 3));
    const Lines gestures = {"Gesture RaiseHand"};
    EXPECT_EQ(logLines({"Gesture"}), gestures);
    EXPECT_EQ(latest["hands"][0]["userid"].asInt(), 1);

    sensor->SetHandRaise(false);
    EXPECT_TRUE(logged("RemoveGesture RaiseHand"));
}

TEST_F(OpenNIModuleRuntime, ASecondUserEntersAndLeaves) {
    auto sensor = connect();
    ASSERT_TRUE(readUntil(*sensor, tracked));
    module().setPeople(2);
    ASSERT_TRUE(readUntil(*sensor, [](const Json::Value& frame) { return userIds(frame) == std::set<unsigned>{1, 2}; }));
    EXPECT_TRUE(logged("NewUser 2"));

    // Gone from the frames at once, while the runtime still lists the user
    // until it reports the user lost.
    module().setPeople(1);
    ASSERT_TRUE(readUntil(*sensor, [](const Json::Value&) { return true; }));
    ASSERT_TRUE(readUntil(*sensor, [](const Json::Value&) { return true; }));
    EXPECT_EQ(userIds(latest), std::set<unsigned>{1});
    EXPECT_TRUE(logged("UserExit 2"));
    EXPECT_FALSE(logged("LostUser 2"));
    ASSERT_TRUE(readUntil(*sensor, [](const Json::Value&) { return logged("LostUser 2"); }, 3));
    EXPECT_EQ(userIds(latest), std::set<unsigned>{1});
}

TEST_F(OpenNIModuleRuntime, WithoutAnImageNodeItConnectsAndGivesBackFiveNodes) {
    module().setNodeMissing(3, 1);
    auto sensor = connect();
    const Lines lines = records(log);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "DEBUG fail create image node"), lines.end());
    ASSERT_TRUE(readUntil(*sensor, [](const Json::Value&) { return true; }));
    EXPECT_EQ(sensor->imageMap.cast<std::string>(), "");
    EXPECT_EQ(sensor->depthMap.cast<std::string>().size(), 51200u);
    EXPECT_EQ(module().liveNodes(), 5);
    sensor.reset();
    EXPECT_EQ(logLines({"Destroy"}).size(), 5u);
    EXPECT_EQ(module().liveNodes(), 0);
}

TEST_F(OpenNIModuleRuntime, AnUnpluggedDeviceFailsTheSensorAfter5000ms) {
    auto sensor = connect();
    ASSERT_TRUE(readUntil(*sensor, [](const Json::Value&) { return true; }));
    module().setPlugged(0);
    log.clear();
    const auto unplugged = Clock::now();
    while (sensor->IsConnected() && Clock::now() - unplugged < std::chrono::seconds(8)) {
        sensor->ReadFrame(true, true, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - unplugged).count();
    EXPECT_FALSE(sensor->IsConnected());
    EXPECT_GT(seconds, 4.9);  // the last frame may have come up to one frame before
    EXPECT_LT(seconds, 6.5);
    const Lines timedOut = {"INFO timed out waiting for new data!"};
    EXPECT_EQ(records(log), timedOut);

    // A new sensor finds no device.
    sensor.reset();
    log.clear();
    sensor = std::make_unique<SensorOpenNI>();
    EXPECT_FALSE(sensor->IsConnected());
    ASSERT_FALSE(records(log).empty());
    EXPECT_EQ(records(log).back(), "DEBUG fail get device");
}

// Where the real runtime answers otherwise than the OpenNI double.

// The double answers the set-up's wait for data at once; the runtime waits
// for every generator's first frame and gives up after 2 s.
TEST_F(OpenNIModuleRuntime, SetUpWaitsForTheFirstFrameAndFailsAfterTwoSecondsWithoutOne) {
    module().setStalled(1);
    const auto start = Clock::now();
    auto sensor = std::make_unique<SensorOpenNI>();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_FALSE(sensor->IsConnected());
    EXPECT_GT(seconds, 1.9);
    const Lines lines = records(log);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "INFO ok start generating");
    EXPECT_EQ(lines.back(), "INFO fail read frame");
}

// The double projects linearly; the runtime divides by the depth, so a world
// point at depth 0 has no finite image point (and a map point at depth 0 is
// the sensor's origin).
TEST_F(OpenNIModuleRuntime, AWorldPointAtDepthZeroHasNoFiniteImagePoint) {
    auto sensor = connect();
    ASSERT_TRUE(readUntil(*sensor, [](const Json::Value&) { return true; }));
    const std::vector<FB::variant> image = sensor->ConvertWorldToImageSpace({100, 100, 0});
    ASSERT_EQ(image.size(), 3u);
    EXPECT_FALSE(std::isfinite(image[0].convert_cast<double>()));
    EXPECT_FALSE(std::isfinite(image[1].convert_cast<double>()));
    EXPECT_EQ(image[2].convert_cast<double>(), 0.0);
    const std::vector<FB::variant> world = sensor->ConvertImageToWorldSpace({80, 60, 0});
    ASSERT_EQ(world.size(), 3u);
    for (const FB::variant& value : world) EXPECT_EQ(value.convert_cast<double>(), 0.0);
}

// The shared instance outlives main(): the exit handlers destroy it after
// the module's own static objects and the runtime's are gone. The child
// process must still exit normally (under the address sanitizer, also
// without a leak of ours).
TEST_F(OpenNIModuleRuntime, TheSharedSensorLeftHeldAtExitEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            boost::shared_ptr<SensorOpenNI> sensor = sharedOpenNISensor();
            if (!sensor->IsConnected()) std::exit(2);
            for (int i = 0; i < 10; ++i) {
                sensor->ReadFrame(true, true, true);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
