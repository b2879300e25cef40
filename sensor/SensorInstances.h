#pragma once
// The process-wide holders of each back end's current sensor. Both live in one
// translation unit so that their order of construction (Kinect first) and of
// destruction (OpenNI first) is fixed.

#include <boost/shared_ptr.hpp>

class SensorKinectSDK;
class SensorOpenNI;

// Written on the Kinect runtime's own thread as well as on the plug-in's:
// read, copy, replace and clear it only through the two calls below.
extern boost::shared_ptr<SensorKinectSDK> kinectInstance;
extern boost::shared_ptr<SensorOpenNI> openNIInstance;

// A copy of kinectInstance, taken under its lock.
boost::shared_ptr<SensorKinectSDK> loadKinectInstance();

// Stores sensor (empty to clear) in kinectInstance under its lock; the
// previous sensor is let go after the lock is released, so its teardown never
// runs under the lock.
void storeKinectInstance(boost::shared_ptr<SensorKinectSDK> sensor);
