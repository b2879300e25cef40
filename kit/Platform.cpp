/*
 * Keeps one process-wide pair of strings behind a mutex; setPlatform replaces both under one lock,
 * and the readers return copies made while holding it.
 */
#include "Platform.h"

#include <mutex>

#include "logging.h"

namespace FB {

namespace {
std::mutex platformMutex;
std::string os, browser;
}  // namespace

void setPlatform(const std::string& newOs, const std::string& newBrowser) {
    {
        // The inner scope frees the mutex before logging, which needs just the arguments.
        std::lock_guard<std::mutex> lock(platformMutex);
        os = newOs;
        browser = newBrowser;
    }
    FBLOG_INFO("FB::setPlatform", "platform " << newOs << " / " << newBrowser);
}

std::string platformOS() {
    std::lock_guard<std::mutex> lock(platformMutex);
    return os;
}

std::string platformBrowser() {
    std::lock_guard<std::mutex> lock(platformMutex);
    return browser;
}

}  // namespace FB
