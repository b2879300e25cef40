#pragma once
// Scripted stand-ins for the plug-in's unit tests: a sensor whose answers the
// test sets, the runtime choice (createSensor / releaseSensorSdks) handing out
// queued sensors, a page listener that writes into a shared event log, and a
// reset of the frame pump's process-wide state.

#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "JSObject.h"
#include "Sensor.h"

class FakeSensor : public Sensor {
public:
    bool ReadFrame(bool updateDepth, bool updateImage, bool updateLabelMap) override;
    bool IsConnected() override { return connected; }
    const std::string& GetFrameJson() override { return json; }
    // Each point number doubled (image to world) or halved (world to image).
    std::vector<FB::variant> ConvertWorldToImageSpace(const std::vector<double>& points) override;
    std::vector<FB::variant> ConvertImageToWorldSpace(const std::vector<double>& points) override;
    void StopTrackingPoint(int id) override { stopped.push_back(id); }
    void SetHandRaise(bool enable) override { handRaise.push_back(enable); }

    bool connected = true;
    bool newFrames = true;  // what ReadFrame answers
    int frames = 0;         // new frames read so far
    std::string json;
    // The flags of each ReadFrame: depth, image, label map.
    std::vector<std::array<bool, 3>> reads;
    std::vector<std::vector<double>> converted;
    std::vector<int> stopped;
    std::vector<bool> handRaise;
};

// The scripted runtime choice.
namespace fakechoice {
// Handed out by createSensor in order; an empty queue gives an empty pointer.
extern std::deque<boost::shared_ptr<Sensor>> sensors;
extern int createCalls;
extern int releaseCalls;
void reset();
}  // namespace fakechoice

// A page function: each call appends one line to the log it writes into.
class PageListener : public FB::JSObject {
public:
    typedef std::function<std::string(const FB::VariantList&)> Describe;
    PageListener(std::vector<std::string>& log, Describe describe) : log(log), describe(std::move(describe)) {}
    static boost::shared_ptr<PageListener> make(std::vector<std::string>& log, Describe describe) {
        return boost::make_shared<PageListener>(log, std::move(describe));
    }

    FB::variant InvokeDefault(const FB::VariantList& args) override {
        log.push_back(describe(args));
        return FB::variant();
    }
    void InvokeAsync(const FB::VariantList& args) override { InvokeDefault(args); }
    FB::variant Invoke(const std::string&, const FB::VariantList&) override { return FB::variant(); }
    FB::variant GetProperty(const std::string&) override { return FB::variant(); }
    FB::variant GetProperty(int) override { return FB::variant(); }
    std::vector<std::string> getMemberNames() override { return {}; }
    bool isSameObject(const FB::JSObject& other) const override { return &other == this; }

private:
    std::vector<std::string>& log;
    Describe describe;
};

// The frame pump's state as at library load: no sensor, no objects, no
// hosts, no timer, flags off, the first tick due to make a sensor.
void resetFramePump();
