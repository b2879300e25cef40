/*
 * Computes a repeatable test scene from a frame number alone. sceneSkeletons poses a copy of the
 * standing figure and places each person in front of the sensor; sceneDepth projects those joints
 * and draws thick limbs over a wall and floor; sceneColour paints a picture from the finished
 * depth pixels. The three therefore run in that order, each on the output of the one before. No
 * state is kept between calls, so the same frame, people and motion give the same pixels.
 */
#include "Scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace standin {

namespace {

const float kPi = 3.14159265f;
// Focal length of the 320x240 depth image, in pixels.
const float kFocal = 285.63f;

struct Point {
    float x, y, z;
};

// Joint positions of a person standing upright at the origin of their own
// feet, arms down, in metres (x right, y up); the right arm is set per frame.
const Point kStanding[kinect::kJointCount] = {
    {0.0f, 0.9f, 0.0f},     {0.0f, 1.0f, 0.0f},    {0.0f, 1.4f, 0.0f},     {0.0f, 1.6f, 0.0f},
    {-0.2f, 1.4f, 0.0f},    {-0.24f, 1.13f, 0.0f}, {-0.26f, 0.88f, 0.0f},  {-0.27f, 0.8f, 0.0f},
    {0.2f, 1.4f, 0.0f},     {0.24f, 1.13f, 0.0f},  {0.26f, 0.88f, 0.0f},   {0.27f, 0.8f, 0.0f},
    {-0.1f, 0.85f, 0.0f},   {-0.1f, 0.45f, 0.0f},  {-0.1f, 0.05f, 0.0f},   {-0.1f, 0.0f, -0.1f},
    {0.1f, 0.85f, 0.0f},    {0.1f, 0.45f, 0.0f},   {0.1f, 0.05f, 0.0f},    {0.1f, 0.0f, -0.1f},
};

// A limb between two joint indices. The radius sets both the width of its silhouette and how far
// its middle bulges towards the sensor.
struct Bone {
    int from, to;
    float radius;  // metres
};

const Bone kBones[] = {
    {3, 3, 0.11f},  {2, 3, 0.05f},   {0, 1, 0.15f},   {1, 2, 0.16f},   {4, 8, 0.07f},   {4, 5, 0.05f},
    {5, 6, 0.045f}, {6, 7, 0.04f},   {8, 9, 0.05f},   {9, 10, 0.045f}, {10, 11, 0.04f}, {12, 16, 0.1f},
    {12, 13, 0.07f}, {13, 14, 0.06f}, {14, 15, 0.045f}, {16, 17, 0.07f}, {17, 18, 0.06f}, {18, 19, 0.045f},
};

// Where each person stands: x offset and distance, metres.
const Point kPlaces[kMaxPeople] = {
    {0.0f, 0.0f, 2.0f}, {0.8f, 0.0f, 2.6f}, {-0.9f, 0.0f, 2.8f},
    {1.4f, 0.0f, 3.1f}, {-1.5f, 0.0f, 3.2f}, {0.4f, 0.0f, 3.3f},
};

// Millimetres. Shifted left by 3 it is 28000, which fits a 16-bit pixel.
const uint16_t kWallDepth = 3500;

// The last row, 239, gives 3500 - 89 * 14 = 2254 mm, so the floor stays behind the first person's
// 2 m.
uint16_t backgroundDepth(int row) {
    // The floor comes closer towards the bottom of the image.
    return row < 150 ? kWallDepth : static_cast<uint16_t>(kWallDepth - (row - 150) * 14);
}

}  // namespace

// Multiplying before dividing keeps the rounding from adding up: frames 1, 2 and 3 give 33, 66 and
// 100 ms.
int64_t sceneTimestamp(int64_t frame) { return frame * 1000 / 30; }

void sceneSkeletons(int64_t frame, int people, kinect::SkeletonFrame& out, Motion motion) {
    // Slots beyond the requested people stay all zero.
    std::memset(&out, 0, sizeof out);
    out.timestamp = sceneTimestamp(frame);
    out.frameNumber = static_cast<uint32_t>(frame);
    // The wrap keeps the float small and precise. 3000 frames are 100 whole seconds, and the arms
    // repeat once a second, so the motion passes the wrap without a jump.
    float seconds = static_cast<float>(frame % 3000) / 30.0f;
    people = std::max(0, std::min(people, kMaxPeople));
    for (int i = 0; i < people; ++i) {
        kinect::SkeletonRecord& skeleton = out.skeletons[i];
        skeleton.trackingState = kinect::kSkeletonTracked;
        skeleton.trackingId = static_cast<uint32_t>(i + 1);
        Point joints[kinect::kJointCount];
        std::copy(kStanding, kStanding + kinect::kJointCount, joints);
        const float phase = 2.0f * kPi * seconds + static_cast<float>(i);  // each person a little out of step
        // Motion::Still matches no branch and keeps the lowered arm from kStanding. The other
        // motions replace joints 9 to 11, which the bones link in a chain from joint 8.
        if (motion == Motion::Wave) {
            // Upper arm out to the side, forearm up and swinging once a second.
            float swing = (90.0f + 30.0f * std::sin(phase)) * kPi / 180.0f;
            joints[9] = {0.45f, 1.5f, -0.05f};
            joints[10] = {0.45f + 0.25f * std::cos(swing), 1.5f + 0.25f * std::sin(swing), -0.05f};
            joints[11] = {0.45f + 0.33f * std::cos(swing), 1.5f + 0.33f * std::sin(swing), -0.05f};
        } else if (motion == Motion::Raise) {
            joints[9] = {0.3f, 1.55f, -0.05f};
            joints[10] = {0.32f, 1.72f, -0.05f};
            joints[11] = {0.32f, 1.8f, -0.05f};
        } else if (motion == Motion::Push) {
            // 0 with the hand back, 1 at the front.
            const float push = 0.5f - 0.5f * std::cos(phase);
            joints[9] = {0.25f, 1.3f, -0.2f - 0.1f * push};
            joints[10] = {0.25f, 1.32f, -0.35f - 0.2f * push};
            joints[11] = {0.25f, 1.32f, -0.43f - 0.2f * push};
        }
        const Point& place = kPlaces[i];
        for (int j = 0; j < kinect::kJointCount; ++j) {
            // The sensor is 0.8 m above the floor.
            skeleton.jointPositions[j] = {joints[j].x + place.x, joints[j].y - 0.8f, joints[j].z + place.z, 1.0f};
            skeleton.jointStates[j] = kinect::kJointTracked;
        }
        // The person's overall position is joint 1, already moved into sensor space: (0, 0.2, 2.0)
        // for the first person.
        skeleton.position = skeleton.jointPositions[1];
    }
}

void sceneDepth(const kinect::SkeletonFrame& skeletons, uint16_t* pixels) {
    for (int row = 0; row < kinect::kDepthHeight; ++row) {
        // The shift leaves the low three bits zero, which marks the pixel as belonging to no
        // player.
        uint16_t value = static_cast<uint16_t>(backgroundDepth(row) << 3);
        std::fill(pixels + row * kinect::kDepthWidth, pixels + (row + 1) * kinect::kDepthWidth, value);
    }
    for (int slot = 0; slot < kinect::kSkeletonSlots; ++slot) {
        const kinect::SkeletonRecord& skeleton = skeletons.skeletons[slot];
        if (skeleton.trackingState != kinect::kSkeletonTracked) continue;
        for (const Bone& bone : kBones) {
            const kinect::Vector4& a = skeleton.jointPositions[bone.from];
            const kinect::Vector4& b = skeleton.jointPositions[bone.to];
            // Projection divides by z, so a limb with an end at or behind the sensor, or within 10
            // cm of it, is left out.
            if (a.z <= 0.1f || b.z <= 0.1f) continue;
            // Pinhole projection around the image centre, with y turned to point down. The first
            // person's head at (0, 0.8, 2.0) lands at column 160, row 120 - 0.4 * 285.63, about
            // 5.7.
            float ax = 160.0f + a.x / a.z * kFocal, ay = 120.0f - a.y / a.z * kFocal;
            float bx = 160.0f + b.x / b.z * kFocal, by = 120.0f - b.y / b.z * kFocal;
            float radius = bone.radius / a.z * kFocal;
            // The box around the limb is cut to the image, so the pixel loop cannot write outside
            // the buffer. The head reaches about 10 rows above the image and starts at row 0.
            int left = std::max(0, static_cast<int>(std::min(ax, bx) - radius));
            int right = std::min(kinect::kDepthWidth - 1, static_cast<int>(std::max(ax, bx) + radius) + 1);
            int top = std::max(0, static_cast<int>(std::min(ay, by) - radius));
            int bottom = std::min(kinect::kDepthHeight - 1, static_cast<int>(std::max(ay, by) + radius) + 1);
            float dx = bx - ax, dy = by - ay;
            float length2 = dx * dx + dy * dy;
            for (int y = top; y <= bottom; ++y) {
                for (int x = left; x <= right; ++x) {
                    // t is the nearest point along the limb, 0 at one end and 1 at the other;
                    // clamping rounds off the ends. The head runs from joint 3 to itself, so its
                    // length is 0 and it becomes a disc.
                    float t = length2 > 0.0f ? ((x - ax) * dx + (y - ay) * dy) / length2 : 0.0f;
                    t = std::max(0.0f, std::min(1.0f, t));
                    float ex = x - (ax + t * dx), ey = y - (ay + t * dy);
                    float distance2 = ex * ex + ey * ey;
                    // This also keeps the square root below from getting a negative argument.
                    if (distance2 > radius * radius) continue;
                    // Rounded towards the sensor at the middle of the limb.
                    float z = a.z + t * (b.z - a.z) - bone.radius * std::sqrt(1.0f - distance2 / (radius * radius));
                    // 8191 is the largest depth that fits in the 13 bits above the player index.
                    uint16_t depth = static_cast<uint16_t>(std::min(8191.0f, z * 1000.0f));
                    uint16_t& pixel = pixels[y * kinect::kDepthWidth + x];
                    // The nearest surface wins, whatever the drawing order; at equal depth the
                    // pixel drawn first stays.
                    if (depth < (pixel >> 3)) pixel = static_cast<uint16_t>((depth << 3) | (slot + 1));
                }
            }
        }
    }
}

void sceneColour(const uint16_t* depth, uint8_t* pixels) {
    // Shirt colours of the players, blue, green, red.
    static const uint8_t shirts[8][3] = {{0, 0, 0},     {200, 90, 40},  {40, 160, 220}, {60, 200, 80},
                                         {180, 60, 180}, {40, 60, 200},  {200, 200, 60}, {0, 0, 0}};
    for (int y = 0; y < kinect::kColourHeight; ++y) {
        for (int x = 0; x < kinect::kColourWidth; ++x) {
            // The depth image has half the width and height, so each of its pixels colours a block
            // of 2 by 2.
            uint16_t pixel = depth[(y / 2) * kinect::kDepthWidth + x / 2];
            int player = pixel & 7;
            uint8_t* out = pixels + (y * kinect::kColourWidth + x) * 4;
            if (player) {
                // Nearer is brighter.
                int shade = 255 - std::min(255, ((pixel >> 3) - 1500) / 8);
                for (int channel = 0; channel < 3; ++channel)
                    out[channel] = static_cast<uint8_t>(shirts[player][channel] * shade / 255);
            } else if (y < 300) {  // wall
                // Colour row 300 is depth row 150, where backgroundDepth starts the floor, so the
                // painted edge and the measured edge agree.
                out[0] = static_cast<uint8_t>(150 + y / 6);
                out[1] = static_cast<uint8_t>(170 + y / 8);
                out[2] = 190;
            } else {  // floor boards
                // Boards alternate in blocks 40 pixels wide and 12 high.
                uint8_t grain = static_cast<uint8_t>((x / 40 + y / 12) % 2 ? 20 : 0);
                out[0] = static_cast<uint8_t>(40 + grain);
                out[1] = static_cast<uint8_t>(80 + grain);
                out[2] = static_cast<uint8_t>(120 + grain);
            }
            out[3] = 0;
        }
    }
}

}  // namespace standin
