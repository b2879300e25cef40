// ReadFrame on the stand-in's synthetic scene, a new frame on every call. The
// scene's pixels are drawn once and handed out in place, so the time is the
// back end's: sampling, encoding, orientations and the frame text.
#include <benchmark/benchmark.h>

#include "SensorKinectSDK.h"
#include "StandInControls.h"

namespace {

void readFrames(benchmark::State& state, int people, bool maps) {
    const StandIn* standIn = StandIn::get();
    if (!standIn) {
        state.SkipWithError("the Kinect stand-in runtime was not found");
        return;
    }
    standIn->reset();
    standIn->setCallLogging(0);
    standIn->setFrameInterval(0);
    standIn->setSyntheticPeople(people);
    standIn->freezeScene();
    SensorKinectSDK sensor;
    if (!sensor.IsConnected()) {
        state.SkipWithError("the sensor did not connect");
        return;
    }
    for (auto _ : state) {
        bool read = sensor.ReadFrame(maps, maps, maps);
        if (!read) {
            state.SkipWithError("no frame");
            break;
        }
        benchmark::DoNotOptimize(sensor.GetFrameJson().data());
    }
}

void ReadFrameAllMaps(benchmark::State& state) { readFrames(state, 1, true); }
void ReadFrameNoMaps(benchmark::State& state) { readFrames(state, 1, false); }
void ReadFrameTwoSkeletons(benchmark::State& state) { readFrames(state, 2, false); }

}  // namespace

BENCHMARK(ReadFrameAllMaps)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadFrameNoMaps)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadFrameTwoSkeletons)->Unit(benchmark::kMicrosecond);
