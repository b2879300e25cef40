#include "DoubleFixture.h"

#include <log4cplus/loglevel.h>

#include "Library.h"

void OpenNIDoubleTest::SetUp() {
    platform::LibraryHandle library = platform::probeLibrary(L"OpenNI.dll");
    ASSERT_NE(library, nullptr) << "the OpenNI stand-in is not on the library path";
    auto accessor = reinterpret_cast<OpenNIDoubleStateAccessor>(platform::resolveExport(library, kStateAccessorName));
    auto reset = reinterpret_cast<OpenNIDoubleReset>(platform::resolveExport(library, kResetName));
    ASSERT_TRUE(accessor && reset) << "the library found is not the OpenNI stand-in";
    // The reset comes before the test gets hold of the state, so nothing scripted or recorded by
    // an earlier test is left in it.
    reset();
    state = accessor();
}

void OpenNIDoubleTest::TearDown() {
    // TearDown also runs after SetUp has stopped at a failed assertion, and the pointer is then
    // still null.
    if (state) {
        EXPECT_EQ(state->misuse, std::vector<std::string>());
    }
}

std::unique_ptr<SensorOpenNI> OpenNIDoubleTest::connectedSensor(bool forgetSetUp) {
    auto sensor = std::make_unique<SensorOpenNI>();
    EXPECT_TRUE(sensor->IsConnected());
    if (forgetSetUp) {
        state->calls.clear();
        log.clear();
    }
    return sensor;
}

bool OpenNIDoubleTest::nextFrame(SensorOpenNI& sensor, bool depth, bool image, bool labels) {
    // The id has to move on before ReadFrame, so that the sensor meets a new frame in this call.
    ++state->frameId;
    return sensor.ReadFrame(depth, image, labels);
}

std::vector<std::string> OpenNIDoubleTest::records() const {
    std::vector<std::string> out;
    std::vector<CapturedRecord> captured = log.records();
    std::vector<std::string> messages = log.messages();
    // Entry i of both lists belongs to the same record, so nothing may be logged between fetching
    // the two.
    for (size_t i = 0; i < captured.size(); ++i) {
        const char* level = captured[i].level == log4cplus::INFO_LOG_LEVEL    ? "INFO "
                            : captured[i].level == log4cplus::DEBUG_LOG_LEVEL ? "DEBUG "
                                                                              : "OTHER ";
        out.push_back(level + messages[i]);
    }
    return out;
}

openni_double::Event event(openni_double::Event::Kind kind, uint32_t id, openni::Point3D at, std::string name,
                           bool success) {
    openni_double::Event made;
    made.kind = kind;
    made.id = id;
    made.position = at;
    made.name = std::move(name);
    made.success = success;
    return made;
}
