// One frame tick with 8 script objects, each with an "onNewFrame" listener,
// on the Kinect stand-in's synthetic scene of two tracked skeletons: with all
// three maps requested against none, measured in the same run.
#include <benchmark/benchmark.h>

#include <vector>

#include <boost/make_shared.hpp>

#include "AllocationCount.h"
#include "BrowserHost.h"
#include "FramePump.h"
#include "GoalTable.h"
#include "JSObject.h"
#include "SensorChoice.h"
#include "SensorKinectSDK.h"
#include "StandInControls.h"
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

void ticks(benchmark::State& state, bool maps) {
    const StandIn* standIn = StandIn::get();
    if (!standIn) {
        state.SkipWithError("the Kinect stand-in runtime was not found");
        return;
    }
    standIn->reset();
    standIn->setCallLogging(0);
    standIn->setFrameInterval(0);
    standIn->setSyntheticPeople(2);
    standIn->freezeScene();
    activeSensor = boost::make_shared<SensorKinectSDK>();
    if (!activeSensor->IsConnected()) {
        state.SkipWithError("the sensor did not connect");
        return;
    }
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

void TickAllMaps(benchmark::State& state) { ticks(state, true); }
void TickNoMaps(benchmark::State& state) { ticks(state, false); }

}  // namespace

BENCHMARK(TickAllMaps)->Unit(benchmark::kMicrosecond);
BENCHMARK(TickNoMaps)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return bench::runWithGoals(argc, argv,
                               {
                                   {"one tick, 8 script objects, all maps ÷ the same tick with no map",
                                    [](const bench::Medians& m) { return m.ratio("TickAllMaps", "TickNoMaps"); },
                                    bench::Goal::AtMost, 1.5, "x"},
                               });
}
