#pragma once
// The stand-in's test controls as seen from a test or benchmark: found in
// the loaded stand-in by name, the way the sensor finds the runtime's exports.

#include <string>

#include "Kinect10Controls.h"

struct StandIn {
    decltype(&kinect10_reset) reset;
    decltype(&kinect10_setSensorCount) setSensorCount;
    decltype(&kinect10_failOperation) failOperation;
    decltype(&kinect10_pushSkeletonFrame) pushSkeletonFrame;
    decltype(&kinect10_setDepthPixels) setDepthPixels;
    decltype(&kinect10_setColourPixels) setColourPixels;
    decltype(&kinect10_setLockedRect) setLockedRect;
    decltype(&kinect10_freezeScene) freezeScene;
    decltype(&kinect10_setSyntheticPeople) setSyntheticPeople;
    decltype(&kinect10_setFrameInterval) setFrameInterval;
    decltype(&kinect10_setSmoothingShift) setSmoothingShift;
    decltype(&kinect10_setCallLogging) setCallLogging;
    decltype(&kinect10_copyCallLog) copyCallLog;
    decltype(&kinect10_clearCallLog) clearCallLog;
    decltype(&kinect10_liveSensors) liveSensors;
    decltype(&kinect10_raiseStatus) raiseStatus;
    decltype(&kinect10_waitForStatusEvents) waitForStatusEvents;

    // The stand-in, loaded on first use; null when it cannot be loaded or
    // lacks a control.
    static const StandIn* get();

    std::string callLog() const;
};
