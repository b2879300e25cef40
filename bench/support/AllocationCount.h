#pragma once
// Heap allocations of the benchmark program: every global operator new of
// the program is counted (the counting operators replace the standard ones
// in each program linked with this library).

#include <cstdint>

namespace bench {

// Allocations so far, from any thread.
uint64_t allocationCount();

}  // namespace bench
