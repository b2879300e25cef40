#pragma once
// The synthetic OpenNI module's test controls as seen from a test: the module
// library opened by its path (the runtime opens the same file from its module
// list, so both share one scene), each control found by name.

#include <string>

#include "OpenNIModuleControls.h"

struct OpenNIModule {
    decltype(&openniModule_reset) reset;
    decltype(&openniModule_setPeople) setPeople;
    decltype(&openniModule_setMotion) setMotion;
    decltype(&openniModule_failCalibrations) failCalibrations;
    decltype(&openniModule_setNeedPose) setNeedPose;
    decltype(&openniModule_setNodeMissing) setNodeMissing;
    decltype(&openniModule_setPlugged) setPlugged;
    decltype(&openniModule_setStalled) setStalled;
    decltype(&openniModule_copyLog) copyLog;
    decltype(&openniModule_clearLog) clearLog;
    decltype(&openniModule_liveNodes) liveNodes;
    decltype(&openniModule_frameThreadRunning) frameThreadRunning;

    // The module at this path, opened on first use; null when it cannot be
    // opened or lacks a control.
    static const OpenNIModule* get(const char* path);

    std::string log() const;
};
