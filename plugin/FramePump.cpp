#include "FramePump.h"

#include <stdexcept>
#include <string>

#include <boost/thread/lock_guard.hpp>

#include "BrowserHost.h"
#include "FBExceptions.h"
#include "SensorChoice.h"
#include "Timer.h"
#include "TovJSAPI.h"

bool updateDepth = false;
bool updateImage = false;
bool updateLabelMap = false;
bool lastConnected = false;
int32_t sensorRetryCounter = kSensorRetryTicks;

// Constructed in this order and destroyed in the reverse one; the sensor
// holders (another file) are constructed before and destroyed after these.
std::list<boost::weak_ptr<TovJSAPI>> scriptObjects;
boost::shared_ptr<Sensor> activeSensor;
FB::TimerPtr frameTimer;
boost::mutex browserHostsMutex;
std::list<FB::BrowserHostWeakPtr> browserHosts;

void registerScriptObject(boost::weak_ptr<TovJSAPI> object) { scriptObjects.push_back(object); }

void resetActiveSensor() { activeSensor.reset(); }

void startFramePump() {
    frameTimer = FB::Timer::getTimer(kFrameTimerPeriodMs, true, &scheduleFrameTick);
    frameTimer->start();
}

void stopFramePump() {
    if (frameTimer) {
        frameTimer->stop();
        frameTimer.reset();
    }
    activeSensor.reset();
    releaseSensorSdks();
}

void scheduleFrameTick() {
    FB::BrowserHostPtr chosen;
    {
        boost::lock_guard<boost::mutex> lock(browserHostsMutex);
        // The earliest registered host that still runs carries the tick: the
        // live entry nearest the end that has not shut down. A shut-down host
        // lives on while a script object of its instance is held, and must
        // not stop the other instances' frames; it stays listed until it goes.
        for (auto it = browserHosts.begin(); it != browserHosts.end();) {
            FB::BrowserHostPtr host = it->lock();
            if (!host) {
                it = browserHosts.erase(it);
                continue;
            }
            if (!host->isShutDown()) chosen = host;
            ++it;
        }
    }
    // A refused call is dropped; the next period tries again.
    if (chosen) chosen->ScheduleAsyncCall(&frameTick, nullptr);
}

void frameTick(void*) {
    bool connected = true;
    bool newFrame = false;
    bool haveSensor = true;
    if (!activeSensor) {
        ++sensorRetryCounter;
        connected = false;
        if (sensorRetryCounter <= kSensorRetryTicks) return;
        activeSensor = createSensor();
        sensorRetryCounter = 0;
        haveSensor = static_cast<bool>(activeSensor);
        connected = haveSensor;
    }
    if (haveSensor) {
        if (!activeSensor->IsConnected()) {
            resetActiveSensor();
            connected = false;
        } else {
            newFrame = activeSensor->ReadFrame(updateDepth, updateImage, updateLabelMap);
        }
    }

    // The frame text changes only in ReadFrame, so the objects of one tick
    // share one copy of it; a listener that replaces the sensor makes the
    // later objects read the new sensor's text. The weak pointer keeps the
    // replaced sensor's lifetime as it is; once expired it locks to null, so
    // it never matches a new object.
    FB::variant frameJson;
    boost::weak_ptr<Sensor> frameJsonSensor;
    for (auto it = scriptObjects.begin(); it != scriptObjects.end();) {
        boost::shared_ptr<TovJSAPI> object = it->lock();
        if (!object) {
            it = scriptObjects.erase(it);
            continue;
        }
        try {
            if (connected != lastConnected) object->notifyStatusChange(connected);
            // The flags and the sensor are read afresh for each object: an
            // earlier object's listeners may have changed them.
            if (connected && newFrame && activeSensor) {
                if (updateImage) object->setImageMapAttribute(activeSensor->imageMap);
                if (updateDepth) object->setDepthMapAttribute(activeSensor->depthMap);
                if (updateLabelMap) object->setLabelMapAttribute(activeSensor->labelMap);
                if (frameJsonSensor.lock() != activeSensor) {
                    frameJson = FB::variant(activeSensor->GetFrameJson());
                    frameJsonSensor = activeSensor;
                }
                object->notifyNewFrame(frameJson);
            }
        } catch (const FB::script_error&) {
            it = scriptObjects.erase(it);
            continue;
        } catch (const std::runtime_error&) {
            it = scriptObjects.erase(it);
            continue;
        }
        ++it;
    }
    lastConnected = connected;
}
