#pragma once
// Runs a program's benchmarks and prints its goals as one table: each row a
// measure computed from the medians of benchmarks of the same run (a ratio
// against a reference measured side by side, a throughput, an allocation
// count), its goal, and whether the goal is met.
//
// Unless the command line says otherwise, each benchmark runs 9 times,
// interleaved at random with the others, and only the aggregates are shown,
// so that a shared, noisy machine affects both sides of a ratio alike.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

// The median run of each benchmark, by name.
class Medians {
public:
    // Median real time of a benchmark, in its time unit.
    double time(const std::string& name) const;
    // Median of one of its counters.
    double counter(const std::string& name, const std::string& counter) const;
    // The ratio of two median times (same time unit on both sides).
    double ratio(const std::string& name, const std::string& reference) const {
        return time(name) / time(reference);
    }

    std::map<std::string, benchmark::BenchmarkReporter::Run> runs;
};

struct Goal {
    std::string measure;
    std::function<double(const Medians&)> value;
    enum Direction { AtMost, AtLeast } direction;
    double limit;
    std::string unit;  // printed after the value and the limit ("x", " GB/s")
};

// The goal rows' marker line; bench/run collects the table lines after it.
constexpr const char* kGoalTableMarker = "== goals ==";

// Runs the benchmarks registered in the program and prints the table.
// Returns the program's exit code: 0 when every benchmark ran (a goal that
// is missed is reported, not an error).
int runWithGoals(int argc, char** argv, const std::vector<Goal>& goals);

}  // namespace bench
