/*
 * Tries the Kinect runtime first and OpenNI second, probing for each library before asking for its
 * shared sensor.
 */
#include "SensorChoice.h"

#include "Library.h"
#include "SensorInstances.h"
#include "SensorKinectSDK.h"
#include "SensorOpenNI.h"

boost::shared_ptr<Sensor> createSensor() {
    boost::shared_ptr<Sensor> candidate;
    if (probeKinectRuntime()) {
        candidate = sharedKinectSensor();
        if (candidate && candidate->IsConnected()) return candidate;
    }
    if (platform::probeLibrary(L"OpenNI.dll")) {
        // The unconnected Kinect candidate stays in its holder.
        candidate = sharedOpenNISensor();
    }
    // Without OpenNI this is the unconnected Kinect sensor, or empty when neither library was
    // found.
    return candidate;
}

void releaseSensorSdks() {
    if (probeKinectRuntime()) storeKinectInstance(boost::shared_ptr<SensorKinectSDK>());
}
