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
