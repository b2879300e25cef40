#include <limits>
#include <map>
#include <memory>

#include "KinectFixture.h"
#include "MapDecoding.h"

namespace {

// The log of one complete set-up by index, in order. Tests take prefixes of it and also index into
// it: position 2 starts the choice of a sensor and position 4 is the first call on the created
// one. Adding or moving an entry means adjusting callsMade in SetUpStopsAtTheFirstFailure and the
// offsets in InstanceNameCreatesByName.
const std::vector<std::string> kConstruction = {
    "SetStatusCallback(callback=1, userData=0)",
    "SetStatusCallback(callback=1, userData=0)",
    "SensorCount",
    "CreateSensorByIndex(0)",
    "#1 Initialize(flags=0xb)",
    "#1 EnableSkeletonTracking(event=0, flags=0)",
    "#1 OpenImageStream(type=0, resolution=1, flags=0, frameLimit=2, event=0)",
    "#1 OpenImageStream(type=1, resolution=2, flags=0, frameLimit=2, event=0)",
};

// Shutdown has to come before Release, since after the release the sensor may no longer be called.
const std::vector<std::string> kTeardown = {"#1 Shutdown", "#1 Release"};

// The count must not exceed the size of kConstruction, because the end iterator is not checked.
std::vector<std::string> firstCalls(size_t count) {
    return std::vector<std::string>(kConstruction.begin(), kConstruction.begin() + count);
}

std::vector<uint16_t> decodeSixteenBitMap(const FB::variant& map) {
    return decodeSixteenBitSamples(map.cast<std::string>());
}

class KinectSensor : public KinectTest {
protected:
    // A connected sensor answering only the skeleton frames the test pushes.
    std::unique_ptr<SensorKinectSDK> scriptedSensor() {
        standIn->pushSkeletonFrame(nullptr);
        auto sensor = std::make_unique<SensorKinectSDK>();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns a pointer.
        EXPECT_TRUE(sensor->IsConnected());
        // Drops the set-up calls, so the log a test sees starts with its first ReadFrame.
        standIn->clearCallLog();
        return sensor;
    }
};

}  // namespace

// One way for set-up to end. callsMade counts the failing call itself: when Initialize fails, the
// log holds five entries, the last of them Initialize. skip lets that many calls of the operation
// succeed first, which is how the colour case fails the second OpenImageStream and not the first.
struct SetUpCase {
    const char* what;
    const char* failing;  // operation that fails, or null
    int32_t skip;
    int32_t sensorCount;
    size_t callsMade;   // of the construction sequence
    bool holdsSensor;   // torn down by the destructor
};

// Walks the failure point through the set-up sequence. Once creation has succeeded the object owns
// a runtime sensor, so from the Initialize case on the destructor must shut it down and release it
// even though IsConnected is false.
TEST_F(KinectSensor, SetUpStopsAtTheFirstFailure) {
    const SetUpCase cases[] = {
        {"sensor count fails", "SensorCount", 0, 1, 3, false},
        {"no sensor", nullptr, 0, 0, 3, false},
        {"creation fails", "CreateSensorByIndex", 0, 1, 4, false},
        {"initialise fails", "Initialize", 0, 1, 5, true},
        {"skeleton tracking fails", "EnableSkeletonTracking", 0, 1, 6, true},
        {"depth stream fails", "OpenImageStream", 0, 1, 7, true},
        {"colour stream fails", "OpenImageStream", 1, 1, 8, true},
        {"all succeed", nullptr, 0, 1, 8, true},
    };
    for (const SetUpCase& c : cases) {
        SCOPED_TRACE(c.what);
        standIn->reset();
        standIn->setSensorCount(c.sensorCount);
        if (c.failing) standIn->failOperation(c.failing, kinect::kFailed, c.skip);
        // A count of 0 leaves the sensor unconnected although no operation fails.
        bool connected = !c.failing && c.sensorCount > 0;
        {
            // Lives in its own block so that the destructor runs before the teardown log is
            // compared below.
            SensorKinectSDK sensor;
            EXPECT_EQ(sensor.IsConnected(), connected);
            EXPECT_EQ(calls(), firstCalls(c.callsMade));
            EXPECT_EQ(standIn->liveSensors(), c.holdsSensor ? 1 : 0);
            if (!connected) {
                standIn->clearCallLog();
                EXPECT_FALSE(sensor.ReadFrame(true, true, true));
                EXPECT_TRUE(calls().empty()) << "a sensor that is not connected calls nothing";
            }
            // Leaves just the destructor's calls for the comparison after the block.
            standIn->clearCallLog();
        }
        EXPECT_EQ(calls(), c.holdsSensor ? kTeardown : std::vector<std::string>{});
        EXPECT_EQ(standIn->liveSensors(), 0);
    }
}

// With a name, CreateSensorByName takes the place of both SensorCount and CreateSensorByIndex; the
// calls before and after are the same. When creation by name fails, no sensor is left alive.
TEST_F(KinectSensor, InstanceNameCreatesByName) {
    {
        SensorKinectSDK sensor(L"stand-in 7");
        EXPECT_TRUE(sensor.IsConnected());
        std::vector<std::string> expected = firstCalls(2);
        expected.push_back("CreateSensorByName(stand-in 7)");
        expected.insert(expected.end(), kConstruction.begin() + 4, kConstruction.end());
        EXPECT_EQ(calls(), expected);
    }
    standIn->reset();
    standIn->failOperation("CreateSensorByName", kinect::kFailed, 0);
    SensorKinectSDK sensor(L"stand-in 8");
    EXPECT_FALSE(sensor.IsConnected());
    EXPECT_EQ(standIn->liveSensors(), 0);
}

// An empty read is not an error: it returns false, leaves the sensor connected and stops before
// smoothing. The second half shows that it also keeps the JSON of the last good frame instead of
// clearing it.
TEST_F(KinectSensor, NoFrameYetChangesNothing) {
    auto sensor = scriptedSensor();
    EXPECT_FALSE(sensor->ReadFrame(true, true, true));
    EXPECT_TRUE(sensor->IsConnected());
    EXPECT_TRUE(sensor->GetFrameJson().empty());
    EXPECT_EQ(calls(), std::vector<std::string>{"#1 GetNextSkeletonFrame(wait=0)"});

    kinect::SkeletonFrame frame = emptySkeletonFrame(5, 700);
    standIn->pushSkeletonFrame(&frame);
    ASSERT_TRUE(sensor->ReadFrame(false, false, false));
    std::string json = sensor->GetFrameJson();
    // The one pushed frame was used up by the read above, so this call finds none.
    EXPECT_FALSE(sensor->ReadFrame(false, false, false));
    EXPECT_EQ(sensor->GetFrameJson(), json);
    EXPECT_TRUE(sensor->IsConnected());
}

// Only kNoFrameYet is forgiven. Another failing code from GetNextSkeletonFrame, or a failure to
// smooth, turns IsConnected false, and later reads return at once.
TEST_F(KinectSensor, SkeletonErrorsOtherThanNoFrameFailTheSensor) {
    struct Case {
        const char* operation;
        kinect::Result code;
        bool fails;
    } cases[] = {
        {"GetNextSkeletonFrame", kinect::kNoFrameYet, false},
        {"GetNextSkeletonFrame", kinect::kFailed, true},
        {"GetNextSkeletonFrame", static_cast<kinect::Result>(0x83010002u), true},
        {"SmoothSkeletonFrame", kinect::kFailed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + std::to_string(c.code));
        standIn->reset();
        auto sensor = scriptedSensor();
        kinect::SkeletonFrame frame = emptySkeletonFrame();
        standIn->pushSkeletonFrame(&frame);
        standIn->failOperation(c.operation, c.code, 0);
        EXPECT_FALSE(sensor->ReadFrame(true, true, true));
        EXPECT_EQ(sensor->IsConnected(), !c.fails);
        EXPECT_TRUE(sensor->GetFrameJson().empty());
        // Setting the operation back to 0 lets the runtime succeed again, so the empty log below
        // comes from the sensor's own state and not from a call that still fails.
        if (c.fails) {
            // Failed for good: the runtime is not asked again.
            standIn->failOperation(c.operation, 0, 0);
            standIn->clearCallLog();
            EXPECT_FALSE(sensor->ReadFrame(true, true, true));
            EXPECT_TRUE(calls().empty());
        }
    }
}

// ReadFrame takes and smooths the skeleton frame before it asks for a stream. If the stream then
// fails, the call returns false without new JSON and the skeleton frame is lost, but the sensor
// stays connected. A lock that fails is followed by ReleaseStreamFrame without UnlockRect, since
// nothing was locked.
TEST_F(KinectSensor, StreamFrameNotReadyUsesUpTheSkeletonFrame) {
    struct Case {
        const char* what;
        bool depthAbsent, colourAbsent;
        const char* failing;
        std::vector<std::string> streamCalls;
    } cases[] = {
        {"depth not ready", true, false, nullptr, {"#1 GetNextStreamFrame(depth, wait=0)"}},
        {"depth lock fails", false, false, "LockRect",
         {"#1 GetNextStreamFrame(depth, wait=0)", "#1 LockRect(depth, level=0, rect=0, flags=0)",
          "#1 ReleaseStreamFrame(depth)"}},
    };
    // A depth pixel holds the depth in its upper 13 bits and the player index in the lower three,
    // so this is depth 1000 with player 0.
    std::vector<uint16_t> depth(kinect::kDepthWidth * kinect::kDepthHeight, 1000 << 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standIn->reset();
        auto sensor = scriptedSensor();
        standIn->setDepthPixels(c.depthAbsent ? nullptr : depth.data());
        if (c.failing) standIn->failOperation(c.failing, kinect::kFailed, 0);
        kinect::SkeletonFrame frame = emptySkeletonFrame();
        standIn->pushSkeletonFrame(&frame);
        // The arguments ask for the depth, colour and label maps in that order. Depth and labels
        // come from the same stream, so asking for both fetches one depth frame.
        EXPECT_FALSE(sensor->ReadFrame(true, false, true));
        EXPECT_TRUE(sensor->IsConnected());
        EXPECT_TRUE(sensor->GetFrameJson().empty());
        EXPECT_TRUE(sensor->depthMap.empty());
        EXPECT_TRUE(sensor->labelMap.empty());
        std::vector<std::string> expected = {"#1 GetNextSkeletonFrame(wait=0)", "#1 SmoothSkeletonFrame(parameters=0)"};
        expected.insert(expected.end(), c.streamCalls.begin(), c.streamCalls.end());
        EXPECT_EQ(calls(), expected);
        // The skeleton frame is gone.
        standIn->failOperation("LockRect", 0, 0);
        EXPECT_FALSE(sensor->ReadFrame(false, false, false));
    }
}

// A runtime may answer a positive status and still hand out nothing: each
// such call is a failed call, never a null pointer followed.
TEST_F(KinectSensor, SuccessStatusWithoutOutputIsAFailedCall) {
    // Not negative, so a check of the status alone would take it for success; the sensor must look
    // at the returned pointer too.
    const kinect::Result kPositive = 1;
    // A null name selects creation by index. The cast gives both list elements the same type,
    // without which the loop's list type can't be deduced.
    for (const wchar_t* name : {static_cast<const wchar_t*>(nullptr), L"stand-in 3"}) {
        SCOPED_TRACE(name ? "by name" : "by index");
        standIn->reset();
        standIn->failOperation(name ? "CreateSensorByName" : "CreateSensorByIndex", kPositive, 0);
        SensorKinectSDK sensor(name);
        EXPECT_FALSE(sensor.IsConnected());
        // Creation is the last call in the log: Initialize must not be tried on a sensor that was
        // never handed out.
        EXPECT_EQ(calls().back(), name ? "CreateSensorByName(stand-in 3)" : "CreateSensorByIndex(0)");
    }

    // A missing skeleton frame fails the sensor for good, while a missing stream frame or missing
    // pixels fail just the one read. In the pixel cases LockRect did report success, so UnlockRect
    // is expected before the release, unlike after a lock that fails.
    struct Case {
        const char* what;
        const char* operation;
        bool depth, colour;  // streams asked for
        bool sensorFails;
        std::vector<std::string> afterSmoothing;
    } cases[] = {
        {"skeleton frame", "GetNextSkeletonFrame", true, true, true, {}},
        {"depth frame", "GetNextStreamFrame", true, false, false, {"#1 GetNextStreamFrame(depth, wait=0)"}},
        {"colour frame", "GetNextStreamFrame", false, true, false, {"#1 GetNextStreamFrame(colour, wait=0)"}},
        {"depth pixels", "LockRect", true, false, false,
         {"#1 GetNextStreamFrame(depth, wait=0)", "#1 LockRect(depth, level=0, rect=0, flags=0)",
          "#1 UnlockRect(depth, level=0)", "#1 ReleaseStreamFrame(depth)"}},
        {"colour pixels", "LockRect", false, true, false,
         {"#1 GetNextStreamFrame(colour, wait=0)", "#1 LockRect(colour, level=0, rect=0, flags=0)",
          "#1 UnlockRect(colour, level=0)", "#1 ReleaseStreamFrame(colour)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standIn->reset();
        auto sensor = scriptedSensor();
        kinect::SkeletonFrame frame = emptySkeletonFrame();
        standIn->pushSkeletonFrame(&frame);
        standIn->failOperation(c.operation, kPositive, 0);
        EXPECT_FALSE(sensor->ReadFrame(c.depth, c.colour, c.depth));
        EXPECT_EQ(sensor->IsConnected(), !c.sensorFails);
        EXPECT_TRUE(sensor->GetFrameJson().empty());
        EXPECT_TRUE(sensor->depthMap.empty() && sensor->labelMap.empty() && sensor->imageMap.empty());
        std::vector<std::string> expected = {"#1 GetNextSkeletonFrame(wait=0)"};
        // Without a skeleton frame the read ends before smoothing, so the log stops after the
        // first call.
        if (!c.sensorFails) expected.push_back("#1 SmoothSkeletonFrame(parameters=0)");
        expected.insert(expected.end(), c.afterSmoothing.begin(), c.afterSmoothing.end());
        EXPECT_EQ(calls(), expected);
    }
}

// Rows are read at the stream's own strides: a locked frame of any other
// pitch, or smaller than the stream's frame, is not read at all (the
// stand-in hands it out in a block of exactly its size).
TEST_F(KinectSensor, LockedFrameOfAnotherShapeIsAFailedRead) {
    // The sizes of complete frames, row bytes times rows. The cases below vary pitch and size
    // around them: a wider pitch is refused even though the block is large enough, and the right
    // pitch is refused if one byte is missing at the end.
    const int32_t depthBytes = kinect::kDepthRowBytes * kinect::kDepthHeight;
    const int32_t colourBytes = kinect::kColourRowBytes * kinect::kColourHeight;
    struct Case {
        const char* what;
        const char* stream;
        int32_t pitch, size;
        bool read;
    } cases[] = {
        {"depth as it should be", "depth", kinect::kDepthRowBytes, depthBytes, true},
        {"depth a byte short", "depth", kinect::kDepthRowBytes, depthBytes - 1, false},
        {"depth 160 wide", "depth", kinect::kDepthRowBytes / 2, depthBytes / 4, false},
        {"depth rows padded", "depth", kinect::kDepthRowBytes + 64, (kinect::kDepthRowBytes + 64) * 240, false},
        {"depth empty", "depth", kinect::kDepthRowBytes, 0, false},
        {"depth without pixels", "depth", kinect::kDepthRowBytes, -1, false},
        {"colour as it should be", "colour", kinect::kColourRowBytes, colourBytes, true},
        {"colour a row short", "colour", kinect::kColourRowBytes, colourBytes - kinect::kColourRowBytes, false},
        {"colour 320 wide", "colour", kinect::kColourRowBytes / 2, colourBytes / 4, false},
        {"colour without pixels", "colour", kinect::kColourRowBytes, -1, false},
    };
    std::vector<uint16_t> depth(kinect::kDepthWidth * kinect::kDepthHeight, 1200 << 3);
    std::vector<uint8_t> colour(colourBytes, 0x40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standIn->reset();
        auto sensor = scriptedSensor();
        standIn->setDepthPixels(depth.data());
        standIn->setColourPixels(colour.data());
        standIn->setLockedRect(c.stream, c.pitch, c.size);
        kinect::SkeletonFrame frame = emptySkeletonFrame();
        standIn->pushSkeletonFrame(&frame);
        // Asks for the tested stream alone, so the outcome and the end of the log belong to it.
        bool isDepth = std::string(c.stream) == "depth";
        EXPECT_EQ(sensor->ReadFrame(isDepth, !isDepth, isDepth), c.read);
        EXPECT_TRUE(sensor->IsConnected());
        // The JSON is written only when the requested maps were read, so a refused frame leaves it
        // empty.
        EXPECT_EQ(sensor->GetFrameJson().empty(), !c.read);
        const FB::variant& map = isDepth ? sensor->depthMap : sensor->imageMap;
        if (!c.read)
            EXPECT_TRUE(map.empty());
        else if (isDepth)
            EXPECT_EQ(decodeSixteenBitMap(map), std::vector<uint16_t>(tov::kMapSamples, 1200));
        else
            EXPECT_EQ(decodeBase64Bytes(map.cast<std::string>()), std::vector<uint8_t>(3 * tov::kMapSamples, 0x40));
        // Keeps the last two calls. Whether the pixels were read or refused, the frame must be
        // unlocked and then released, or the runtime would be left with a frame still held.
        std::vector<std::string> unlocked = calls();
        unlocked.erase(unlocked.begin(), unlocked.end() - 2);
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        EXPECT_EQ(unlocked, (std::vector<std::string>{"#1 UnlockRect(" + std::string(c.stream) + ", level=0)",
                                                     "#1 ReleaseStreamFrame(" + std::string(c.stream) + ")"}));
    }
}

// Depth is read and stored before colour is asked for. When colour is missing, the new depth and
// label maps stay while the JSON still describes the previous frame, so after a false return the
// maps and the JSON may belong to different frames.
TEST_F(KinectSensor, ColourNotReadyKeepsTheDepthMapsOfTheSameCall) {
    auto sensor = scriptedSensor();
    // Depth 1500 with player 1: 1500 * 8 + 1 = 12001. The decoded map must show 1500, without the
    // player bits.
    std::vector<uint16_t> depth(kinect::kDepthWidth * kinect::kDepthHeight, (1500 << 3) | 1);
    standIn->setDepthPixels(depth.data());
    standIn->setColourPixels(nullptr);
    kinect::SkeletonFrame first = emptySkeletonFrame(1, 100);
    kinect::SkeletonFrame second = emptySkeletonFrame(2, 200);
    standIn->pushSkeletonFrame(&first);
    standIn->pushSkeletonFrame(&second);
    ASSERT_TRUE(sensor->ReadFrame(false, false, false));
    std::string json = sensor->GetFrameJson();

    EXPECT_FALSE(sensor->ReadFrame(true, true, true));
    EXPECT_TRUE(sensor->IsConnected());
    EXPECT_EQ(decodeSixteenBitMap(sensor->depthMap), std::vector<uint16_t>(tov::kMapSamples, 1500));
    EXPECT_FALSE(sensor->labelMap.empty());
    EXPECT_TRUE(sensor->imageMap.empty());
    EXPECT_EQ(sensor->GetFrameJson(), json);
}

TEST_F(KinectSensor, NoMapRequestedReadsNoStream) {
    auto sensor = scriptedSensor();
    kinect::SkeletonFrame frame = emptySkeletonFrame(9, 300);
    standIn->pushSkeletonFrame(&frame);
    ASSERT_TRUE(sensor->ReadFrame(false, false, false));
    // Compares the exact text: keys in alphabetical order, the timestamp written as a
    // floating-point number, empty arrays kept and a newline at the end.
    EXPECT_EQ(sensor->GetFrameJson(), "{\"frameId\":9,\"hands\":[],\"timestamp\":300.0,\"users\":[]}\n");
    EXPECT_TRUE(sensor->imageMap.empty() && sensor->depthMap.empty() && sensor->labelMap.empty());
    EXPECT_EQ(calls(), (std::vector<std::string>{"#1 GetNextSkeletonFrame(wait=0)", "#1 SmoothSkeletonFrame(parameters=0)"}));
}

// The maps take every second pixel of every second row. A depth sample is the pixel shifted right
// by three; a label is the low 16 bits of the tracking id in slot player - 1.
TEST_F(KinectSensor, DepthAndLabelSamplesFollowThePixelsAndTheSkeletonSlots) {
    auto sensor = scriptedSensor();
    // Pixels between the samples carry depth 1234 and player 3: never read.
    std::vector<uint16_t> pixels(kinect::kDepthWidth * kinect::kDepthHeight, (1234 << 3) | 3);
    for (int r = 0; r < tov::kMapHeight; ++r)
        for (int c = 0; c < tov::kMapWidth; ++c) {
            int i = r * tov::kMapWidth + c;  // reaches 0xFFFF at i = 8191
            // Gives each sample its own mix of depth and player. For i = 10 the depth is 10 and
            // the player 2, so the pixel is 10 * 8 + 2 = 82.
            pixels[(2 * r) * kinect::kDepthWidth + 2 * c] = static_cast<uint16_t>(((i % 8192) << 3) | (i % 8));
        }
    standIn->setDepthPixels(pixels.data());

    kinect::SkeletonFrame frame = emptySkeletonFrame();
    for (int slot = 0; slot < kinect::kSkeletonSlots; ++slot)
        frame.skeletons[slot].trackingId = 0x7FFF0000u + 0x1000u * (slot + 1) + slot;
    // The states differ between slots, yet the labels expected below do not: a label depends on
    // the slot's tracking id and not on whether the skeleton is tracked.
    frame.skeletons[1].trackingState = kinect::kSkeletonPositionOnly;
    frame.skeletons[2].trackingState = kinect::kSkeletonTracked;  // the others stay in state 0
    standIn->pushSkeletonFrame(&frame);

    // The label map alone first: the depth map is not touched.
    ASSERT_TRUE(sensor->ReadFrame(false, false, true));
    EXPECT_TRUE(sensor->depthMap.empty());
    // The buffer still holds zeros at its full text length, which shows that the depth text was
    // not even encoded when just labels were asked for.
    EXPECT_EQ(sensor->depthBuffer, std::string(tov::kSixteenBitTextLength, '\0'));
    std::vector<uint16_t> labels = decodeSixteenBitMap(sensor->labelMap);
    ASSERT_EQ(labels.size(), static_cast<size_t>(tov::kMapSamples));

    // The read above used up the skeleton frame, so it has to be pushed again; the depth pixels
    // stay set.
    standIn->pushSkeletonFrame(&frame);
    ASSERT_TRUE(sensor->ReadFrame(true, false, false));
    std::vector<uint16_t> depths = decodeSixteenBitMap(sensor->depthMap);
    ASSERT_EQ(depths.size(), static_cast<size_t>(tov::kMapSamples));

    for (int i = 0; i < tov::kMapSamples; ++i) {
        int player = i % 8;
        // Player 0 means nobody, and player 7 has no skeleton slot, so both give 0. Player 3 reads
        // slot 2, whose id is 0x7FFF0000 + 0x3000 + 2, and its low half is 0x3002.
        uint16_t label = (player == 0 || player == 7) ? 0 : static_cast<uint16_t>(0x1000 * player + player - 1);
        ASSERT_EQ(depths[i], i % 8192) << "sample " << i;
        ASSERT_EQ(labels[i], label) << "sample " << i;
    }
    // At i = 8191 the pixel is 8191 * 8 + 7 = 65535. The depth must come out as 8191, not as a
    // negative number from a signed shift, and player 7 must not index past the slots.
    EXPECT_EQ(depths[8191], 8191);  // the pixel 0xFFFF
    EXPECT_EQ(labels[8191], 0);
}

// Colour is sampled from every fourth pixel of every fourth row. Blue, green and red keep their
// order in memory and the fourth byte is dropped, so neither 0x55 nor the 0xEE filler may appear
// in the map.
TEST_F(KinectSensor, ColourSamplesAreBlueGreenRed) {
    auto sensor = scriptedSensor();
    std::vector<uint8_t> pixels(kinect::kColourRowBytes * kinect::kColourHeight, 0xEE);
    for (int r = 0; r < tov::kMapHeight; ++r)
        for (int c = 0; c < tov::kMapWidth; ++c) {
            int i = r * tov::kMapWidth + c;
            // A pixel takes four bytes, so a step of four pixels is 16 bytes. Sample 300 gets the
            // bytes 44, 1 and 52: 300 and 2100 are cut to their low eight bits.
            uint8_t* pixel = &pixels[(4 * r) * kinect::kColourRowBytes + 16 * c];
            pixel[0] = static_cast<uint8_t>(i);
            pixel[1] = static_cast<uint8_t>(i >> 8);
            pixel[2] = static_cast<uint8_t>(i * 7);
            pixel[3] = 0x55;
        }
    standIn->setColourPixels(pixels.data());
    kinect::SkeletonFrame frame = emptySkeletonFrame();
    standIn->pushSkeletonFrame(&frame);
    ASSERT_TRUE(sensor->ReadFrame(false, true, false));
    std::vector<uint8_t> bytes = decodeBase64Bytes(sensor->imageMap.cast<std::string>());
    ASSERT_EQ(bytes.size(), 3u * tov::kMapSamples);
    for (int i = 0; i < tov::kMapSamples; ++i) {
        ASSERT_EQ(bytes[3 * i], static_cast<uint8_t>(i)) << i;
        ASSERT_EQ(bytes[3 * i + 1], static_cast<uint8_t>(i >> 8)) << i;
        ASSERT_EQ(bytes[3 * i + 2], static_cast<uint8_t>(i * 7)) << i;
    }
    EXPECT_TRUE(sensor->depthMap.empty());
}

// Pins down the whole text of a frame: which skeletons and joints are listed, the change from
// metres to millimetres, joint ids, confidences and rotations. The smoothing shift adds 0.5 to x,
// so the hip centre's x of 0.0 is written as 500.0.
TEST_F(KinectSensor, FrameJsonOfAScriptedFrame) {
    auto sensor = scriptedSensor();
    standIn->setSmoothingShift(0.5f);  // the text must come from the smoothed frame

    kinect::SkeletonFrame frame = emptySkeletonFrame(42, 1234567);
    kinect::SkeletonRecord& tracked = frame.skeletons[0];
    tracked.trackingState = kinect::kSkeletonTracked;
    tracked.trackingId = 5;
    tracked.position = {0.5f, 0.25f, 2.0f, 1.0f};
    // State 2 is written with confidence 1.0 and state 1 with 0.5; a joint in state 0 is left out.
    // Joints are listed in the order of their index here, but under other ids, such as 4 for index
    // 0 and 21 for index 16.
    auto joint = [&](int j, float x, float y, float z, int32_t state) {
        tracked.jointPositions[j] = {x, y, z, 1.0f};
        tracked.jointStates[j] = state;
    };
    joint(0, 0.0f, 1.0f, 2.0f, 2);     // hip centre: identity
    joint(1, 0.0f, 1.5f, 2.0f, 1);     // spine, inferred; its bone ends at a lost joint
    joint(2, 0.0f, 2.0f, 2.0f, 0);     // lost: not listed
    joint(12, -0.25f, 1.0f, 2.0f, 2);  // left hip; the left knee is lost
    joint(16, 0.25f, 1.0f, 2.0f, 2);   // right hip: identity
    joint(17, 0.25f, 0.5f, 2.0f, 2);   // right knee; the right foot is lost
    joint(18, 0.25f, 0.0f, 2.0f, 1);   // right ankle, inferred
    kinect::SkeletonRecord& positionOnly = frame.skeletons[1];
    positionOnly.trackingState = kinect::kSkeletonPositionOnly;
    // Has the top bit set, so the id must come out as the signed 32-bit value -2147483647.
    positionOnly.trackingId = 0x80000001u;
    positionOnly.position = {-0.5f, 0.75f, 3.0f, 1.0f};
    positionOnly.jointStates[0] = 2;  // not listed: the skeleton is not tracked
    // Stays in state 0, so the slot must not appear among the users even though it has an id and a
    // position.
    kinect::SkeletonRecord& absent = frame.skeletons[2];
    absent.trackingId = 7;
    absent.position = {1.0f, 1.0f, 1.0f, 1.0f};
    standIn->pushSkeletonFrame(&frame);

    ASSERT_TRUE(sensor->ReadFrame(false, false, false));
    const std::string identity = "[1.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,1.0]";
    // Parts of a rotation that can't be worked out are written as null. The right knee below is
    // the mixed case: its middle three numbers are known, the other six are not.
    const std::string undefined = "[null,null,null,null,null,null,null,null,null]";
    // The rotation gets the same confidence as the position, even if it is undefined: the left hip
    // has nine nulls and still 1.0.
    auto jointText = [](int id, const std::string& position, const char* confidence, const std::string& rotation) {
        return "{\"id\":" + std::to_string(id) + ",\"position\":" + position + ",\"positionconfidence\":" + confidence +
               ",\"rotation\":" + rotation + ",\"rotationconfidence\":" + confidence + "}";
    };
    std::string expected =
        "{\"frameId\":42,\"hands\":[],\"timestamp\":1234567.0,\"users\":["
        "{\"centerofmass\":[1000.0,250.0,2000.0],\"id\":5,\"joints\":[" +
        jointText(4, "[500.0,1000.0,2000.0]", "1.0", identity) + "," +
        jointText(3, "[500.0,1500.0,2000.0]", "0.5", undefined) + "," +
        jointText(17, "[250.0,1000.0,2000.0]", "1.0", undefined) + "," +
        jointText(21, "[750.0,1000.0,2000.0]", "1.0", identity) + "," +
        jointText(22, "[750.0,500.0,2000.0]", "1.0", "[null,null,null,0.0,1.0,0.0,null,null,null]") + "," +
        jointText(23, "[750.0,0.0,2000.0]", "0.5", undefined) +
        "],\"tracked\":1},"
        "{\"centerofmass\":[0.0,750.0,3000.0],\"id\":-2147483647,\"joints\":[],\"tracked\":0}"
        "]}\n";
    EXPECT_EQ(sensor->GetFrameJson(), expected);
}

// Converting coordinates needs no device. The comparison is exact: -560.1600341796875 is the float
// nearest to -560.16, so doing the arithmetic in double could break it.
TEST_F(KinectSensor, ConvertsWhetherConnectedOrNot) {
    standIn->setSensorCount(0);
    SensorKinectSDK sensor;
    ASSERT_FALSE(sensor.IsConnected());
    std::vector<FB::variant> world = sensor.ConvertImageToWorldSpace({0, 0, 1000});
    ASSERT_EQ(world.size(), 3u);
    EXPECT_EQ(world[0].convert_cast<double>(), -560.1600341796875);
    std::vector<FB::variant> image = sensor.ConvertWorldToImageSpace({0, 0, 1000, 1});
    ASSERT_EQ(image.size(), 3u);
    EXPECT_EQ(image[0].convert_cast<double>(), 80.0);
}

// The first call creates the sensor and stores it in the holder that loadKinectInstance reads.
// While it stays connected, later calls return the same object.
TEST_F(KinectSensor, SharedSensorIsKeptWhileConnected) {
    boost::shared_ptr<SensorKinectSDK> first = sharedKinectSensor();
    ASSERT_TRUE(first && first->IsConnected());
    EXPECT_EQ(loadKinectInstance(), first);
    standIn->clearCallLog();
    EXPECT_EQ(sharedKinectSensor(), first);
    EXPECT_TRUE(calls().empty()) << "nothing is constructed";
}

// The replacement is fully set up before the holder lets go of the failed sensor, so the old one's
// Shutdown and Release end the log.
TEST_F(KinectSensor, FailedSharedSensorIsReplacedNewFirst) {
    boost::shared_ptr<SensorKinectSDK> first = sharedKinectSensor();
    ASSERT_TRUE(first->IsConnected());
    standIn->failOperation("GetNextSkeletonFrame", kinect::kFailed, 0);
    EXPECT_FALSE(first->ReadFrame(false, false, false));
    ASSERT_FALSE(first->IsConnected());
    // Lifts the scripted failure before the replacement is made.
    standIn->failOperation("GetNextSkeletonFrame", 0, 0);
    // With this copy still held, the old sensor would outlive the replacement and its teardown
    // would be missing from the log.
    first.reset();  // only the holder keeps it now
    standIn->clearCallLog();

    boost::shared_ptr<SensorKinectSDK> second = sharedKinectSensor();
    ASSERT_TRUE(second && second->IsConnected());
    EXPECT_EQ(loadKinectInstance(), second);
    std::vector<std::string> log = calls();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), kTeardown) << "the old sensor goes last";
    // Opening the colour stream is the last step of set-up, so its entry under #2 shows that the
    // second sensor got all the way through.
    EXPECT_TRUE(logged("#2 OpenImageStream(type=1, resolution=2, flags=0, frameLimit=2, event=0)"));
    EXPECT_EQ(standIn->liveSensors(), 1);
}

// Callers get an object and not null when no device is present, so they must check IsConnected
// themselves. The unconnected sensor is stored as well, but it is not reused.
TEST_F(KinectSensor, SharedSensorIsReturnedEvenWhenNotConnected) {
    standIn->setSensorCount(0);
    boost::shared_ptr<SensorKinectSDK> sensor = sharedKinectSensor();
    ASSERT_TRUE(sensor);
    EXPECT_FALSE(sensor->IsConnected());
    EXPECT_EQ(loadKinectInstance(), sensor);
    // Not connected: the next call makes another one.
    boost::shared_ptr<SensorKinectSDK> again = sharedKinectSensor();
    // The first sensor is still held here, so the new one can't have been given the same address
    // and the comparison is meaningful.
    EXPECT_NE(again, sensor);
}

// Writes a fresh tree of a skeleton frame, for comparison with the text that
// ReadFrame wrote from the tree it keeps between frames.
struct FrameTreeCheck {
    static std::string freshText(const SensorKinectSDK& sensor, const kinect::SkeletonFrame& frame) {
        Json::Value fresh;
        sensor.frameToJson(fresh, frame);
        return FrameJsonWriter().write(fresh);
    }
};

// ReadFrame reuses one JSON tree, so a user, joint or number from an earlier frame could linger in
// it. Each frame is therefore also written from an empty tree and the two texts must be equal.
TEST_F(KinectSensor, AKeptTreeWritesWhatAFreshTreeWritesAsSkeletonsAndJointsComeAndGo) {
    auto sensor = scriptedSensor();
    // A slot in a state, its joints tracked except those listed as inferred
    // (1) or lost (0).
    auto slot = [](kinect::SkeletonFrame& frame, int index, int32_t state, std::map<int, int32_t> joints = {}) {
        kinect::SkeletonRecord& skeleton = frame.skeletons[index];
        skeleton.trackingState = state;
        skeleton.trackingId = 100 + index;
        skeleton.position = {0.1f * index, 0.2f, 2.0f, 1.0f};
        for (int j = 0; j < kinect::kJointCount; ++j) {
            // Each joint gets its own position, so neighbouring joints never coincide and bones
            // have a length.
            skeleton.jointPositions[j] = {0.05f * j - 0.5f, 0.03f * j + index, 2.0f + 0.01f * j, 1.0f};
            // The map is passed by value, so the lookup with [] works on the lambda's own copy.
            skeleton.jointStates[j] = joints.count(j) ? joints[j] : kinect::kJointTracked;
        }
    };
    // Frames 0 and 5 have no users. Between them slot 0 goes from position only to tracked, loses
    // joints and returns to position only; slot 3 appears in one frame only; slot 5 goes from
    // position only to tracked.
    std::vector<kinect::SkeletonFrame> frames(6);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = emptySkeletonFrame(static_cast<uint32_t>(i + 1), 1000 + 33 * i);
    slot(frames[1], 0, kinect::kSkeletonPositionOnly);
    slot(frames[2], 0, kinect::kSkeletonTracked);
    slot(frames[2], 3, kinect::kSkeletonTracked, {{4, kinect::kJointInferred}, {11, kinect::kJointInferred}});
    slot(frames[3], 0, kinect::kSkeletonTracked, {{5, 0}, {6, 0}, {7, 0}, {18, 0}, {19, 0}});
    slot(frames[3], 5, kinect::kSkeletonPositionOnly);
    // A coordinate that is not a number has no JSON form and is written as null. Comparing texts
    // also avoids comparing NaN with itself, which is never equal.
    frames[3].skeletons[0].jointPositions[2].x = std::numeric_limits<float>::quiet_NaN();
    slot(frames[4], 0, kinect::kSkeletonPositionOnly);
    slot(frames[4], 5, kinect::kSkeletonTracked);

    std::vector<std::string> texts;
    for (size_t i = 0; i < frames.size(); ++i) {
        standIn->pushSkeletonFrame(&frames[i]);
        ASSERT_TRUE(sensor->ReadFrame(false, false, false)) << "frame " << i;
        EXPECT_EQ(sensor->GetFrameJson(), FrameTreeCheck::freshText(*sensor, frames[i])) << "frame " << i;
        texts.push_back(sensor->GetFrameJson());
    }
    // The frames did change the text: users, joint counts, confidences, null.
    auto has = [](const std::string& text, const char* part) { return text.find(part) != std::string::npos; };
    // Guards against a comparison that passes because nothing varied. Ids are 100 plus the slot,
    // so 103 is there in frame 2 and gone in frame 3, where 105 takes its place.
    EXPECT_TRUE(has(texts[1], "\"joints\":[],\"tracked\":0"));
    EXPECT_TRUE(has(texts[2], "\"id\":103,") && has(texts[2], "0.5"));
    EXPECT_TRUE(has(texts[3], "null") && !has(texts[3], "\"id\":103,") && has(texts[3], "\"id\":105,"));
    EXPECT_LT(texts[3].size(), texts[2].size());
    EXPECT_TRUE(has(texts[5], "\"users\":[]"));
}
