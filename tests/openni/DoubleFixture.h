#pragma once
// A SensorOpenNI against the OpenNI stand-in: the double found the way the
// sensor finds the runtime, reset before each test, and the log captured.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "OpenNIDouble.h"
#include "SensorOpenNI.h"

class OpenNIDoubleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    openni_double::State& runtime() { return *state; }
    // A sensor set up against the script as it stands; the call log then holds
    // only what comes after the set-up when forgetSetUp is true.
    std::unique_ptr<SensorOpenNI> connectedSensor(bool forgetSetUp = true);
    // Queues an event for the next update call.
    void raise(openni_double::Event event) { state->pendingEvents.push_back(std::move(event)); }
    // A new frame: the frame id moves on and ReadFrame is called.
    bool nextFrame(SensorOpenNI& sensor, bool depth = false, bool image = false, bool labels = false);

    // Messages and levels of the captured records, as "LEVEL message".
    std::vector<std::string> records() const;

    LogCapture log;

private:
    openni_double::State* state = nullptr;
};

// An event of the double, spelled briefly.
openni_double::Event event(openni_double::Event::Kind kind, uint32_t id = 0, openni::Point3D at = {0, 0, 0},
                           std::string name = std::string(), bool success = false);
