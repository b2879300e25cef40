/*
 * Runs the registered benchmarks through a reporter that prints as usual and also stores each
 * median in a Medians object. Once the run is over, each goal's function computes its value from
 * those medians and becomes one table row. A lookup that finds nothing throws, and the row then
 * shows the message in place of a value, so one absent benchmark doesn't stop the rest of the
 * table.
 */
#include "GoalTable.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace bench {

namespace {

// The console output as usual, and the median of each benchmark kept.
class KeepingMedians : public benchmark::ConsoleReporter {
public:
    explicit KeepingMedians(Medians& medians) : medians(medians) {}

    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            // Set for any run that ended in an error; it decides the exit code.
            if (run.error_occurred) failed = true;
            // Keyed by the bare function name, without suffixes for repetitions or aggregates, so
            // goals can name a benchmark as it is written in BENCHMARK.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians.runs[run.run_name.function_name] = run;
        }
    }

    bool failed = false;

private:
    Medians& medians;
};

const benchmark::BenchmarkReporter::Run& find(const Medians& medians, const std::string& name) {
    auto found = medians.runs.find(name);
    if (found == medians.runs.end()) throw std::runtime_error("no median of " + name);
    return found->second;
}

}  // namespace

double Medians::time(const std::string& name) const { return find(*this, name).GetAdjustedRealTime(); }

double Medians::counter(const std::string& name, const std::string& counter) const {
    const auto& counters = find(*this, name).counters;
    auto found = counters.find(counter);
    if (found == counters.end()) throw std::runtime_error("no counter " + counter + " of " + name);
    return found->second.value;
}

int runWithGoals(int argc, char** argv, const std::vector<Goal>& goals) {
    // Defaults first: a flag given on the command line comes later and wins.
    std::vector<std::string> defaults = {"--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true",
                                         "--benchmark_report_aggregates_only=true"};
    // These pointers lead into the strings of defaults, which must stay alive and unchanged while
    // the library parses them.
    std::vector<char*> arguments = {argv[0]};
    for (std::string& flag : defaults) arguments.push_back(&flag[0]);
    for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
    int count = static_cast<int>(arguments.size());
    // Added after count is taken, so the list ends in null as argv does without counting it.
    arguments.push_back(nullptr);

    // Initialize removes the flags it knows and lowers count; whatever is left is unknown and ends
    // the program with 1.
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
    Medians medians;
    KeepingMedians reporter(medians);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%s\n| measure | value | goal | met |\n|---|---|---|---|\n", kGoalTableMarker);
    for (const Goal& goal : goals) {
        double value = NAN;
        std::string error;
        try {
            value = goal.value(medians);
        } catch (const std::exception& e) {
            error = e.what();
        }
        // Compares the unrounded value: 1.504 against at most 1.5 prints as 1.50 and still gets
        // NO. A row with an error is never met.
        const bool met = error.empty() && (goal.direction == Goal::AtMost ? value <= goal.limit : value >= goal.limit);
        char valueText[64], limitText[64];
        std::snprintf(valueText, sizeof valueText, "%.2f%s", value, goal.unit.c_str());
        std::snprintf(limitText, sizeof limitText, "%s %.2f%s", goal.direction == Goal::AtMost ? "<=" : ">=",
                      goal.limit, goal.unit.c_str());
        std::printf("| %s | %s | %s | %s |\n", goal.measure.c_str(), error.empty() ? valueText : error.c_str(),
                    limitText, met ? "yes" : "NO");
    }
    std::fflush(stdout);
    // Missed goals and rows with an error leave the exit code at 0.
    return reporter.failed ? 1 : 0;
}

}  // namespace bench
