#pragma once
// Test controls of the Kinect stand-in runtime: exported C functions that
// only tests and benchmarks call (found by name, like any export). Without
// them the stand-in plays its synthetic scene: one sensor, one person about
// 2 m away waving, new frames about 30 times a second.
//
// Operation names, as used by kinect10_failOperation and in the call log:
// SensorCount, CreateSensorByIndex, CreateSensorByName, SetStatusCallback,
// and on a sensor Initialize, EnableSkeletonTracking, OpenImageStream,
// GetNextSkeletonFrame, SmoothSkeletonFrame, GetNextStreamFrame,
// ReleaseStreamFrame, LockRect, UnlockRect, Shutdown, Release.
//
// Call log: one line a call, the operation and its arguments; calls on a
// sensor object start with "#n " (n counts the sensors created since reset,
// from 1). Example: "#1 OpenImageStream(type=0, resolution=1, flags=0,
// frameLimit=2, event=0)".

#include <cstdint>

#include "KinectRuntime.h"

#if defined(_WIN32)
#define KINECT10_CONTROL extern "C" __declspec(dllexport)
#else
#define KINECT10_CONTROL extern "C" __attribute__((visibility("default")))
#endif

// Back to the defaults: one sensor, synthetic scene with one person, frames
// paced at 30 a second, no failures, smoothing that changes nothing, an empty
// call log that records, no status callback. Waits for pending status events.
KINECT10_CONTROL void kinect10_reset();

// The answer of the sensor count.
KINECT10_CONTROL void kinect10_setSensorCount(int32_t count);

// From now on the operation skips `skip` calls, then fails every later call
// with `code`. Code 0 removes the failure. A positive code is a success
// status that writes no output (no sensor object, frame or locked pixels).
KINECT10_CONTROL void kinect10_failOperation(const char* operation, int32_t code, int32_t skip);

// Skeleton frames given by the test, answered in order by
// GetNextSkeletonFrame; once the queue is empty it answers "no frame yet".
KINECT10_CONTROL void kinect10_pushSkeletonFrame(const kinect::SkeletonFrame* frame);

// Depth pixels (320x240, 16 bits) or colour pixels (640x480, 4 bytes:
// blue, green, red, unused) given by the test, answered by every later frame
// of that stream; null makes the stream answer "no frame yet".
KINECT10_CONTROL void kinect10_setDepthPixels(const uint16_t* pixels);
KINECT10_CONTROL void kinect10_setColourPixels(const uint8_t* pixels);

// From now on LockRect of a stream ("depth" or "colour") hands out the first
// `size` bytes of the frame's pixels in a block of exactly that size, with
// this pitch (bytes a row). A negative size hands out no pixels (a null
// pointer) with success; a negative pitch goes back to the stream's own
// layout (320x240 by 2 bytes, 640x480 by 4 bytes).
KINECT10_CONTROL void kinect10_setLockedRect(const char* stream, int32_t pitch, int32_t size);

// The depth and colour pixels of the synthetic scene's first frame, with
// the people set now, answered from now on like pixels set by the test
// (handed out in place, nothing drawn per frame). For benchmarks.
KINECT10_CONTROL void kinect10_freezeScene();

// People in the synthetic scene, 0 to 6 (each tracked, in its own slot).
KINECT10_CONTROL void kinect10_setSyntheticPeople(int32_t people);

// Time between synthetic frames; 0 gives a new frame on every request.
KINECT10_CONTROL void kinect10_setFrameInterval(int32_t microseconds);

// Added to every x coordinate of tracked slots by SmoothSkeletonFrame.
KINECT10_CONTROL void kinect10_setSmoothingShift(float metres);

// Call log: recording on or off, copy (lines ending in "\n", NUL
// terminated, truncated to capacity; returns the full length), clear.
KINECT10_CONTROL void kinect10_setCallLogging(int32_t enabled);
KINECT10_CONTROL int32_t kinect10_copyCallLog(char* out, int32_t capacity);
KINECT10_CONTROL void kinect10_clearCallLog();

// Sensor objects created and not yet released.
KINECT10_CONTROL int32_t kinect10_liveSensors();

// Delivers a device-status event to the registered callback on a thread of
// the stand-in's own; returns at once. Wait joins every event thread.
KINECT10_CONTROL void kinect10_raiseStatus(int32_t status, const wchar_t* instanceName);
KINECT10_CONTROL void kinect10_waitForStatusEvents();
