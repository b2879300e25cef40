// The sensor layer inside a library that the test loads and unloads, as a
// browser does with the plug-in.
#include "SensorChoice.h"

#ifdef _WIN32
#define PROBE_EXPORT extern "C" __declspec(dllexport)
#else
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

PROBE_EXPORT int probeCreateSensor() {
    boost::shared_ptr<Sensor> sensor = createSensor();
    return sensor && sensor->IsConnected() ? 1 : 0;
}

PROBE_EXPORT void probeRelease() { releaseSensorSdks(); }
