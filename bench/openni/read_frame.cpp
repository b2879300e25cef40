// ReadFrame of the OpenNI back end on 640x480 maps with two tracked users of
// 24 joints each, with all three maps and with none, against jsoncpp's
// write alone of the same frame's tree, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "AllocationCount.h"
#include "FrameTree.h"
#include "GoalTable.h"
#include "Library.h"
#include "OpenNIDouble.h"
#include "SensorOpenNI.h"

namespace {

openni_double::State& standIn() {
    platform::LibraryHandle library = platform::probeLibrary(L"OpenNI.dll");
    auto accessor = library ? reinterpret_cast<OpenNIDoubleStateAccessor>(
                                  platform::resolveExport(library, kStateAccessorName))
                            : nullptr;
    auto reset = library ? reinterpret_cast<OpenNIDoubleReset>(platform::resolveExport(library, kResetName)) : nullptr;
    if (!accessor || !reset) {
        std::fprintf(stderr, "the OpenNI stand-in was not found\n");
        std::exit(1);
    }
    // sceneOfTwoUsers appends its users, and a benchmark function is entered more than once per
    // run. Without this reset the second entry would measure four users instead of two.
    reset();
    return *accessor();
}

// Fills the runtime's maps and users first and only then constructs the sensor. Expects a state
// that was just reset.
std::unique_ptr<SensorOpenNI> sceneOfTwoUsers(openni_double::State& runtime) {
    runtime.recording = false;
    // Depth runs from 500 in the first corner to 500 + 639 + 479 = 1618 in the last, so
    // neighbouring pixels differ.
    runtime.depth.fill16(640, 480, [](uint32_t column, uint32_t row) { return 500 + column + row; });
    // The left 320 columns carry label 1 and the right 320 label 2, matching the two user ids
    // below.
    runtime.scene.fill16(640, 480, [](uint32_t column, uint32_t) { return column < 320 ? 1 : 2; });
    runtime.image.bytes.resize(640 * 480 * 3);
    // 7 is odd, so the bytes pass through all 256 values before they repeat.
    for (size_t i = 0; i < runtime.image.bytes.size(); ++i) runtime.image.bytes[i] = static_cast<uint8_t>(i * 7);
    for (uint32_t id = 1; id <= 2; ++id) {
        openni_double::UserScript user;
        user.id = id;
        user.centreOfMass = {100.0f * id, 200.0f, 2000.0f};
        user.tracked = true;
        for (int joint = 1; joint <= 24; ++joint) {
            openni::SkeletonJointTransformation& t = user.joints[joint];
            // Varies with joint and user: joint 24 of user 2 sits at (240, 40, 1524).
            t.position.position = {10.0f * joint, 20.0f * id, 1500.0f + joint};
            t.position.fConfidence = 1.0f;
            // Elements 0, 4 and 8 are the diagonal of the 3x3 matrix, so this is the identity
            // rotation.
            for (int i = 0; i < 9; ++i) t.orientation.orientation.elements[i] = i % 4 == 0 ? 1.0f : 0.0f;
            t.orientation.fConfidence = 0.5f;
        }
        runtime.users.push_back(user);
    }
    auto sensor = std::make_unique<SensorOpenNI>();
    if (!sensor->IsConnected()) {
        std::fprintf(stderr, "the sensor did not connect to the stand-in\n");
        std::exit(1);
    }
    return sensor;
}

void readFrame(benchmark::State& bench, bool maps) {
    openni_double::State& runtime = standIn();
    std::unique_ptr<SensorOpenNI> sensor = sceneOfTwoUsers(runtime);
    // Taken after the scene and sensor are built, so their allocations stay out of the count.
    const uint64_t before = bench::allocationCount();
    for (auto _ : bench) {
        // The frame id and the clock move together before each read, so no two iterations present
        // the same frame.
        ++runtime.frameId;
        ++runtime.clock;
        bool fresh = sensor->ReadFrame(maps, maps, maps);
        benchmark::DoNotOptimize(fresh);
    }
    bench.counters["allocs"] = static_cast<double>(bench::allocationCount() - before) / bench.iterations();
    // Size of the last frame's text only, read once after the loop.
    bench.counters["json_bytes"] = static_cast<double>(sensor->GetFrameJson().size());
}

void ReadFrameAllMaps(benchmark::State& bench) { readFrame(bench, true); }
void ReadFrameNoMaps(benchmark::State& bench) { readFrame(bench, false); }

// The reference: write alone, of the tree of the frame that ReadFrame writes.
void WriteAlone(benchmark::State& bench) {
    openni_double::State& runtime = standIn();
    std::unique_ptr<SensorOpenNI> sensor = sceneOfTwoUsers(runtime);
    ++runtime.frameId;
    // All three maps are requested, as in ReadFrameAllMaps, so both sides of the ratio carry map
    // texts.
    sensor->ReadFrame(true, true, true);
    bench::measureWriteAlone(bench, sensor->GetFrameJson());
}

}  // namespace

BENCHMARK(ReadFrameAllMaps)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadFrameNoMaps)->Unit(benchmark::kMicrosecond);
BENCHMARK(WriteAlone)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return bench::runWithGoals(
        argc, argv,
        {
            {"OpenNI ReadFrame, all maps, 2 users of 24 joints ÷ write alone",
             [](const bench::Medians& m) { return m.ratio("ReadFrameAllMaps", "WriteAlone"); }, bench::Goal::AtMost, 1.5,
             "x"},
            {"heap allocations per OpenNI ReadFrame (all maps) beyond write's",
             [](const bench::Medians& m) {
                 // Both counters are already per iteration: 12 for ReadFrame and 4 for the write
                 // would give 8, within the goal of 10.
                 return m.counter("ReadFrameAllMaps", "allocs") - m.counter("WriteAlone", "allocs");
             },
             bench::Goal::AtMost, 10, ""},
        });
}
