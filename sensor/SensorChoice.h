#pragma once
// Which back end the plug-in gets: a connected Kinect sensor first, else the
// OpenNI sensor, else whatever is left; and the release of the Kinect side at
// the plug-in's global deinitialisation.

#include <boost/shared_ptr.hpp>

#include "Sensor.h"

// Probes the installed runtime libraries (found among the loaded ones, else
// loaded; never freed) before anything of a runtime is called. Possibly empty,
// possibly not connected.
boost::shared_ptr<Sensor> createSensor();

// Empties the Kinect holder (re-registering the device-status callback first,
// as every probe does); the OpenNI holder keeps its sensor until unload.
void releaseSensorSdks();
