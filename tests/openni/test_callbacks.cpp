// The runtime's callbacks into the OpenNI back end: calibration, users that
// leave, hand points from gestures, the error state.
#include <json/json.h>

#include <cmath>
#include <memory>

#include "DoubleFixture.h"

using openni_double::Event;
typedef std::vector<std::string> Lines;

// The tests raise events by script, let the sensor take them in during an update, then look either
// at the calls its callbacks made or at the hands and users in the frame's JSON text. The scripted
// runtime starts without users, so a test that needs some lists them itself.
class OpenNICallbacks : public OpenNIDoubleTest {
protected:
    void SetUp() override {
        OpenNIDoubleTest::SetUp();
        // A fatal failure in the base set-up only returns from that function, so without this
        // check the test would go on to build a sensor on a half-made fixture. The sensor then
        // stays null, which the reset in TearDown accepts.
        if (HasFatalFailure()) return;
        runtime().users = {};
        sensor = connectedSensor();
    }
    // The sensor is destroyed first, while what the base fixture set up still exists. Left to the
    // fixture's destructor, it would outlive the base TearDown.
    void TearDown() override {
        sensor.reset();
        OpenNIDoubleTest::TearDown();
    }

    // Raises the queued events in one update and gives the calls that the
    // callbacks made inside it.
    Lines update() {
        // The record must be emptied first, or calls from set-up or an earlier update would be
        // searched too.
        runtime().calls.clear();
        nextFrame(*sensor);
        Lines inside;
        bool within = false;
        // The callbacks run inside the update call, so their calls stand between its record and
        // the depth metadata fetch that follows it. Calls the sensor makes later for the frame
        // itself are left out, and the result is empty when no update call was recorded.
        for (const std::string& call : runtime().calls) {
            if (call == "xnWaitNoneUpdateAll(context)") {
                within = true;
            } else if (call.rfind("xnGetDepthMetaData", 0) == 0) {
                break;
            } else if (within) {
                inside.push_back(call);
            }
        }
        return inside;
    }
    // A gesture may make the sensor ask for labels or a projection before it decides. Keeping just
    // the calls that begin with this name lets a test state the decision alone, with an empty list
    // for an ignored gesture.
    Lines startedTracking(const Lines& calls) {
        Lines out;
        for (const std::string& call : calls)
            if (call.rfind("xnStartTracking", 0) == 0) out.push_back(call);
        return out;
    }

    Json::Value frame() {
        Json::Value root;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        const std::string& text = sensor->GetFrameJson();
        // A parse error is a non-fatal failure here, so the caller still gets a value back and
        // runs on.
        EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << errors;
        return root;
    }
    // "id:x,y,z" for each hand of the latest frame, in order.
    Lines hands() {
        Lines out;
        // The parsed frame needs a name: looping over frame()["hands"] directly would walk a part
        // of a temporary that is already gone. Being const, it also yields null for a missing key
        // instead of adding one.
        const Json::Value root = frame();
        for (const Json::Value& hand : root["hands"]) {
            const Json::Value& p = hand["position"];
            // The coordinates are cut to whole numbers, so these texts suit hands scripted at
            // whole positions.
            out.push_back(std::to_string(hand["id"].asInt()) + ":" + std::to_string(int(p[0].asDouble())) + "," +
                          std::to_string(int(p[1].asDouble())) + "," + std::to_string(int(p[2].asDouble())));
        }
        return out;
    }
    std::vector<unsigned> users() {
        std::vector<unsigned> out;
        const Json::Value root = frame();
        for (const Json::Value& user : root["users"]) out.push_back(user["id"].asUInt());
        return out;
    }
    // The user id stored with each hand of the latest frame.
    std::vector<int> handUsers() {
        std::vector<int> out;
        const Json::Value root = frame();
        for (const Json::Value& hand : root["hands"]) out.push_back(hand["userid"].asInt());
        return out;
    }

    std::unique_ptr<SensorOpenNI> sensor;
};

TEST_F(OpenNICallbacks, UserNeedingAPoseGoesThroughPoseCalibrationAndTracking) {
    runtime().needPose = true;
    raise(event(Event::NewUser, 1));
    EXPECT_EQ(update(), (Lines{"xnNeedPoseForSkeletonCalibration(user)", "xnStartPoseDetection(user, \"Psi\", 1)"}));
    // A detected pose ends the search and asks for calibration. The start of calibration makes no
    // call of its own.
    raise(event(Event::PoseDetected, 1, {}, "Psi"));
    raise(event(Event::CalibrationStart, 1));
    EXPECT_EQ(update(), (Lines{"xnStopPoseDetection(user, 1)", "xnRequestSkeletonCalibration(user, 1, 1)"}));
    // A failed calibration returns the user to pose detection, without asking again whether a pose
    // is needed.
    raise(event(Event::CalibrationEnd, 1, {}, "", false));
    EXPECT_EQ(update(), Lines{"xnStartPoseDetection(user, \"Psi\", 1)"});
    // Another pose name has the same effect as "Psi", so the callback does not depend on the name.
    // Both events come in one update, and the calls follow in the order they were raised.
    raise(event(Event::PoseDetected, 1, {}, "AnyPose"));
    raise(event(Event::CalibrationEnd, 1, {}, "", true));
    EXPECT_EQ(update(), (Lines{"xnStopPoseDetection(user, 1)", "xnRequestSkeletonCalibration(user, 1, 1)",
                               "xnStartSkeletonTracking(user, 1)"}));
}

TEST_F(OpenNICallbacks, UserNeedingNoPoseIsTrackedAtOnceButFailedCalibrationStillAsksForThePose) {
    runtime().needPose = false;
    raise(event(Event::NewUser, 2));
    EXPECT_EQ(update(), (Lines{"xnNeedPoseForSkeletonCalibration(user)", "xnStartSkeletonTracking(user, 2)"}));
    // The answer that no pose was needed is not used here: failure leads straight to pose
    // detection.
    raise(event(Event::CalibrationEnd, 2, {}, "", false));
    EXPECT_EQ(update(), Lines{"xnStartPoseDetection(user, \"Psi\", 2)"});
}

TEST_F(OpenNICallbacks, ExitedUserIsLeftOutUntilReEnterLostOrNew) {
    // The runtime goes on listing both users through the whole test. A user missing from the frame
    // is therefore missing because of what the sensor remembers about exits, and each event below
    // is seen by its effect on that memory.
    runtime().users = {openni_double::UserScript{3, {}, false, {}}, openni_double::UserScript{4, {}, false, {}}};
    raise(event(Event::UserExit, 3));
    raise(event(Event::UserExit, 3));
    update();
    EXPECT_EQ(users(), std::vector<unsigned>{4});
    raise(event(Event::UserReEnter, 3));  // one entry only, so one removal is enough
    update();
    EXPECT_EQ(users(), (std::vector<unsigned>{3, 4}));

    raise(event(Event::UserExit, 3));
    raise(event(Event::LostUser, 4));  // not in the set: nothing changes
    update();
    EXPECT_EQ(users(), std::vector<unsigned>{4});
    // Loss clears the exit mark. User 3 shows up again here just because the script still lists
    // it.
    raise(event(Event::LostUser, 3));
    update();
    EXPECT_EQ(users(), (std::vector<unsigned>{3, 4}));

    raise(event(Event::UserExit, 4));
    update();
    EXPECT_EQ(users(), std::vector<unsigned>{3});
    // An id announced as new starts without a mark, so a reused id is not hidden by an earlier
    // exit.
    raise(event(Event::NewUser, 4));
    update();
    EXPECT_EQ(users(), (std::vector<unsigned>{3, 4}));
}

TEST_F(OpenNICallbacks, HandListKeepsDuplicatesAndActsOnTheFirstEntry) {
    raise(event(Event::HandCreate, 5, {1, 1, 1}));
    raise(event(Event::HandCreate, 6, {2, 2, 2}));
    raise(event(Event::HandCreate, 5, {3, 3, 3}));
    update();
    EXPECT_EQ(hands(), (Lines{"5:1,1,1", "6:2,2,2", "5:3,3,3"}));

    // Two entries have id 5; the update moves the first and leaves the one at 3,3,3 as it was. The
    // destroy below likewise removes one entry, not both.
    raise(event(Event::HandUpdate, 5, {10, 20, 30}));
    update();
    EXPECT_EQ(hands(), (Lines{"5:10,20,30", "6:2,2,2", "5:3,3,3"}));
    // The focus position stays where tracking started.
    const Json::Value focus = frame()["hands"][0]["focusposition"];
    EXPECT_EQ(focus[0].asDouble(), 1.0);

    raise(event(Event::HandDestroy, 5));
    update();
    EXPECT_EQ(hands(), (Lines{"6:2,2,2", "5:3,3,3"}));

    // Events for an id that is not in the list are ignored and add nothing.
    raise(event(Event::HandUpdate, 9, {7, 7, 7}));
    raise(event(Event::HandDestroy, 9));
    update();
    EXPECT_EQ(hands(), (Lines{"6:2,2,2", "5:3,3,3"}));
}

TEST_F(OpenNICallbacks, NewHandTakesTheLabelUnderItAndKeepsIt) {
    // Identity projection: world x, y are the depth map's pixel.
    runtime().scene.fill16(640, 480, [](uint32_t column, uint32_t row) { return column == 320 && row == 240 ? 7 : 0; });
    // The position is cut to a pixel, not rounded: 320.5 and 240.9 give column 320, row 240, the
    // single pixel with label 7. Rounding would give row 241 and label 0.
    raise(event(Event::HandCreate, 1, {320.5f, 240.9f, 1000}));
    raise(event(Event::HandCreate, 2, {100, 100, 1000}));
    update();
    EXPECT_EQ(handUsers(), (std::vector<int>{7, 0}));
    // Every pixel now has label 9, yet neither hand takes it: the label is read when a hand is
    // created, not when it moves.
    runtime().scene.fill16(640, 480, [](uint32_t, uint32_t) { return 9; });
    raise(event(Event::HandUpdate, 2, {100, 100, 1000}));
    update();
    EXPECT_EQ(handUsers(), (std::vector<int>{7, 0}));
}

TEST_F(OpenNICallbacks, LabelOutsideTheMapOrWithoutAMapIsNoUser) {
    runtime().scene.fill16(640, 480, [](uint32_t, uint32_t) { return 4; });
    // Cutting goes toward zero, so -0.5 becomes pixel 0 and 639.9 becomes 639, both inside. 640
    // and 480 are one past the last column and row. NaN, infinity and -1e30 have no integer value
    // to convert to, so the range must be checked on the float before the conversion.
    const openni::Point3D inside[] = {{0, 0, 1}, {639.9f, 479.9f, 1}, {-0.5f, -0.5f, 1}};
    const openni::Point3D outside[] = {{-1, 0, 1}, {640, 0, 1}, {0, 480, 1}, {0, -1e30f, 1}, {NAN, 0, 1},
                                       {INFINITY, 0, 1}};
    uint32_t id = 1;
    for (const openni::Point3D& at : inside) raise(event(Event::HandCreate, id++, at));
    for (const openni::Point3D& at : outside) raise(event(Event::HandCreate, id++, at));
    update();
    EXPECT_EQ(handUsers(), (std::vector<int>{4, 4, 4, 0, 0, 0, 0, 0, 0}));

    runtime().scene.present = false;  // the runtime gives no label map
    raise(event(Event::HandCreate, 20, {1, 1, 1}));
    update();
    // New hands go to the end of the list, so the last entry belongs to the hand just created.
    EXPECT_EQ(handUsers().back(), 0);

    runtime().scene.present = true;
    runtime().scene.bytes.resize(100);  // smaller than its stated resolution
    raise(event(Event::HandCreate, 21, {1, 1, 1}));
    update();
    EXPECT_EQ(handUsers().back(), 0);

    // A failed fetch: the metadata still points at labels freed since.
    runtime().scene.fill16(640, 480, [](uint32_t, uint32_t) { return 4; });
    // This fetch succeeds, so the metadata now points at the present buffer, which the next step
    // replaces.
    raise(event(Event::HandCreate, 22, {1, 1, 1}));
    update();
    ASSERT_EQ(handUsers().back(), 4);
    // The swap hands the old buffer to the temporary, which frees it at the end of the statement.
    // Assigning in place could have kept the same memory. The new labels would read 0x0909, so 0
    // below means that neither buffer was used.
    std::vector<uint8_t>(runtime().scene.bytes.size(), 9).swap(runtime().scene.bytes);
    runtime().statuses["xnGetUserPixels"] = 1;
    raise(event(Event::HandCreate, 23, {1, 1, 1}));
    update();
    EXPECT_EQ(handUsers().back(), 0);
}

TEST_F(OpenNICallbacks, RaiseHandNeedsAUserUnderItWaveAndClickDoNot) {
    raise(event(Event::Gesture, 0, {50, 60, 900}, "RaiseHand"));
    EXPECT_EQ(startedTracking(update()), Lines{});
    raise(event(Event::Gesture, 0, {50, 60, 900}, "Wave"));
    EXPECT_EQ(startedTracking(update()), Lines{"xnStartTracking(hands, (50,60,900))"});
    // Click comes at the point where Wave just started tracking and is still accepted: a hand
    // enters the list when the runtime reports it created, not when tracking is requested.
    raise(event(Event::Gesture, 0, {50, 60, 900}, "Click"));
    EXPECT_EQ(startedTracking(update()), Lines{"xnStartTracking(hands, (50,60,900))"});

    runtime().scene.fill16(640, 480, [](uint32_t, uint32_t) { return 2; });
    raise(event(Event::Gesture, 0, {50, 60, 900}, "RaiseHand"));
    EXPECT_EQ(startedTracking(update()), Lines{"xnStartTracking(hands, (50,60,900))"});
}

TEST_F(OpenNICallbacks, GestureWithin300MillimetresOfATrackedHandIsIgnored) {
    raise(event(Event::HandCreate, 1, {0, 0, 0}));
    update();
    raise(event(Event::Gesture, 0, {300, 0, 0}, "Wave"));  // d² exactly 90000
    EXPECT_EQ(startedTracking(update()), Lines{"xnStartTracking(hands, (300,0,0))"});
    // The largest float below 300 has a square just under 90000, so the limit itself counts as far
    // enough and anything less as too near.
    raise(event(Event::Gesture, 0, {std::nextafter(300.0f, 0.0f), 0, 0}, "Wave"));
    EXPECT_EQ(startedTracking(update()), Lines{});
    raise(event(Event::Gesture, 0, {0, 0, 299}, "Click"));
    EXPECT_EQ(startedTracking(update()), Lines{});
}

TEST_F(OpenNICallbacks, NearnessUsesTheHandsLatestPositionNotItsFocus) {
    raise(event(Event::HandCreate, 1, {0, 0, 0}));
    raise(event(Event::HandUpdate, 1, {1000, 0, 0}));
    update();
    // This point is 10 from where the hand began but 990 from where it is now, so it starts a new
    // hand. The next gesture is 100 from the present position and is ignored.
    raise(event(Event::Gesture, 0, {10, 0, 0}, "Wave"));
    EXPECT_EQ(startedTracking(update()), Lines{"xnStartTracking(hands, (10,0,0))"});
    raise(event(Event::Gesture, 0, {1000, 100, 0}, "Wave"));
    EXPECT_EQ(startedTracking(update()), Lines{});
}

TEST_F(OpenNICallbacks, StopTrackingAsksTheRuntimeAndLeavesTheListAlone) {
    raise(event(Event::HandCreate, 4, {1, 2, 3}));
    update();
    runtime().calls.clear();
    sensor->StopTrackingPoint(4);
    EXPECT_EQ(runtime().calls, Lines{"xnStopTracking(hands, 4)"});
    update();
    // The entry stays until the runtime reports the hand destroyed, and no such event was raised.
    EXPECT_EQ(hands(), Lines{"4:1,2,3"});
}

// No state is kept between calls, so a repeated request is passed on twice. The failing status on
// removal does not disconnect the sensor.
TEST_F(OpenNICallbacks, HandRaiseGoesToTheRuntimeOnEveryCall) {
    sensor->SetHandRaise(true);
    sensor->SetHandRaise(true);
    runtime().statuses["xnRemoveGesture"] = 1;
    sensor->SetHandRaise(false);
    EXPECT_EQ(runtime().calls, (Lines{"xnAddGesture(gesture, \"RaiseHand\", null)",
                                      "xnAddGesture(gesture, \"RaiseHand\", null)",
                                      "xnRemoveGesture(gesture, \"RaiseHand\")"}));
    EXPECT_TRUE(sensor->IsConnected());
}

TEST_F(OpenNICallbacks, ErrorStateZeroOnlyLogsAndAnyOtherFailsTheSensorForGood) {
    raise(event(Event::ErrorState, 0));
    update();
    EXPECT_EQ(records(), Lines{"INFO global error!"});
    EXPECT_EQ(log.records().at(0).function, "SensorOpenNI::ErrorCallback");
    EXPECT_TRUE(sensor->IsConnected());

    raise(event(Event::ErrorState, 0x10001));
    update();
    EXPECT_FALSE(sensor->IsConnected());
    // The callback is called directly because a failed sensor makes no more updates that could
    // raise it. A later zero is logged but does not bring the connection back.
    SensorOpenNI::ErrorCallback(0, sensor.get());
    EXPECT_FALSE(sensor->IsConnected());
    EXPECT_EQ(records().size(), 3u);

    SensorOpenNI::ErrorCallback(1, nullptr);  // no sensor to mark: logged only
    EXPECT_EQ(records().size(), 4u);
}
