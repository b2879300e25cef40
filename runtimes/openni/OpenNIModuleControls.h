#pragma once
// Test controls of the synthetic OpenNI module: exported C functions that only
// tests and the demo call, found by name in the module library (the runtime
// loads the same library from its module list, so both see one scene).
// Without them the module plays the synthetic scene: a device, one person
// about 2 m away waving the right hand, new frames 30 times a second, a user
// node that needs the "Psi" pose before calibration.
//
// Log: one line a call or event between the runtime and the module, in
// order. Calls the runtime makes: "AddGesture Wave", "RemoveGesture RaiseHand",
// "StartTracking", "StopTracking 1", "SetSkeletonProfile 2", "SetSmoothing 0.5",
// "StartPoseDetection Psi 1", "StopPoseDetection 1", "RequestCalibration 1",
// "StartSkeletonTracking 1", "Create depth", "Destroy depth" (node names:
// device, depth, image, user, gesture, hands). Events the module raises:
// "NewUser 1", "UserExit 2", "UserReEnter 2", "LostUser 2", "PoseDetected Psi 1",
// "CalibrationStart 1", "CalibrationEnd 1 success" (or "failure"),
// "Gesture Wave", "HandCreate 1", "HandDestroy 1".

#include <cstdint>

#define OPENNI_MODULE_CONTROL extern "C" __attribute__((visibility("default")))

// Back to the defaults above, an empty log; nodes that are alive keep their
// own state (users, hands), the scene they read changes at once.
OPENNI_MODULE_CONTROL void openniModule_reset();

// People in the scene, 0 to 3 (more stand behind the wall); user id = place + 1. A person who leaves is
// reported as exited at once and lost 30 frames later; until then the user
// node still lists the id.
OPENNI_MODULE_CONTROL void openniModule_setPeople(int32_t people);

// What the people's right arms do: "wave", "still", "raise" or "push"
// (unknown names are ignored). The gesture node recognises "Wave" from a
// waving hand, "RaiseHand" from a hand held above the head for half a second
// and "Click" from a push towards the sensor and back, over every frame since
// its last update, so a caller that skips frames misses nothing.
OPENNI_MODULE_CONTROL void openniModule_setMotion(const char* motion);

// The next `count` calibrations end in failure.
OPENNI_MODULE_CONTROL void openniModule_failCalibrations(int32_t count);

// Whether the user node asks for the "Psi" pose before calibration.
OPENNI_MODULE_CONTROL void openniModule_setNeedPose(int32_t needed);

// A node type (OpenNI's numbers: 1 device, 2 depth, 3 image, 6 user, 9
// gesture, 11 hands) that the module does not offer while `missing` is set.
OPENNI_MODULE_CONTROL void openniModule_setNodeMissing(int32_t type, int32_t missing);

// Unplugged: no device, depth or image node is offered and no new frame comes;
// nodes that are alive keep their last frame.
OPENNI_MODULE_CONTROL void openniModule_setPlugged(int32_t plugged);

// Stalled: the device stays but sends no new frame (the runtime's update
// calls then wait, and time out after 2 s when they wait for data).
OPENNI_MODULE_CONTROL void openniModule_setStalled(int32_t stalled);

// Copy of the log (lines ending in "\n", NUL terminated, truncated to
// capacity; returns the full length), and clearing it.
OPENNI_MODULE_CONTROL int32_t openniModule_copyLog(char* out, int32_t capacity);
OPENNI_MODULE_CONTROL void openniModule_clearLog();

// Nodes created and not yet destroyed, and whether the frame thread runs (it
// runs while any generator is alive).
OPENNI_MODULE_CONTROL int32_t openniModule_liveNodes();
OPENNI_MODULE_CONTROL int32_t openniModule_frameThreadRunning();
