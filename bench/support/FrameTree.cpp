/*
 * Rebuilds a jsoncpp tree from a frame text once and then times repeated writes of that tree. A
 * text that fails to parse or to round-trip skips the benchmark before the loop.
 */
#include "FrameTree.h"

#include <memory>

#include "AllocationCount.h"
#include "FrameJson.h"

namespace bench {

void measureWriteAlone(benchmark::State& state, const std::string& frameText) {
    Json::Value tree;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    // Reals are written with 17 significant digits, so they read back exactly.
    if (!reader->parse(frameText.data(), frameText.data() + frameText.size(), &tree, &errors)) {
        state.SkipWithError(("the frame text does not parse: " + errors).c_str());
        return;
    }
    FrameJsonWriter writer;
    if (writer.write(tree) != frameText) {
        state.SkipWithError("the parsed tree does not write the frame text again");
        return;
    }
    // Parsing and the checking write are done by now, so only the loop's allocations count,
    // including those of each iteration's new string.
    const uint64_t before = allocationCount();
    for (auto _ : state) {
        std::string text = writer.write(tree);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["allocs"] = static_cast<double>(allocationCount() - before) / state.iterations();
}

}  // namespace bench
