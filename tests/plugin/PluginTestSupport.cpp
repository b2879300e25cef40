/*
 * Implements the scripted sensor, the sensor factory that hands out queued sensors, and the reset
 * of the frame pump's globals. A test queues sensors in fakechoice, a frame tick takes the front
 * one through createSensor, and ReadFrame then numbers its texts by frame. The pump and the queue
 * have separate resets.
 */
#include "PluginTestSupport.h"

#include <boost/thread/lock_guard.hpp>

#include "FramePump.h"
#include "SensorChoice.h"
#include "Timer.h"

bool FakeSensor::ReadFrame(bool depth, bool image, bool labelMap) {
    // Recorded before the early return, so reads also counts calls that give no frame.
    reads.push_back({depth, image, labelMap});
    if (!connected || !newFrames) return false;
    ++frames;
    std::string n = std::to_string(frames);
    // A map not requested keeps its older text: reading frame 2 without depth leaves "depth 1".
    if (image) imageMap = "image " + n;
    if (depth) depthMap = "depth " + n;
    // The parameter hides the member, hence this->.
    if (labelMap) this->labelMap = "label " + n;
    json = "{\"frameId\":" + n + "}";
    return true;
}

std::vector<FB::variant> FakeSensor::ConvertWorldToImageSpace(const std::vector<double>& points) {
    converted.push_back(points);
    std::vector<FB::variant> out;
    for (double p : points) out.emplace_back(p / 2);
    return out;
}

std::vector<FB::variant> FakeSensor::ConvertImageToWorldSpace(const std::vector<double>& points) {
    converted.push_back(points);
    std::vector<FB::variant> out;
    for (double p : points) out.emplace_back(p * 2);
    return out;
}

namespace fakechoice {
std::deque<boost::shared_ptr<Sensor>> sensors;
int createCalls = 0;
int releaseCalls = 0;
void reset() {
    sensors.clear();
    createCalls = 0;
    releaseCalls = 0;
}
}  // namespace fakechoice

boost::shared_ptr<Sensor> createSensor() {
    // Counts attempts, including those that find the queue empty.
    ++fakechoice::createCalls;
    if (fakechoice::sensors.empty()) return {};
    boost::shared_ptr<Sensor> next = fakechoice::sensors.front();
    fakechoice::sensors.pop_front();
    return next;
}

void releaseSensorSdks() { ++fakechoice::releaseCalls; }

void resetFramePump() {
    if (frameTimer) frameTimer->stop();
    frameTimer.reset();
    activeSensor.reset();
    scriptObjects.clear();
    {
        boost::lock_guard<boost::mutex> lock(browserHostsMutex);
        browserHosts.clear();
    }
    updateDepth = updateImage = updateLabelMap = false;
    lastConnected = false;
    // Starting at the limit makes the next tick try for a sensor at once.
    sensorRetryCounter = kSensorRetryTicks;
}
