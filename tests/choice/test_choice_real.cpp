#include <gtest/gtest.h>

#include "Library.h"
#include "SensorChoice.h"
#include "SensorOpenNI.h"

TEST(RealOpenNI, UnconnectedOpenNISensorWithoutADevice) {
    boost::shared_ptr<Sensor> sensor = createSensor();
    ASSERT_TRUE(sensor);
    EXPECT_TRUE(dynamic_cast<SensorOpenNI*>(sensor.get()));
    EXPECT_FALSE(sensor->IsConnected());
    EXPECT_EQ(platform::findLoadedLibrary(L"Kinect10.dll"), nullptr);
    // The library found is Debian's runtime, not the test double.
    EXPECT_EQ(platform::resolveExport(platform::findLoadedLibrary(L"OpenNI.dll"), "openNIDoubleReset"), nullptr);
}

#if defined(TOV_WITH_OPENNI_MODULE)
#include "ModuleControls.h"
#include "SensorInstances.h"
#include "SensorKinectSDK.h"
#include "StandInControls.h"

namespace {

// Both runtimes: the Kinect stand-in, and Debian's OpenNI runtime whose
// module list names our synthetic module.
void resetBoth() {
    const StandIn* kinect = StandIn::get();
    const OpenNIModule* openNI = OpenNIModule::get(TOV_OPENNI_MODULE_FILE);
    ASSERT_TRUE(kinect && openNI) << "a stand-in is missing";
    kinect->reset();
    openNI->reset();
}

}  // namespace

TEST(RealOpenNIModule, ConnectedKinectSensorWinsAndOpenNIIsNotProbed) {
    // The module's controls stay untouched: opening the module would load
    // the OpenNI runtime it links.
    ASSERT_TRUE(StandIn::get());
    StandIn::get()->reset();
    boost::shared_ptr<Sensor> sensor = createSensor();
    ASSERT_TRUE(sensor);
    EXPECT_TRUE(dynamic_cast<SensorKinectSDK*>(sensor.get()));
    EXPECT_TRUE(sensor->IsConnected());
    EXPECT_EQ(platform::findLoadedLibrary(L"OpenNI.dll"), nullptr);
}

TEST(RealOpenNIModule, WithoutAKinectSensorTheRuntimesConnectedSensorIsReturned) {
    resetBoth();
    StandIn::get()->setSensorCount(0);
    boost::shared_ptr<Sensor> sensor = createSensor();
    ASSERT_TRUE(sensor);
    EXPECT_TRUE(dynamic_cast<SensorOpenNI*>(sensor.get()));
    EXPECT_TRUE(sensor->IsConnected());
    EXPECT_EQ(sensor, boost::shared_ptr<Sensor>(openNIInstance));
    EXPECT_EQ(platform::resolveExport(platform::findLoadedLibrary(L"OpenNI.dll"), "openNIDoubleReset"), nullptr);
    EXPECT_EQ(OpenNIModule::get(TOV_OPENNI_MODULE_FILE)->liveNodes(), 6);
    boost::shared_ptr<SensorKinectSDK> kinect = loadKinectInstance();
    ASSERT_TRUE(kinect);
    EXPECT_FALSE(kinect->IsConnected());

    // The next attempt keeps the connected OpenNI sensor.
    EXPECT_EQ(createSensor(), sensor);
}
#endif
