#pragma once
// The process-wide holders of each back end's current sensor. Both live in one
// translation unit so that their order of construction (Kinect first) and of
// destruction (OpenNI first) is fixed.

#include <boost/shared_ptr.hpp>

class SensorKinectSDK;
class SensorOpenNI;

extern boost::shared_ptr<SensorKinectSDK> kinectInstance;
extern boost::shared_ptr<SensorOpenNI> openNIInstance;
