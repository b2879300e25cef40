// Debian's OpenNI runtime on a machine without a sensor: no middleware and no
// device, so set-up stops at the first node the runtime cannot create.
#include <gtest/gtest.h>

#include <log4cplus/loglevel.h>

#include <memory>
#include <set>

#include "Library.h"
#include "LogCapture.h"
#include "SensorOpenNI.h"


TEST(OpenNIRealRuntime, EveryImportedFunctionExists) {
    ASSERT_NE(platform::probeLibrary(L"OpenNI.dll"), nullptr) << "libOpenNI.so.0 is not installed";
#define EXISTS(name, signature, missing) EXPECT_NE(openni::name.pointer(), nullptr) << #name;
    TOV_OPENNI_FUNCTIONS(EXISTS)
#undef EXISTS
}

TEST(OpenNIRealRuntime, SetUpStopsAtTheMissingNodeAndTearsDownCleanly) {
    LogCapture log;
    auto sensor = std::make_unique<SensorOpenNI>();
    EXPECT_FALSE(sensor->IsConnected());
    const std::vector<std::string> messages = log.messages();
    const std::vector<CapturedRecord> records = log.records();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[0], "ok context init");
    EXPECT_EQ(messages[1], "ok register for error callback");
    EXPECT_EQ(records[0].level, log4cplus::INFO_LOG_LEVEL);
    EXPECT_EQ(records[1].level, log4cplus::INFO_LOG_LEVEL);
    // Without a device that is the device node; a machine with more modules
    // gets further, but never past the middleware's nodes.
    const std::set<std::string> nodeFailures = {"fail get device", "fail get depth", "fail get gesture",
                                                "fail get hands", "fail create production tree"};
    EXPECT_EQ(nodeFailures.count(messages.back()), 1u) << messages.back();
    EXPECT_EQ(records.back().level, log4cplus::DEBUG_LOG_LEVEL);
    EXPECT_FALSE(sensor->ReadFrame(true, true, true));
    EXPECT_TRUE(sensor->ConvertImageToWorldSpace({80, 60, 2000}).empty());
    sensor.reset();

    // A second sensor in the same process sets up the same way.
    log.clear();
    sensor = std::make_unique<SensorOpenNI>();
    EXPECT_EQ(log.messages(), messages);
}
