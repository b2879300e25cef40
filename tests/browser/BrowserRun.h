#pragma once
// Runs a page in QtWebKit through driver.py under xvfb-run and returns what
// the driver printed: {"loads": [...], "error": ...}.

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// pluginDir: the folder the browser takes plug-ins from; pages: one page
// (loaded `loads` times) or several, open side by side and loaded once each;
// environment: more VAR='value' words for the browser's process.
inline Json::Value runPages(const std::string& pluginDir, const std::vector<std::string>& pages, int loads,
                            const std::string& environment = "") {
    std::string quoted;
    for (const std::string& page : pages) quoted += " '" + page + "'";
    std::string command = "MOZ_PLUGIN_PATH='" + pluginDir + "' " + environment + " xvfb-run -a " TOV_SYSTEM_PYTHON
                          " '" TOV_DRIVER "'" + quoted + " --loads " + std::to_string(loads) +
                          " --timeout 20 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t read;
        while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
        pclose(pipe);
    }
    Json::Value parsed;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(output);
    if (!Json::parseFromStream(builder, in, &parsed, &errors)) ADD_FAILURE() << "driver output: " << output;
    return parsed;
}

inline Json::Value runPage(const std::string& pluginDir, const std::string& page, int loads,
                           const std::string& environment = "") {
    return runPages(pluginDir, {page}, loads, environment);
}

// One page run shared by every test of a suite: Suite::run() makes it once,
// before the suite's first test.
template <class Suite>
class PageRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pageRun = new Json::Value(Suite::run()); }
    static void TearDownTestSuite() {
        delete pageRun;
        pageRun = nullptr;
    }
    static const Json::Value& load(int index) { return (*pageRun)["loads"][index]; }
    static inline Json::Value* pageRun = nullptr;
};
