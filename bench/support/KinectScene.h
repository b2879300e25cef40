#pragma once
// The Kinect stand-in's synthetic scene, as the benchmarks read it: frozen,
// without a call log, a new frame on every read.

#include <memory>

#include <benchmark/benchmark.h>

#include "SensorKinectSDK.h"
#include "StandInControls.h"

namespace bench {

// A connected sensor on the frozen scene of this many people, or null with
// the benchmark ended.
inline std::unique_ptr<SensorKinectSDK> kinectSensorOnScene(benchmark::State& state, int people) {
    const StandIn* standIn = StandIn::get();
    if (!standIn) {
        state.SkipWithError("the Kinect stand-in runtime was not found");
        return nullptr;
    }
    standIn->reset();
    standIn->setCallLogging(0);
    standIn->setFrameInterval(0);
    standIn->setSyntheticPeople(people);
    standIn->freezeScene();
    auto sensor = std::make_unique<SensorKinectSDK>();
    if (!sensor->IsConnected()) {
        state.SkipWithError("the sensor did not connect");
        return nullptr;
    }
    return sensor;
}

}  // namespace bench
