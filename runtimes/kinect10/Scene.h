#pragma once
// The stand-in's synthetic scene: people standing in front of a wall, the
// first about 2 m away waving with the right hand. Frame n shows the scene at
// n / 30 seconds.

#include <cstdint>

#include "KinectRuntime.h"

namespace standin {

constexpr int kMaxPeople = kinect::kSkeletonSlots;

// What the people's right arms do: wave (forearm up, swinging side to side
// once a second), still (arms down), raise (hand held high above the head) or
// push (the hand pushed 20 cm towards the sensor and back once a second).
enum class Motion { Wave, Still, Raise, Push };

// The skeleton frame of frame n: person i tracked in slot i with tracking
// id i + 1, every joint tracked.
void sceneSkeletons(int64_t frame, int people, kinect::SkeletonFrame& out, Motion motion = Motion::Wave);

// The depth pixels (320x240): depth in mm << 3, the player index (slot + 1)
// in the low 3 bits on each person's silhouette.
void sceneDepth(const kinect::SkeletonFrame& skeletons, uint16_t* pixels);

// The colour pixels (640x480, blue, green, red, 0) matching the depth.
void sceneColour(const uint16_t* depth, uint8_t* pixels);

// The frame's time stamp in milliseconds.
int64_t sceneTimestamp(int64_t frame);

}  // namespace standin
