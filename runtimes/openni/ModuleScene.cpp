#include "ModuleScene.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace openni_module {

// The stand-in's joint index for each of ours.
namespace {

// Pairs an OpenNI joint with its index in a record's jointPositions: the left hand, for example,
// is read from index 7.
struct JointSource {
    XnSkeletonJoint id;
    int kinect;
};

const JointSource kJointSources[20] = {
    {XN_SKEL_HEAD, 3},           {XN_SKEL_NECK, 2},          {XN_SKEL_TORSO, 1},
    {XN_SKEL_WAIST, 0},          {XN_SKEL_LEFT_SHOULDER, 4}, {XN_SKEL_LEFT_ELBOW, 5},
    {XN_SKEL_LEFT_WRIST, 6},     {XN_SKEL_LEFT_HAND, 7},     {XN_SKEL_RIGHT_SHOULDER, 8},
    {XN_SKEL_RIGHT_ELBOW, 9},    {XN_SKEL_RIGHT_WRIST, 10},  {XN_SKEL_RIGHT_HAND, 11},
    {XN_SKEL_LEFT_HIP, 12},      {XN_SKEL_LEFT_KNEE, 13},    {XN_SKEL_LEFT_ANKLE, 14},
    {XN_SKEL_LEFT_FOOT, 15},     {XN_SKEL_RIGHT_HIP, 16},    {XN_SKEL_RIGHT_KNEE, 17},
    {XN_SKEL_RIGHT_ANKLE, 18},   {XN_SKEL_RIGHT_FOOT, 19},
};

// This sensor stands 20 cm higher and 40 cm further back than the Kinect
// stand-in's, so that its narrower view (45.6 degrees high at 640x480) holds
// the first person's raised and waving hands.
void seenFromHere(kinect::SkeletonFrame& frame) {
    // A higher sensor sees everything lower and one further back sees it further away: a joint at
    // y 0.9, z 2.0 becomes y 0.7, z 2.4. The record's position moves too, so the centre of mass
    // stays with the body.
    for (kinect::SkeletonRecord& record : frame.skeletons) {
        if (record.trackingState != kinect::kSkeletonTracked) continue;
        for (kinect::Vector4& joint : record.jointPositions) {
            joint.y -= 0.2f;
            joint.z += 0.4f;
        }
        record.position.y -= 0.2f;
        record.position.z += 0.4f;
    }
}

// OpenNI gives real-world points in millimetres: a z of 2.4 becomes 2400. The fourth component is
// dropped.
XnPoint3D millimetres(const kinect::Vector4& metres) {
    return XnPoint3D{metres.x * 1000.0f, metres.y * 1000.0f, metres.z * 1000.0f};
}

}  // namespace

// Each thread gets its own Runner, so a stop meant for an old thread cannot reach a new one. The
// stop flag is read and written under the scene's mutex.
struct ModuleScene::Runner {
    std::thread thread;
    bool stop = false;
};

// The same joints in the same order as kJointSources. A joint added only here would stay zero in
// each Person.
const XnSkeletonJoint kJointIds[20] = {
    XN_SKEL_HEAD,        XN_SKEL_NECK,        XN_SKEL_TORSO,       XN_SKEL_WAIST,      XN_SKEL_LEFT_SHOULDER,
    XN_SKEL_LEFT_ELBOW,  XN_SKEL_LEFT_WRIST,  XN_SKEL_LEFT_HAND,   XN_SKEL_RIGHT_SHOULDER, XN_SKEL_RIGHT_ELBOW,
    XN_SKEL_RIGHT_WRIST, XN_SKEL_RIGHT_HAND,  XN_SKEL_LEFT_HIP,    XN_SKEL_LEFT_KNEE,  XN_SKEL_LEFT_ANKLE,
    XN_SKEL_LEFT_FOOT,   XN_SKEL_RIGHT_HIP,   XN_SKEL_RIGHT_KNEE,  XN_SKEL_RIGHT_ANKLE, XN_SKEL_RIGHT_FOOT,
};

ModuleScene& ModuleScene::get() {
    static ModuleScene* scene = new ModuleScene();  // never freed, see the header
    return *scene;
}

// The settings are copied under the lock and the skeletons made outside it, so setters need not
// wait for that work.
void ModuleScene::skeletons(uint32_t frame, kinect::SkeletonFrame& out) {
    int count;
    standin::Motion now;
    {
        std::lock_guard<std::mutex> lock(mutex);
        count = peopleCount;
        now = motion;
    }
    standin::sceneSkeletons(frame, count, out, now);
    seenFromHere(out);
}

std::vector<Person> ModuleScene::peopleOf(const kinect::SkeletonFrame& skeletons) {
    std::vector<Person> out;
    for (int slot = 0; slot < kinect::kSkeletonSlots; ++slot) {
        const kinect::SkeletonRecord& record = skeletons.skeletons[slot];
        if (record.trackingState != kinect::kSkeletonTracked) continue;
        Person person = {};
        // The id follows the slot, not the position in the result: with slots 0 and 2 tracked, the
        // ids are 1 and 3. Id 0 is never given out.
        person.id = static_cast<XnUserID>(slot + 1);
        for (const JointSource& source : kJointSources)
            person.joints[source.id] = millimetres(record.jointPositions[source.kinect]);
        person.centreOfMass = millimetres(record.position);
        out.push_back(person);
    }
    return out;
}

// Makes the skeletons afresh without drawing pixels or touching the cached frame.
std::vector<Person> ModuleScene::people(uint32_t frame) {
    kinect::SkeletonFrame skeletons;
    this->skeletons(frame, skeletons);
    return peopleOf(skeletons);
}

// Draws a frame once and hands the same one to each node asking for that number. The reference
// points at the single cached frame, so it must be used before another number is requested.
const Frame& ModuleScene::frame(uint32_t number) {
    std::lock_guard<std::mutex> lock(frameMutex);
    // The number alone is not enough: before the first drawing it could match while the buffers
    // are still empty.
    if (drawn.number == number && !drawn.depth.empty()) return drawn;
    kinect::SkeletonFrame skeletons;
    this->skeletons(number, skeletons);
    kinectDepth.resize(size_t(kinect::kDepthWidth) * kinect::kDepthHeight);
    kinectColour.resize(size_t(kinect::kColourWidth) * kinect::kColourHeight * 4);
    // The skeletons have already been moved to this sensor's viewpoint, so the picture and the
    // joints in people agree.
    standin::sceneDepth(skeletons, kinectDepth.data());
    standin::sceneColour(kinectDepth.data(), kinectColour.data());

    drawn.number = number;
    drawn.people = peopleOf(skeletons);
    drawn.depth.resize(size_t(kWidth) * kHeight);
    drawn.labels.resize(size_t(kWidth) * kHeight);
    drawn.rgb.resize(size_t(kWidth) * kHeight * 3);
    // The stand-in draws depth at half our resolution: each of its pixels
    // covers two by two of ours.
    for (uint32_t row = 0; row < kHeight; ++row) {
        for (uint32_t column = 0; column < kWidth; ++column) {
            // Integer division picks the source pixel: row 5, column 7 reads row 2, column 3.
            const uint16_t pixel = kinectDepth[(row / 2) * kinect::kDepthWidth + column / 2];
            const size_t at = size_t(row) * kWidth + column;
            // The low three bits hold the label and the rest the depth: 19202 gives depth 2400 and
            // label 2.
            drawn.depth[at] = static_cast<XnDepthPixel>(pixel >> 3);
            drawn.labels[at] = static_cast<XnLabel>(pixel & 7);
            // Colour already has our resolution, so the index is not halved. Its pixels are four
            // bytes with blue first, while ours are three with red first.
            const uint8_t* bgrx = &kinectColour[at * 4];
            drawn.rgb[at * 3] = bgrx[2];
            drawn.rgb[at * 3 + 1] = bgrx[1];
            drawn.rgb[at * 3 + 2] = bgrx[0];
        }
    }
    return drawn;
}

// Keeps nodes that update one after another on the same frame, even if the thread moves on between
// them. If A gets frame 7 and the thread reaches 8, B still gets 7; when A asks again, a new round
// starts at 8.
uint32_t ModuleScene::frameForUpdate(const void* node) {
    std::lock_guard<std::mutex> lock(roundMutex);
    // A node that is already in the set has come round again, which is the only sign that the
    // previous round is over.
    if (!updatedThisRound.insert(node).second) {
        updatedThisRound.clear();
        updatedThisRound.insert(node);
        roundFrame = frameNumber.load();
    } else if (updatedThisRound.size() == 1) {
        roundFrame = frameNumber.load();  // the first node of a round
    }
    return roundFrame;
}

// Without this, a new node at the same address would count as a repeat and end the round early.
void ModuleScene::forgetNode(const void* node) {
    std::lock_guard<std::mutex> lock(roundMutex);
    updatedThisRound.erase(node);
}

void ModuleScene::nodeCreated(const char* name, bool generator) {
    std::lock_guard<std::mutex> lock(mutex);
    logText += std::string("Create ") + name + "\n";
    ++nodes;
    // Only the step from zero to one generator starts the thread; other nodes are just logged and
    // counted.
    if (!generator || generators++ > 0) return;
    Runner* started = new Runner();
    runner = started;
    // The new thread waits for mutex until this method returns. It captures its own Runner,
    // because the member is cleared before the thread has ended.
    started->thread = std::thread([this, runner = started] {
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::microseconds(1000000 / kFramesPerSecond);
        auto next = Clock::now();
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // Counting from the previous deadline rather than from now keeps small delays from
            // adding up.
            next += period;
            if (next < Clock::now()) next = Clock::now() + period;  // fell behind: no burst of frames
            // Gives up mutex while waiting. The condition sends stray wake-ups back to sleep, so
            // only the deadline or a stop ends the wait.
            wake.wait_until(lock, next, [runner] { return runner->stop; });
            if (runner->stop) return;
            if (!plugged || stalled) continue;
            // Released so that handlers can call scene methods that take mutex.
            lock.unlock();
            ++frameNumber;
            {
                // Held during the calls, so a removal returns only once running handlers are done.
                // A handler must therefore not add or remove handlers itself, or it would wait for
                // its own thread.
                std::lock_guard<std::mutex> calling(handlerMutex);
                if (notifying)
                    for (const NewDataHandler& entry : handlers)
                        if (entry.generating->load()) entry.handler(entry.cookie);
            }
            lock.lock();
        }
    });
}

// The last generator to go stops the thread and waits for it. This must not happen inside a
// handler, since the thread would then join itself.
void ModuleScene::nodeDestroyed(const char* name, bool generator) {
    Runner* stopped = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        logText += std::string("Destroy ") + name + "\n";
        --nodes;
        if (!generator || --generators > 0) return;
        stopped = runner;
        runner = nullptr;
        // Set under mutex, so the thread cannot miss it between checking the flag and going to
        // sleep.
        if (stopped) stopped->stop = true;
    }
    if (!stopped) return;
    wake.notify_all();
    // Joined outside the lock: the thread takes it to see the stop.
    stopped->thread.join();
    delete stopped;
}

XnCallbackHandle ModuleScene::addNewDataHandler(const NewDataHandler& handler) {
    std::lock_guard<std::mutex> lock(handlerMutex);
    handlers.push_back(handler);
    // The entry's address serves as the handle; it stays valid while other entries are added or
    // removed.
    return &handlers.back();
}

void ModuleScene::removeNewDataHandler(XnCallbackHandle handle) {
    std::lock_guard<std::mutex> lock(handlerMutex);
    handlers.remove_if([handle](const NewDataHandler& entry) { return &entry == handle; });
}

// Drops all handlers that share this flag. It must run before the flag is destroyed, because the
// frame thread reads it through the pointer.
void ModuleScene::removeNewDataHandlers(const std::atomic<bool>* generating) {
    std::lock_guard<std::mutex> lock(handlerMutex);
    handlers.remove_if([generating](const NewDataHandler& entry) { return entry.generating == generating; });
}

// Waits for handlers that are running. Frames keep advancing afterwards, and reset does not turn
// the calls back on.
void ModuleScene::stopNotifying() {
    std::lock_guard<std::mutex> lock(handlerMutex);
    notifying = false;
}

namespace {

// This library's static objects go at exit before the runtime's, which was
// loaded first; nodes that are still alive then are destroyed later still.
// From here on the frame thread must not call into the runtime.
struct ExitGuard {
    ~ExitGuard() { ModuleScene::get().stopNotifying(); }
} exitGuard;

}  // namespace

bool ModuleScene::offers(XnProductionNodeType type) {
    std::lock_guard<std::mutex> lock(mutex);
    // A type set missing is refused even while the sensor is plugged in.
    if (missingNodes.count(type)) return false;
    const bool fromDevice = type == XN_NODE_TYPE_DEVICE || type == XN_NODE_TYPE_DEPTH || type == XN_NODE_TYPE_IMAGE;
    return plugged || !fromDevice;
}

bool ModuleScene::needPose() {
    std::lock_guard<std::mutex> lock(mutex);
    return poseNeeded;
}

// Uses up one requested failure per call: after failCalibrations(2) the results are true, true,
// then false.
bool ModuleScene::takeCalibrationFailure() {
    std::lock_guard<std::mutex> lock(mutex);
    if (calibrationFailures == 0) return false;
    --calibrationFailures;
    return true;
}

// Takes mutex itself, which is why nodeCreated and nodeDestroyed, already holding it, append to
// the text directly.
void ModuleScene::log(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    logText += line + "\n";
}

// Restores the settings and empties the log. The node counts, handlers, frame number and running
// thread are left alone.
void ModuleScene::reset() {
    std::lock_guard<std::mutex> lock(mutex);
    peopleCount = 1;
    motion = standin::Motion::Wave;
    calibrationFailures = 0;
    poseNeeded = true;
    missingNodes.clear();
    plugged = true;
    stalled = false;
    logText.clear();
}

void ModuleScene::setPeople(int people) {
    std::lock_guard<std::mutex> lock(mutex);
    // Clamps the count, so -3 becomes 0. A frame already drawn is kept by number, so frame shows
    // the change only from another number on.
    peopleCount = std::max(0, std::min(people, kMostPeople));
}

void ModuleScene::setMotion(standin::Motion now) {
    std::lock_guard<std::mutex> lock(mutex);
    motion = now;
}

void ModuleScene::failCalibrations(int count) {
    std::lock_guard<std::mutex> lock(mutex);
    calibrationFailures = std::max(0, count);
}

void ModuleScene::setNeedPose(bool needed) {
    std::lock_guard<std::mutex> lock(mutex);
    poseNeeded = needed;
}

void ModuleScene::setNodeMissing(int type, bool missing) {
    std::lock_guard<std::mutex> lock(mutex);
    if (missing)
        missingNodes.insert(type);
    else
        missingNodes.erase(type);
}

void ModuleScene::setPlugged(bool now) {
    std::lock_guard<std::mutex> lock(mutex);
    plugged = now;
}

void ModuleScene::setStalled(bool now) {
    std::lock_guard<std::mutex> lock(mutex);
    stalled = now;
}

std::string ModuleScene::copyLog() {
    std::lock_guard<std::mutex> lock(mutex);
    return logText;
}

void ModuleScene::clearLog() {
    std::lock_guard<std::mutex> lock(mutex);
    logText.clear();
}

int ModuleScene::liveNodes() {
    std::lock_guard<std::mutex> lock(mutex);
    return nodes;
}

bool ModuleScene::frameThreadRunning() {
    std::lock_guard<std::mutex> lock(mutex);
    // Turns false as soon as a stop is requested, slightly before the thread has been joined.
    return runner != nullptr;
}

}  // namespace openni_module
