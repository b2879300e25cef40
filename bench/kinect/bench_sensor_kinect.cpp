// ReadFrame on the stand-in's synthetic scene, a new frame on every call,
// against jsoncpp's write alone of the same frame's tree, measured in the
// same run. The scene's pixels are drawn once and handed out in place, so the
// time is the back end's: sampling, encoding, orientations and the frame text.
#include <benchmark/benchmark.h>

#include <memory>

#include "AllocationCount.h"
#include "FrameTree.h"
#include "GoalTable.h"
#include "KinectScene.h"
#include "SensorKinectSDK.h"

namespace {


void readFrames(benchmark::State& state, int people, bool maps) {
    std::unique_ptr<SensorKinectSDK> sensor = bench::kinectSensorOnScene(state, people);
    if (!sensor) return;
    const uint64_t before = bench::allocationCount();
    for (auto _ : state) {
        if (!sensor->ReadFrame(maps, maps, maps)) {
            state.SkipWithError("no frame");
            return;
        }
        benchmark::DoNotOptimize(sensor->GetFrameJson().data());
    }
    state.counters["allocs"] = static_cast<double>(bench::allocationCount() - before) / state.iterations();
}

void ReadFrameAllMaps(benchmark::State& state) { readFrames(state, 1, true); }
void ReadFrameNoMaps(benchmark::State& state) { readFrames(state, 1, false); }
void ReadFrameTwoSkeletons(benchmark::State& state) { readFrames(state, 2, false); }
void ReadFrameTwoSkeletonsAllMaps(benchmark::State& state) { readFrames(state, 2, true); }

// The reference: write alone, of the tree of a frame with two skeletons.
void WriteAloneTwoSkeletons(benchmark::State& state) {
    std::unique_ptr<SensorKinectSDK> sensor = bench::kinectSensorOnScene(state, 2);
    if (!sensor) return;
    if (!sensor->ReadFrame(true, true, true)) {
        state.SkipWithError("no frame");
        return;
    }
    bench::measureWriteAlone(state, sensor->GetFrameJson());
}

}  // namespace

BENCHMARK(ReadFrameAllMaps)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadFrameNoMaps)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadFrameTwoSkeletons)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadFrameTwoSkeletonsAllMaps)->Unit(benchmark::kMicrosecond);
BENCHMARK(WriteAloneTwoSkeletons)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    using bench::Goal;
    return bench::runWithGoals(
        argc, argv,
        {
            {"Kinect ReadFrame, all maps, 2 tracked skeletons ÷ write alone",
             bench::timeRatio("ReadFrameTwoSkeletonsAllMaps", "WriteAloneTwoSkeletons"), Goal::AtMost, 1.5, "x"},
            {"heap allocations per Kinect ReadFrame (all maps) beyond write's",
             bench::counterBeyond("ReadFrameTwoSkeletonsAllMaps", "WriteAloneTwoSkeletons", "allocs"), Goal::AtMost, 10,
             ""},
        });
}
