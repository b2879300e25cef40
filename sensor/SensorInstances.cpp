#include "SensorInstances.h"

boost::shared_ptr<SensorKinectSDK> kinectInstance;
boost::shared_ptr<SensorOpenNI> openNIInstance;
