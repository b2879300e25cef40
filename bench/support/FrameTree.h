#pragma once
// The reference side of a ReadFrame benchmark: jsoncpp's write alone, of a
// tree that writes the very text the sensor wrote.

#include <string>

#include <benchmark/benchmark.h>

namespace bench {

// Parses frameText back into a tree, checks that the tree writes frameText
// again (else the benchmark ends with an error), then times the write, with
// its heap allocations per call as the counter "allocs".
void measureWriteAlone(benchmark::State& state, const std::string& frameText);

}  // namespace bench
