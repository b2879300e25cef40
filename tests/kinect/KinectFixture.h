#pragma once
// Shared pieces of the Kinect back-end tests: a fixture that puts the stand-in
// back to its defaults around each test, and scripted skeleton frames.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SensorInstances.h"
#include "SensorKinectSDK.h"
#include "StandInControls.h"

class KinectTest : public ::testing::Test {
protected:
    void SetUp() override {
        standIn = StandIn::get();
        ASSERT_NE(standIn, nullptr) << "the Kinect stand-in is not on the library path";
        standIn->reset();
    }

    void TearDown() override {
        if (!standIn) return;
        standIn->waitForStatusEvents();
        storeKinectInstance({});
    }

    // The call log as lines.
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::string log = standIn->callLog();
        for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(log.substr(start, end - start));
        return lines;
    }

    bool logged(const std::string& line) const {
        for (const std::string& call : calls())
            if (call == line) return true;
        return false;
    }

    const StandIn* standIn = nullptr;
};

inline kinect::SkeletonFrame emptySkeletonFrame(uint32_t frameNumber = 1, int64_t timestamp = 1000) {
    kinect::SkeletonFrame frame;
    std::memset(&frame, 0, sizeof frame);
    frame.frameNumber = frameNumber;
    frame.timestamp = timestamp;
    return frame;
}
