#include "SensorInstances.h"

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

// The holders (and their mutex) come before every other static object of the
// library and go after them: the plug-in's frame pump, in another translation
// unit, holds the same sensors and must be torn down while the holders still
// stand. GCC orders prioritised objects (lower numbers first) ahead of the
// default ones across translation units; within this file they keep the order
// written here.
#define TOV_HOLDER_PRIORITY(n) __attribute__((init_priority(n)))

namespace {
// Constructed before kinectInstance and destroyed after it.
boost::mutex kinectInstanceMutex TOV_HOLDER_PRIORITY(1000);
}  // namespace

boost::shared_ptr<SensorKinectSDK> kinectInstance TOV_HOLDER_PRIORITY(1001);
boost::shared_ptr<SensorOpenNI> openNIInstance TOV_HOLDER_PRIORITY(1002);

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
