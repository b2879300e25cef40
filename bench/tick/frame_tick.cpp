// One frame tick with 8 script objects, each with an "onNewFrame" listener,
// with all three maps requested against none, measured in the same run: on
// the Kinect stand-in's synthetic scene of two tracked skeletons, and on a
// sensor that only publishes ready texts, so that the tick's own dispatch is
// what differs.
#include <benchmark/benchmark.h>

#include <vector>

#include <boost/make_shared.hpp>

#include "AllocationCount.h"
#include "BrowserHost.h"
#include "FramePump.h"
#include "GoalTable.h"
#include "JSObject.h"
#include "KinectScene.h"
#include "SensorChoice.h"
#include "SensorKinectSDK.h"
#include "TovJS.h"
#include "TovJSAPI.h"

// The tick's sensor is set by the benchmark: the runtime choice makes none.
boost::shared_ptr<Sensor> createSensor() { return {}; }
void releaseSensorSdks() {}

namespace {

constexpr int kScriptObjects = 8;

// The tick runs on this thread: nothing is posted.
class Host : public FB::BrowserHost {
protected:
    bool postToMainThread(void (*)(void*), void*) const override { return false; }
};

// A page listener that keeps the arguments of its latest call.
class Listener : public FB::JSObject {
public:
    FB::variant InvokeDefault(const FB::VariantList& args) override {
        latest = args;
        return FB::variant();
    }
    void InvokeAsync(const FB::VariantList& args) override { InvokeDefault(args); }
    FB::variant Invoke(const std::string&, const FB::VariantList&) override { return FB::variant(); }
    FB::variant GetProperty(const std::string&) override { return FB::variant(); }
    FB::variant GetProperty(int) override { return FB::variant(); }
    std::vector<std::string> getMemberNames() override { return {}; }
    bool isSameObject(const FB::JSObject& other) const override { return &other == this; }

    FB::VariantList latest;
};

// A new frame on every call, with map texts and a frame text of the sizes of
// the real ones made once: the tick's dispatch is all that is timed.
class ReadyTextSensor : public Sensor {
public:
    explicit ReadyTextSensor(std::string frameText) : frameJson(std::move(frameText)) {
        imageMap = std::string(imageBuffer.size(), 'A');
        depthMap = std::string(depthBuffer.size(), 'A');
        labelMap = std::string(labelBuffer.size(), 'A');
    }
    bool ReadFrame(bool, bool, bool) override { return true; }
    bool IsConnected() override { return true; }
    const std::string& GetFrameJson() override { return frameJson; }
    std::vector<FB::variant> ConvertWorldToImageSpace(const std::vector<double>&) override { return {}; }
    std::vector<FB::variant> ConvertImageToWorldSpace(const std::vector<double>&) override { return {}; }

private:
    std::string frameJson;
};

// The Kinect sensor on a frozen scene of two tracked skeletons, or null with
// the benchmark ended.
boost::shared_ptr<SensorKinectSDK> kinectSensor(benchmark::State& state) {
    return boost::shared_ptr<SensorKinectSDK>(bench::kinectSensorOnScene(state, 2));
}

void ticks(benchmark::State& state, const boost::shared_ptr<Sensor>& sensor, bool maps) {
    if (!sensor) return;
    activeSensor = sensor;
    auto host = boost::make_shared<Host>();
    std::vector<boost::shared_ptr<TovJSAPI>> objects;
    for (int i = 0; i < kScriptObjects; ++i) {
        objects.push_back(boost::make_shared<TovJSAPI>(boost::shared_ptr<TovJS>(), host));
        objects.back()->registerEventMethod("onNewFrame", boost::make_shared<Listener>());
        registerScriptObject(objects.back());
    }
    updateDepth = updateImage = updateLabelMap = maps;
    frameTick(nullptr);  // the status change to connected goes before the timing
    const uint64_t before = bench::allocationCount();
    for (auto _ : state) frameTick(nullptr);
    state.counters["allocs"] = static_cast<double>(bench::allocationCount() - before) / state.iterations();

    scriptObjects.clear();
    activeSensor.reset();
    lastConnected = false;
}

// The frame text of the Kinect scene, for the ready-text sensor.
std::string kinectFrameText(benchmark::State& state) {
    boost::shared_ptr<SensorKinectSDK> sensor = kinectSensor(state);
    if (!sensor || !sensor->ReadFrame(false, false, false)) return std::string();
    return sensor->GetFrameJson();
}

void TickAllMaps(benchmark::State& state) { ticks(state, kinectSensor(state), true); }
void TickNoMaps(benchmark::State& state) { ticks(state, kinectSensor(state), false); }
void ReadyTextTickAllMaps(benchmark::State& state) {
    ticks(state, boost::make_shared<ReadyTextSensor>(kinectFrameText(state)), true);
}
void ReadyTextTickNoMaps(benchmark::State& state) {
    ticks(state, boost::make_shared<ReadyTextSensor>(kinectFrameText(state)), false);
}

}  // namespace

BENCHMARK(TickAllMaps)->Unit(benchmark::kMicrosecond);
BENCHMARK(TickNoMaps)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadyTextTickAllMaps)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadyTextTickNoMaps)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return bench::runWithGoals(argc, argv,
                               {
                                   {"one tick, 8 script objects, all maps ÷ the same tick with no map",
                                    bench::timeRatio("TickAllMaps", "TickNoMaps"), bench::Goal::AtMost, 1.5, "x"},
                                   {"the same on a sensor with ready texts: the dispatch alone",
                                    bench::timeRatio("ReadyTextTickAllMaps", "ReadyTextTickNoMaps"),
                                    bench::Goal::AtMost, 1.5, "x"},
                               });
}
