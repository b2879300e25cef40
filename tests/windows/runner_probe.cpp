// Stands in for a test program in the checks of the Wine test runner: prints
// what a GoogleTest program would in the given outcome, or nothing.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const char* outcome = argc > 1 ? argv[1] : "";
    if (std::strcmp(outcome, "passed") == 0) {
        std::puts("[==========] 2 tests from 1 test suite ran. (0 ms total)\n[  PASSED  ] 2 tests.");
    } else if (std::strcmp(outcome, "failed") == 0) {
        std::puts("[==========] 2 tests from 1 test suite ran. (0 ms total)\n[  PASSED  ] 1 test.\n"
                  "[  FAILED  ] 1 test, listed below:\n[  FAILED  ] Suite.Case");
        return 1;
    } else if (std::strcmp(outcome, "none") == 0) {
        std::puts("[==========] 0 tests from 0 test suites ran. (0 ms total)\n[  PASSED  ] 0 tests.");
    } else if (std::strcmp(outcome, "failed-exit") == 0) {
        std::puts("[==========] 1 test from 1 test suite ran. (0 ms total)\n[  PASSED  ] 1 test.");
        return 3;
    }
    // "silent": exits 0 having run nothing, as Wine does when it cannot start
    // a program.
    return 0;
}
