// Without the runtime library on the library path.
#include <gtest/gtest.h>

#include "Library.h"
#include "SensorInstances.h"
#include "SensorKinectSDK.h"

TEST(KinectWithoutRuntime, SensorStaysDisconnectedAndNothingIsLoaded) {
    EXPECT_FALSE(probeKinectRuntime());
    {
        // A sensor made directly, gone before the shared one is requested.
        SensorKinectSDK sensor;
        EXPECT_FALSE(sensor.IsConnected());
        EXPECT_FALSE(sensor.ReadFrame(true, true, true));
        EXPECT_TRUE(sensor.GetFrameJson().empty());
    }
    boost::shared_ptr<SensorKinectSDK> shared = sharedKinectSensor();
    // The shared sensor exists even without a runtime; callers learn of the absence from
    // IsConnected(), not from a null pointer.
    ASSERT_TRUE(shared);
    EXPECT_FALSE(shared->IsConnected());
    EXPECT_EQ(platform::findLoadedLibrary(kinect::kLibraryName), nullptr);
    // Leaves the holder empty.
    storeKinectInstance({});
}
