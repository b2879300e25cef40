// Set-up, teardown and the process-wide instance of the OpenNI back end.
#include <algorithm>
#include <functional>

#include "DoubleFixture.h"
#include "SensorInstances.h"

namespace {

typedef std::vector<std::string> Lines;

// The calls of one successful set-up, in order, with arguments in the text form the double
// records. The six node creations run in the order device, depth, gesture, hands, user, image,
// matching records 2 to 7 of kSetUpRecords. Callbacks are registered only once all six have been
// tried, so a set-up that stops at a missing node has no node registration to end.
const Lines kSetUpCalls = {
    "xnInit(ptr)",
    "xnRegisterToGlobalErrorStateChange(context, fn, cookie, ptr)",
    "xnAllocateSceneMetaData()",
    "xnAllocateDepthMetaData()",
    "xnAllocateImageMetaData()",
    "xnCreateAnyProductionTree(context, 1, null, ptr, null)",
    "xnCreateAnyProductionTree(context, 2, null, ptr, null)",
    "xnCreateAnyProductionTree(context, 9, null, ptr, null)",
    "xnCreateAnyProductionTree(context, 11, null, ptr, null)",
    "xnCreateAnyProductionTree(context, 6, null, ptr, null)",
    "xnCreateAnyProductionTree(context, 3, null, ptr, null)",
    "xnSetGlobalMirror(context, 1)",
    "xnRegisterGestureCallbacks(gesture, fn, null, cookie, ptr)",
    "xnRegisterHandCallbacks(hands, fn, fn, fn, cookie, ptr)",
    "xnRegisterUserCallbacks(user, fn, fn, cookie, ptr)",
    "xnRegisterToUserReEnter(user, fn, cookie, ptr)",
    "xnRegisterToUserExit(user, fn, cookie, ptr)",
    "xnSetSkeletonProfile(user, 2)",
    "xnRegisterCalibrationCallbacks(user, fn, fn, cookie, ptr)",
    "xnSetSkeletonSmoothing(user, 0.5)",
    "xnRegisterToPoseCallbacks(user, fn, null, cookie, ptr)",
    "xnAddGesture(gesture, \"Wave\", null)",
    "xnAddGesture(gesture, \"Click\", null)",
    "xnStartGeneratingAll(context)",
    "xnWaitAndUpdateAll(context)",
};

// Shorter than kSetUpCalls, because metadata allocation, callback registration and skeleton
// settings log nothing on success. The tests below use positions in this list: the failure cases
// take a prefix by count and the image test replaces entry 7, so adding or moving a record means
// changing those numbers too.
const Lines kSetUpRecords = {
    "INFO ok context init",
    "INFO ok register for error callback",
    "DEBUG ok get device",
    "DEBUG ok get depth",
    "INFO ok get gesture",
    "INFO ok get hands",
    "INFO ok create production tree",  // user node
    "INFO ok create production tree",  // image node
    "INFO ok start generating",
    "INFO ok read frame",
};

// One entry for each node registration in kSetUpCalls, in the same order. The global error
// callback is left out because it belongs to the context and goes back at a different moment when
// set-up fails.
const Lines kEndNodeRegistrations = {
    "xnUnregisterGestureCallbacks(gesture, ptr)",  "xnUnregisterHandCallbacks(hands, ptr)",
    "xnUnregisterUserCallbacks(user, ptr)",        "xnUnregisterFromUserReEnter(user, ptr)",
    "xnUnregisterFromUserExit(user, ptr)",         "xnUnregisterCalibrationCallbacks(user, ptr)",
    "xnUnregisterFromPoseCallbacks(user, ptr)",
};
const Lines kFreeMetaData = {"xnFreeSceneMetaData(scene-md)", "xnFreeDepthMetaData(depth-md)",
                             "xnFreeImageMetaData(image-md)"};
// What a set-up that fails after registering the error callback gives back at once. These two
// calls are adjacent only then; when a connected sensor is destroyed, the metadata and nodes are
// given back between them.
const Lines kGiveContextBack = {"xnUnregisterFromGlobalErrorStateChange(context, ptr)", "xnContextRelease(context)"};

Lines join(std::initializer_list<Lines> parts) {
    Lines out;
    for (const Lines& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
// Builds the expected release calls in the order given, using the names by which the double
// records each node.
Lines releases(std::initializer_list<const char*> nodes) {
    Lines out;
    for (const char* node : nodes) out.push_back(std::string("xnProductionNodeRelease(") + node + ")");
    return out;
}
// The count must not exceed the number of lines, since nothing checks it here.
Lines first(const Lines& lines, size_t count) { return Lines(lines.begin(), lines.begin() + count); }

// Calls that give something back or end a registration.
Lines givenBack(const Lines& calls) {
    // Keeps the original order, so comparing the result checks the sequence as well as the set of
    // calls. Creations, settings and updates drop out.
    Lines out;
    for (const std::string& call : calls)
        if (call.rfind("xnContextRelease", 0) == 0 || call.rfind("xnProductionNodeRelease", 0) == 0 ||
            call.rfind("xnFree", 0) == 0 || call.rfind("xnUnregister", 0) == 0)
            out.push_back(call);
    return out;
}

}  // namespace

class OpenNISetUp : public OpenNIDoubleTest {};

TEST_F(OpenNISetUp, FullSetUpMakesEveryCallInOrderAndLogsEachStep) {
    auto sensor = connectedSensor(false);
    EXPECT_EQ(runtime().calls, kSetUpCalls);
    EXPECT_EQ(records(), kSetUpRecords);
    // The raw records are checked here because the strings in kSetUpRecords hold only level and
    // message, without the function or source file.
    for (const CapturedRecord& record : log.records()) {
        EXPECT_EQ(record.function, "SensorOpenNI::SensorOpenNI");
        EXPECT_NE(record.message.find("SensorOpenNI.cpp:"), std::string::npos) << record.message;
    }
    EXPECT_TRUE(sensor->IsConnected());
    // Set-up has already done one successful update, but no ReadFrame has been called yet, so
    // there is still no frame text.
    EXPECT_EQ(sensor->GetFrameJson(), "");
}

// Callbacks end before the nodes they belong to are released, and the context goes last. The nodes
// do not go back in plain reverse order of creation: the image node, created last, is also
// released last.
TEST_F(OpenNISetUp, DestructorEndsRegistrationsThenGivesEverythingBackInOrder) {
    auto sensor = connectedSensor();
    sensor.reset();
    EXPECT_EQ(runtime().calls, join({kEndNodeRegistrations, {"xnUnregisterFromGlobalErrorStateChange(context, ptr)"},
                                     kFreeMetaData,
                                     releases({"hands", "user", "gesture", "depth", "device", "image"}),
                                     {"xnContextRelease(context)"}}));
    // The counts complement the call list: they show that everything taken during set-up, whose
    // calls are not in that list, has been returned.
    EXPECT_EQ(runtime().liveRegistrations(), 0);
    EXPECT_EQ(runtime().liveNodes, 0);
    EXPECT_EQ(runtime().liveContexts, 0);
    EXPECT_EQ(runtime().liveMetaData, 0);
}

TEST_F(OpenNISetUp, NoImageNodeStillConnectsAndFiveNodesGoBack) {
    runtime().missingNodes = {openni::kNodeImage};
    auto sensor = connectedSensor(false);
    Lines expected = kSetUpRecords;
    // Entry 7 is the image node's record. The two records after it stay as they are, because
    // set-up carries on to start generating and read a frame without that node.
    expected[7] = "DEBUG fail create image node";
    EXPECT_EQ(records(), expected);
    EXPECT_TRUE(sensor->IsConnected());
    runtime().calls.clear();
    sensor.reset();
    EXPECT_EQ(runtime().callsStartingWith("xnProductionNodeRelease"),
              releases({"hands", "user", "gesture", "depth", "device"}));
    EXPECT_EQ(runtime().liveNodes, 0);
}

// One way for set-up to fail, with the cleanup split by when it happens. givenBackAtOnce is
// compared with the constructor's calls filtered through givenBack, while givenBackByDestructor
// must equal the destructor's entire call list, so any further call there fails the test.
struct FailureCase {
    const char* name;
    std::function<void(openni_double::State&)> script;
    Lines records;
    Lines givenBackAtOnce;
    Lines givenBackByDestructor;
};
// GoogleTest finds this overload by argument type and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class OpenNISetUpFailure : public OpenNIDoubleTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OpenNISetUpFailure, LogsGivesBackAndLeavesTheRestToTheDestructor) {
    const FailureCase& failure = GetParam();
    // The script has to run before the sensor is made, because the whole set-up happens in the
    // constructor.
    failure.script(runtime());
    auto sensor = std::make_unique<SensorOpenNI>();
    EXPECT_FALSE(sensor->IsConnected());
    EXPECT_EQ(records(), failure.records);
    EXPECT_EQ(givenBack(runtime().calls), failure.givenBackAtOnce);

    // Clearing here separates the two phases: what follows is the destructor's work alone.
    runtime().calls.clear();
    sensor.reset();
    EXPECT_EQ(runtime().calls, failure.givenBackByDestructor);
    EXPECT_EQ(runtime().liveRegistrations(), 0);
    EXPECT_EQ(runtime().liveNodes, 0);
    EXPECT_EQ(runtime().liveContexts, 0);
    EXPECT_EQ(runtime().liveMetaData, 0);
}

namespace {
// Any non-zero status counts as failure. The key is the bare function name, without the argument
// list that the recorded calls carry.
std::function<void(openni_double::State&)> failing(const char* call) {
    return [call](openni_double::State& s) { s.statuses[call] = 1; };
}
// Assigns the whole set, so exactly one node type is missing. The type is captured by value
// because the returned function outlives this call.
std::function<void(openni_double::State&)> missing(int nodeType) {
    return [nodeType](openni_double::State& s) { s.missingNodes = {nodeType}; };
}
const Lines kEveryNode = releases({"hands", "user", "gesture", "depth", "device", "image"});
}  // namespace

// The cases follow the set-up order, so each leaves more to return than the one before or the
// same. With the hands node missing, for example, five records succeed, the sixth is the failure,
// the context goes back at once, and the destructor frees the metadata and then releases gesture,
// depth and device. Node registrations appear only in the last two cases, which fail after the
// callbacks are in place.
INSTANTIATE_TEST_SUITE_P(
    Steps, OpenNISetUpFailure,
    ::testing::Values(
        FailureCase{"ContextInit", failing("xnInit"), {"INFO fail context init"}, {}, {}},
        FailureCase{"ErrorCallback", failing("xnRegisterToGlobalErrorStateChange"),
                    {"INFO ok context init", "INFO fail register for error callback"},
                    {"xnContextRelease(context)"},
                    {}},
        FailureCase{"Device", missing(openni::kNodeDevice),
                    join({first(kSetUpRecords, 2), {"DEBUG fail get device"}}), kGiveContextBack, kFreeMetaData},
        FailureCase{"Depth", missing(openni::kNodeDepth),
                    join({first(kSetUpRecords, 3), {"DEBUG fail get depth"}}), kGiveContextBack,
                    join({kFreeMetaData, releases({"device"})})},
        FailureCase{"Gesture", missing(openni::kNodeGesture),
                    join({first(kSetUpRecords, 4), {"DEBUG fail get gesture"}}), kGiveContextBack,
                    join({kFreeMetaData, releases({"depth", "device"})})},
        FailureCase{"Hands", missing(openni::kNodeHands),
                    join({first(kSetUpRecords, 5), {"DEBUG fail get hands"}}), kGiveContextBack,
                    join({kFreeMetaData, releases({"gesture", "depth", "device"})})},
        FailureCase{"User", missing(openni::kNodeUser),
                    join({first(kSetUpRecords, 6), {"DEBUG fail create production tree"}}), kGiveContextBack,
                    join({kFreeMetaData, releases({"hands", "gesture", "depth", "device"})})},
        FailureCase{"StartGenerating", failing("xnStartGeneratingAll"),
                    join({first(kSetUpRecords, 8), {"INFO fail start generating"}}), kGiveContextBack,
                    join({kEndNodeRegistrations, kFreeMetaData, kEveryNode})},
        FailureCase{"FirstUpdate", failing("xnWaitAndUpdateAll"),
                    join({first(kSetUpRecords, 9), {"INFO fail read frame"}}), kGiveContextBack,
                    join({kEndNodeRegistrations, kFreeMetaData, kEveryNode})}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The calls are compared while the sensor is still alive, so they are the constructor's alone: it
// stops before the metadata allocation that would otherwise follow.
TEST_F(OpenNISetUp, FailedContextInitAllocatesNothing) {
    runtime().statuses["xnInit"] = 1;
    SensorOpenNI sensor;
    EXPECT_EQ(runtime().calls, Lines{"xnInit(ptr)"});
    EXPECT_EQ(runtime().liveMetaData, 0);
}

// The update itself succeeds, as the final "ok read frame" shows. The sensor is unconnected
// because of the error callback that ran during it, not because of a returned status.
TEST_F(OpenNISetUp, ErrorStateDuringTheFirstUpdateLeavesTheSensorUnconnected) {
    raise(event(openni_double::Event::ErrorState, 5));
    auto sensor = std::make_unique<SensorOpenNI>();
    EXPECT_FALSE(sensor->IsConnected());
    const Lines logged = records();
    ASSERT_GE(logged.size(), 2u);
    EXPECT_EQ(Lines(logged.end() - 2, logged.end()), (Lines{"INFO global error!", "INFO ok read frame"}));
}

// The process-wide instance; openNIInstance is emptied after each test.
class OpenNIShared : public OpenNIDoubleTest {
protected:
    // The shared instance would otherwise carry over into the next test. It is dropped first so
    // that the sensor's destructor makes its calls before the base fixture tears down.
    void TearDown() override {
        openNIInstance.reset();
        OpenNIDoubleTest::TearDown();
    }
    // Matches the full recorded text, arguments included, unlike the prefix matching in givenBack.
    size_t countOf(const std::string& call) {
        const Lines& calls = runtime().calls;
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    }
};

TEST_F(OpenNIShared, ConnectedInstanceIsReturnedUnchanged) {
    boost::shared_ptr<SensorOpenNI> first = sharedOpenNISensor();
    ASSERT_TRUE(first->IsConnected());
    boost::shared_ptr<SensorOpenNI> second = sharedOpenNISensor();
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(openNIInstance.get(), first.get());
    EXPECT_EQ(countOf("xnInit(ptr)"), 1u);
}

TEST_F(OpenNIShared, UnconnectedInstanceWithNoOtherOwnerIsDestroyedBeforeTheNextInit) {
    runtime().statuses["xnWaitAndUpdateAll"] = 1;
    EXPECT_FALSE(sharedOpenNISensor()->IsConnected());  // only openNIInstance holds it now
    runtime().statuses.clear();
    // This also drops the context release made when set-up failed, which is why the comparison
    // below expects only the destructor's share.
    runtime().calls.clear();

    boost::shared_ptr<SensorOpenNI> fresh = sharedOpenNISensor();
    EXPECT_TRUE(fresh->IsConnected());
    const Lines& calls = runtime().calls;
    auto init = std::find(calls.begin(), calls.end(), "xnInit(ptr)");
    ASSERT_NE(init, calls.end());
    // Everything the old sensor held went back before the runtime started again.
    EXPECT_EQ(givenBack(Lines(calls.begin(), init)), join({kEndNodeRegistrations, kFreeMetaData, kEveryNode}));
    // Six is one full set, that of the new sensor; nodes left over from the old one would raise
    // the count.
    EXPECT_EQ(runtime().liveNodes, 6);
}

// The replacement is set up while the old sensor still holds its nodes, so both sets exist for a
// time. The device release count goes from 0 to 1 only when the last outside owner lets go.
TEST_F(OpenNIShared, UnconnectedInstanceHeldElsewhereLivesOnUntilItsOwnerLetsGo) {
    runtime().statuses["xnWaitAndUpdateAll"] = 1;
    boost::shared_ptr<SensorOpenNI> old = sharedOpenNISensor();
    runtime().statuses.clear();
    runtime().calls.clear();

    boost::shared_ptr<SensorOpenNI> fresh = sharedOpenNISensor();
    EXPECT_NE(fresh.get(), old.get());
    EXPECT_TRUE(fresh->IsConnected());
    EXPECT_EQ(countOf("xnProductionNodeRelease(device)"), 0u);
    old.reset();
    EXPECT_EQ(countOf("xnProductionNodeRelease(device)"), 1u);
}

TEST_F(OpenNIShared, SensorThatReportedAnErrorStateIsReplaced) {
    boost::shared_ptr<SensorOpenNI> first = sharedOpenNISensor();
    raise(event(openni_double::Event::ErrorState, 1));
    // The error state arrives through an update, so a frame read is needed to deliver it, even one
    // that asks for no maps.
    first->ReadFrame(false, false, false);
    EXPECT_FALSE(first->IsConnected());
    // Leaves openNIInstance as the only owner, so the next request can destroy the failed sensor.
    // The second xnInit shows that a new one was built.
    first.reset();
    boost::shared_ptr<SensorOpenNI> second = sharedOpenNISensor();
    EXPECT_TRUE(second->IsConnected());
    EXPECT_EQ(countOf("xnInit(ptr)"), 2u);
}
