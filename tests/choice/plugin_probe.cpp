// The sensor layer inside a library that the test loads and unloads, as a
// browser does with the plug-in.
#include "SensorChoice.h"

extern "C" __attribute__((visibility("default"))) int probeCreateSensor() {
    boost::shared_ptr<Sensor> sensor = createSensor();
    return sensor && sensor->IsConnected() ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) void probeRelease() { releaseSensorSdks(); }
