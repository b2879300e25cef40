#include "SensorInstances.h"

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

namespace {
// Constructed before kinectInstance and destroyed after it.
boost::mutex kinectInstanceMutex;
}  // namespace

boost::shared_ptr<SensorKinectSDK> kinectInstance;
boost::shared_ptr<SensorOpenNI> openNIInstance;

boost::shared_ptr<SensorKinectSDK> loadKinectInstance() {
    boost::lock_guard<boost::mutex> lock(kinectInstanceMutex);
    return kinectInstance;
}

void storeKinectInstance(boost::shared_ptr<SensorKinectSDK> sensor) {
    {
        boost::lock_guard<boost::mutex> lock(kinectInstanceMutex);
        kinectInstance.swap(sensor);
    }
    // sensor now holds the previous object; it is released here.
}
