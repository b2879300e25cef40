// The Kinect stand-in runtime: the four exports of the runtime library, its
// sensor objects and frame textures, and the test controls.
//
// All state sits behind one lock; the lock is never held while a status
// callback runs, because callbacks call back into the runtime.

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Kinect10Controls.h"
#include "KinectRuntime.h"
#include "Scene.h"

#if defined(_WIN32)
// Exported by ordinal only, through Kinect10.def.
#define KINECT10_ORDINAL extern "C"
#else
#define KINECT10_ORDINAL extern "C" __attribute__((visibility("default")))
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Where a stream's frames come from: drawn on request, handed out from pixels the test supplied,
// or not available, which answers "no frame yet".
enum class Source { Synthetic, Scripted, Absent };

// One operation's planned failure. skip counts down as calls pass; at 0 the entry stays, so later
// calls keep failing until it is replaced or removed.
struct Failure {
    std::string operation;
    kinect::Result code;
    int32_t skip;
};

// What LockRect hands out in place of a stream's own layout.
struct LockedShape {
    // While this is false, pitch and size are ignored and the stream's own layout applies.
    bool set = false;
    int32_t pitch = 0;
    int32_t size = 0;  // negative: no pixels
};

// Everything the exports, sensors, textures and controls share. mutex guards all of it except
// events, which has its own lock because starting and joining threads must not depend on the lock
// those threads take.
struct State {
    std::mutex mutex;
    int32_t sensorCount = 1;
    std::vector<Failure> failures;
    bool skeletonsScripted = false;
    std::deque<kinect::SkeletonFrame> scriptedSkeletons;
    Source depthSource = Source::Synthetic;
    Source colourSource = Source::Synthetic;
    std::vector<uint16_t> depthPixels;
    std::vector<uint8_t> colourPixels;
    LockedShape depthShape, colourShape;
    int people = 1;
    // About 30 frames a second. Zero or less turns pacing off.
    int64_t intervalMicroseconds = 33333;
    float smoothingShift = 0.0f;
    bool logging = true;
    std::string log;
    // Becomes the "#n" of a sensor's log lines; a reset starts it at 1 again.
    int nextSensorId = 1;
    // Raised by newSensor and lowered by the last Release. A reset leaves it alone, since sensors
    // may still be held then.
    int liveSensors = 0;
    kinect::StatusCallback callback = nullptr;
    void* callbackData = nullptr;

    std::mutex eventsMutex;
    std::vector<std::thread> events;
};

// Never destroyed: sensor objects may be released by the host's static
// destructors after this library's would have run.
State& state() {
    static State* instance = new State;
    return *instance;
}

// Caller holds the lock.
void logCall(const char* format, ...) {
    State& s = state();
    if (!s.logging) return;
    // A longer line is cut to 255 characters by vsnprintf and still gets its line end, so the log
    // keeps one line for each call.
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    s.log += line;
    s.log += '\n';
}

// The scripted failure of this call, or 0. Caller holds the lock.
kinect::Result scriptedFailure(const char* operation) {
    // With skip 2, the first two calls lower it to 1 and 0 and succeed; the third and later ones
    // get the code. Callers test the result for non-zero and return before writing output, which
    // is how a positive code becomes a success without a result.
    for (Failure& failure : state().failures) {
        if (failure.operation != operation) continue;
        if (failure.skip > 0) {
            --failure.skip;
            return kinect::kOk;
        }
        return failure.code;
    }
    return kinect::kOk;
}

std::string narrow(const wchar_t* text) {
    if (!text) return "null";
    std::string out;
    // Each wide character is cut down to one char, enough for plain ASCII names in the log.
    for (; *text; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

class StandInSensor;

// The pixel access of one stream's current frame. It lives inside its Stream, which lives inside
// the sensor, so it holds a plain reference to that sensor and goes away with it.
class StandInTexture final : public kinect::FrameTexture {
public:
    StandInTexture(StandInSensor& owner, const char* name) : sensor(owner), streamName(name) {}

    kinect::Result KINECT_CALL QueryInterface(const void*, void** out) override {
        // The output is cleared before failing, so the caller is not left with an old pointer.
        if (out) *out = nullptr;
        return kinect::kFailed;
    }
    // Owned by its stream: the counts are nominal.
    uint32_t KINECT_CALL AddRef() override { return 2; }
    uint32_t KINECT_CALL Release() override { return 1; }
    kinect::Result KINECT_CALL LockRect(uint32_t level, kinect::LockedRect* locked, void* rect,
                                        uint32_t flags) override;
    kinect::Result KINECT_CALL UnlockRect(uint32_t level) override;

    std::vector<uint8_t> pixels;  // synthetic frames are drawn here
    // Set by every successful GetNextStreamFrame, either to pixels above or to the test's pixels
    // in State. It owns nothing.
    uint8_t* bits = nullptr;       // the pixels of the current frame
    int32_t rowBytes = 0;
    // A frame of a test's shape, sized exactly, so that a read past its end
    // is a read past the block.
    std::unique_ptr<uint8_t[]> shaped;

private:
    StandInSensor& sensor;
    const char* streamName;
};

// One image stream of a sensor. The address of this object is the handle that OpenImageStream
// gives out, so it has to stay where it is for the sensor's lifetime.
struct Stream {
    Stream(StandInSensor& sensor, const char* streamName, int32_t type, int32_t resolution)
        : name(streamName), imageType(type), resolution(resolution), texture(sensor, streamName) {}

    const char* name;
    int32_t imageType;
    int32_t resolution;
    bool open = false;
    // Starting at -1 makes frame 0 count as new.
    int64_t lastFrame = -1;
    StandInTexture texture;
};

// One sensor object, counted by references and deleting itself at the last Release. Calls run in a
// set order: Initialize chooses by its flags what may be used, then skeleton tracking and streams
// are opened, then frames are fetched. The fallible operations take the lock, write their log
// line, ask for a scripted failure and only then check arguments, so failed calls show up in the
// log too.
class StandInSensor final : public kinect::RuntimeSensor {
public:
    explicit StandInSensor(int sensorId) : id(sensorId) {}

    int sensorId() const { return id; }

    kinect::Result KINECT_CALL QueryInterface(const void*, void** out) override {
        if (out) *out = nullptr;
        return kinect::kFailed;
    }

    uint32_t KINECT_CALL AddRef() override {
        std::lock_guard<std::mutex> lock(state().mutex);
        return ++references;
    }

    uint32_t KINECT_CALL Release() override {
        uint32_t left;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            logCall("#%d Release", id);
            left = --references;
            if (left == 0) --state().liveSensors;
        }
        // The count was copied to left under the lock, because no member can be read once the
        // object is deleted. The lock itself is in State and outlives the sensor.
        if (left == 0) delete this;
        return left;
    }

    kinect::Result KINECT_CALL Initialize(uint32_t flags) override {
        std::lock_guard<std::mutex> lock(state().mutex);
        logCall("#%d Initialize(flags=0x%x)", id, flags);
        if (kinect::Result failure = scriptedFailure("Initialize")) return failure;
        // Kept because EnableSkeletonTracking and OpenImageStream refuse whatever was not asked
        // for here.
        initializeFlags = flags;
        // Paced synthetic frames are counted from this moment.
        start = Clock::now();
        return kinect::kOk;
    }

    void KINECT_CALL Shutdown() override {
        std::lock_guard<std::mutex> lock(state().mutex);
        logCall("#%d Shutdown", id);
        // The object stays usable after this, but a new Initialize is needed first: with no flags
        // set, tracking and streams cannot be opened.
        initializeFlags = 0;
        skeletonTracking = false;
        depth.open = colour.open = false;
    }

    kinect::Result KINECT_CALL EnableSkeletonTracking(kinect::Handle event, uint32_t flags) override {
        std::lock_guard<std::mutex> lock(state().mutex);
        // Handles and pointers are logged as 0 or 1, since their real values would change from run
        // to run and spoil comparisons of the log.
        logCall("#%d EnableSkeletonTracking(event=%d, flags=%u)", id, event ? 1 : 0, flags);
        if (kinect::Result failure = scriptedFailure("EnableSkeletonTracking")) return failure;
        if (!(initializeFlags & kinect::kUseSkeleton)) return kinect::kFailed;
        skeletonTracking = true;
        return kinect::kOk;
    }

    kinect::Result KINECT_CALL OpenImageStream(int32_t imageType, int32_t resolution, uint32_t flags,
                                               uint32_t frameLimit, kinect::Handle event,
                                               kinect::Handle* stream) override {
        std::lock_guard<std::mutex> lock(state().mutex);
        logCall("#%d OpenImageStream(type=%d, resolution=%d, flags=%u, frameLimit=%u, event=%d)", id, imageType,
                resolution, flags, frameLimit, event ? 1 : 0);
        if (kinect::Result failure = scriptedFailure("OpenImageStream")) return failure;
        Stream* opened = nullptr;
        // Each stream has exactly one type and resolution that it accepts, and Initialize must
        // have requested it. Any other combination leaves opened null and fails below.
        if (imageType == depth.imageType && resolution == depth.resolution &&
            (initializeFlags & kinect::kUseDepthWithPlayerIndex)) {
            opened = &depth;
            depth.texture.rowBytes = kinect::kDepthRowBytes;
            // Sized even when the test supplies the pixels, because LockRect reports the length of
            // this buffer as the frame's size: 320 * 2 * 240 = 153600 bytes.
            depth.texture.pixels.assign(kinect::kDepthRowBytes * kinect::kDepthHeight, 0);
        } else if (imageType == colour.imageType && resolution == colour.resolution &&
                   (initializeFlags & kinect::kUseColour)) {
            opened = &colour;
            colour.texture.rowBytes = kinect::kColourRowBytes;
            colour.texture.pixels.assign(kinect::kColourRowBytes * kinect::kColourHeight, 0);
        }
        if (!opened || !stream) return kinect::kFailed;
        opened->open = true;
        *stream = opened;
        return kinect::kOk;
    }

    kinect::Result KINECT_CALL GetNextStreamFrame(kinect::Handle handle, uint32_t wait,
                                                  kinect::ImageFrame* frame) override {
        std::lock_guard<std::mutex> lock(state().mutex);
        Stream* stream = streamOf(handle);
        logCall("#%d GetNextStreamFrame(%s, wait=%u)", id, stream ? stream->name : "unknown", wait);
        if (kinect::Result failure = scriptedFailure("GetNextStreamFrame")) return failure;
        // An unknown handle, a stream that was never opened and one closed by Shutdown all fail
        // here, before the pixel source is consulted.
        if (!stream || !stream->open || !frame) return kinect::kFailed;
        State& s = state();
        bool isDepth = stream == &depth;
        Source source = isDepth ? s.depthSource : s.colourSource;
        int64_t index = 0;
        if (source == Source::Absent) return kinect::kNoFrameYet;
        if (source == Source::Scripted) {
            // Handed out in place: the test's pixels stay until it sets others.
            index = ++stream->lastFrame;
            stream->texture.bits = isDepth ? reinterpret_cast<uint8_t*>(s.depthPixels.data()) : s.colourPixels.data();
        } else {
            if (!nextSyntheticFrame(stream->lastFrame, index)) return kinect::kNoFrameYet;
            // A new frame is drawn over the previous one in the stream's single buffer, so pixels
            // read through an earlier lock change with it.
            renderSynthetic(index, isDepth, stream->texture.pixels.data());
            stream->texture.bits = stream->texture.pixels.data();
        }
        std::memset(frame, 0, sizeof *frame);
        frame->timestamp = standin::sceneTimestamp(index);
        frame->frameNumber = static_cast<uint32_t>(index);
        frame->imageType = stream->imageType;
        frame->resolution = stream->resolution;
        // The texture belongs to the stream; the caller gets a pointer to it, not an object to
        // free.
        frame->texture = &stream->texture;
        return kinect::kOk;
    }

    kinect::Result KINECT_CALL ReleaseStreamFrame(kinect::Handle handle, kinect::ImageFrame*) override {
        std::lock_guard<std::mutex> lock(state().mutex);
        Stream* stream = streamOf(handle);
        logCall("#%d ReleaseStreamFrame(%s)", id, stream ? stream->name : "unknown");
        // Nothing is held for each frame, so releasing only checks that the handle is one of this
        // sensor's.
        return stream ? kinect::kOk : kinect::kFailed;
    }

    kinect::Result KINECT_CALL GetNextSkeletonFrame(uint32_t wait, kinect::SkeletonFrame* frame) override {
        std::lock_guard<std::mutex> lock(state().mutex);
        logCall("#%d GetNextSkeletonFrame(wait=%u)", id, wait);
        if (kinect::Result failure = scriptedFailure("GetNextSkeletonFrame")) return failure;
        if (!skeletonTracking || !frame) return kinect::kFailed;
        State& s = state();
        // Once the test has pushed a frame, an empty queue means "no frame yet" and does not fall
        // back to the synthetic scene; only a reset does that.
        if (s.skeletonsScripted) {
            if (s.scriptedSkeletons.empty()) return kinect::kNoFrameYet;
            *frame = s.scriptedSkeletons.front();
            s.scriptedSkeletons.pop_front();
            return kinect::kOk;
        }
        int64_t index = 0;
        // Skeletons keep their own last frame number, apart from the two streams, so fetching one
        // kind does not use up the same frame of another.
        if (!nextSyntheticFrame(lastSkeletonFrame, index)) return kinect::kNoFrameYet;
        standin::sceneSkeletons(index, s.people, *frame);
        return kinect::kOk;
    }

    kinect::Result KINECT_CALL SmoothSkeletonFrame(kinect::SkeletonFrame* frame, const void* parameters) override {
        std::lock_guard<std::mutex> lock(state().mutex);
        logCall("#%d SmoothSkeletonFrame(parameters=%d)", id, parameters ? 1 : 0);
        if (kinect::Result failure = scriptedFailure("SmoothSkeletonFrame")) return failure;
        if (!frame) return kinect::kFailed;
        float shift = state().smoothingShift;
        // The caller's frame is changed in place. The overall position moves along with the
        // joints, so a person stays in one piece.
        if (shift != 0.0f) {
            for (kinect::SkeletonRecord& skeleton : frame->skeletons) {
                if (skeleton.trackingState == kinect::kSkeletonNotTracked) continue;
                skeleton.position.x += shift;
                for (kinect::Vector4& joint : skeleton.jointPositions) joint.x += shift;
            }
        }
        return kinect::kOk;
    }

private:
    // Private, so that the only way to destroy a sensor is its last Release.
    ~StandInSensor() = default;

    Stream* streamOf(kinect::Handle handle) {
        // Only addresses are compared and the handle is never followed, so null, a stray value or
        // another sensor's handle gives null.
        if (handle == &depth) return &depth;
        if (handle == &colour) return &colour;
        return nullptr;
    }

    // The next synthetic frame after last, if the clock has reached it.
    // Caller holds the lock.
    bool nextSyntheticFrame(int64_t& last, int64_t& index) {
        int64_t interval = state().intervalMicroseconds;
        if (interval <= 0) {
            // Unpaced: every request gets the frame after the last one, however quickly it comes.
            index = last + 1;
        } else {
            auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
            // A slow caller gets the newest frame and misses those between: after 100000
            // microseconds at an interval of 33333 the index is 3, even if the last one was 0.
            index = elapsed / interval;
            // last is left as it was here, so the frame is still due once the clock gets there.
            if (index <= last) return false;
        }
        last = index;
        return true;
    }

    void renderSynthetic(int64_t index, bool isDepth, uint8_t* pixels) {
        kinect::SkeletonFrame skeletons;
        // The people are worked out again from the index, so depth and colour frames with the same
        // number show the same pose as long as the head count is not changed between them.
        standin::sceneSkeletons(index, state().people, skeletons);
        if (isDepth) {
            // Drawn as 16-bit values in an array of that type, then copied out as bytes, so the
            // byte buffer is never written through a pointer of another type.
            standin::sceneDepth(skeletons, depthScratch);
            std::memcpy(pixels, depthScratch, sizeof depthScratch);
        } else {
            // Colour is derived from depth, so the depth picture has to be drawn first even though
            // it is not handed out.
            standin::sceneDepth(skeletons, depthScratch);
            standin::sceneColour(depthScratch, pixels);
        }
    }

    int id;
    // The creator's reference: the caller that receives a new sensor owes it one Release.
    uint32_t references = 1;
    uint32_t initializeFlags = 0;
    bool skeletonTracking = false;
    Clock::time_point start = Clock::now();
    int64_t lastSkeletonFrame = -1;
    Stream depth{*this, "depth", kinect::kImageDepthWithPlayerIndex, kinect::kResolution320x240};
    Stream colour{*this, "colour", kinect::kImageColour, kinect::kResolution640x480};
    // A member and not a local array, because its 153600 bytes would weigh on the stack of the
    // calling thread.
    uint16_t depthScratch[kinect::kDepthWidth * kinect::kDepthHeight];

    // LockRect and UnlockRect put the sensor's id in their log lines.
    friend class StandInTexture;
};

kinect::Result KINECT_CALL StandInTexture::LockRect(uint32_t level, kinect::LockedRect* locked, void* rect,
                                                    uint32_t flags) {
    std::lock_guard<std::mutex> lock(state().mutex);
    logCall("#%d LockRect(%s, level=%u, rect=%d, flags=%u)", sensor.id, streamName, level, rect ? 1 : 0, flags);
    if (kinect::Result failure = scriptedFailure("LockRect")) return failure;
    if (level != 0 || !locked) return kinect::kFailed;
    // Any name other than "depth" means colour; kinect10_setLockedRect chooses by the same rule.
    const LockedShape& shape = std::strcmp(streamName, "depth") == 0 ? state().depthShape : state().colourShape;
    if (!shape.set) {
        locked->pitch = rowBytes;
        // The length of the stream's own buffer, which is also right for the test's pixels because
        // both have the full frame size.
        locked->size = static_cast<int32_t>(pixels.size());
        locked->bits = bits;
        return kinect::kOk;
    }
    // The block of the previous lock is freed here, so its pointer is valid only until the next
    // lock of this texture.
    shaped.reset();
    if (shape.size >= 0) {
        shaped.reset(new uint8_t[static_cast<size_t>(shape.size)]);
        // The copy stops at the shorter of the two lengths. For a size of 100 only the first 100
        // bytes are there; in a block larger than the frame, the bytes past the frame are left
        // unset.
        std::memcpy(shaped.get(), bits, std::min(static_cast<size_t>(shape.size), pixels.size()));
    }
    locked->pitch = shape.pitch;
    // A negative size reports 0 bytes and a null pointer, yet still succeeds, so a test can try a
    // lock that yields no pixels.
    locked->size = shape.size < 0 ? 0 : shape.size;
    locked->bits = shaped.get();
    return kinect::kOk;
}

kinect::Result KINECT_CALL StandInTexture::UnlockRect(uint32_t level) {
    std::lock_guard<std::mutex> lock(state().mutex);
    logCall("#%d UnlockRect(%s, level=%u)", sensor.id, streamName, level);
    return level == 0 ? kinect::kOk : kinect::kFailed;
}

// A new sensor object with one reference. Caller holds the lock.
kinect::RuntimeSensor* newSensor() {
    State& s = state();
    // Counted here and not in the constructor; Release takes it back under the same lock.
    ++s.liveSensors;
    return new StandInSensor(s.nextSensorId++);
}

// Waits for all status threads started so far. The caller must not hold State's mutex, which those
// threads need to finish, and must not be a status callback, which would wait for its own thread.
void joinStatusEvents() {
    State& s = state();
    std::vector<std::thread> events;
    {
        std::lock_guard<std::mutex> lock(s.eventsMutex);
        // The threads are moved out first and joined without eventsMutex, so a callback that
        // raises another status meanwhile is not blocked. That newer thread is left for the next
        // join.
        events.swap(s.events);
    }
    for (std::thread& event : events) event.join();
}

}  // namespace

// The number of sensors.
KINECT10_ORDINAL kinect::Result KINECT_CALL ordinal_5(int32_t* count) {
    std::lock_guard<std::mutex> lock(state().mutex);
    logCall("SensorCount");
    if (kinect::Result failure = scriptedFailure("SensorCount")) return failure;
    if (!count) return kinect::kFailed;
    *count = state().sensorCount;
    return kinect::kOk;
}

// A sensor object by index.
KINECT10_ORDINAL kinect::Result KINECT_CALL ordinal_6(int32_t index, kinect::RuntimeSensor** sensor) {
    std::lock_guard<std::mutex> lock(state().mutex);
    logCall("CreateSensorByIndex(%d)", index);
    if (kinect::Result failure = scriptedFailure("CreateSensorByIndex")) return failure;
    // With a count of 2, indexes 0 and 1 are accepted. A count of 0 or less refuses every index.
    if (!sensor || index < 0 || index >= state().sensorCount) return kinect::kFailed;
    *sensor = newSensor();
    return kinect::kOk;
}

// A sensor object by the instance name of a status event.
KINECT10_ORDINAL kinect::Result KINECT_CALL ordinal_21(const wchar_t* instanceName, kinect::RuntimeSensor** sensor) {
    std::lock_guard<std::mutex> lock(state().mutex);
    logCall("CreateSensorByName(%s)", narrow(instanceName).c_str());
    if (kinect::Result failure = scriptedFailure("CreateSensorByName")) return failure;
    // The name is only checked for null and not compared with anything: while at least one sensor
    // is counted, any name gives a new object.
    if (!sensor || !instanceName || state().sensorCount < 1) return kinect::kFailed;
    *sensor = newSensor();
    return kinect::kOk;
}

// Sets the one device-status callback (a later call replaces it).
KINECT10_ORDINAL kinect::Result KINECT_CALL ordinal_22(kinect::StatusCallback callback, void* userData) {
    std::lock_guard<std::mutex> lock(state().mutex);
    logCall("SetStatusCallback(callback=%d, userData=%d)", callback ? 1 : 0, userData ? 1 : 0);
    // Function and user data change under one lock, so a status thread cannot pair the new one
    // with the old other.
    state().callback = callback;
    state().callbackData = userData;
    return kinect::kOk;
}

KINECT10_CONTROL void kinect10_reset() {
    // Done before the lock is taken, because a pending status thread needs that lock to finish. It
    // also keeps late events of one test from writing into the next one's log.
    joinStatusEvents();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sensorCount = 1;
    s.failures.clear();
    s.skeletonsScripted = false;
    s.scriptedSkeletons.clear();
    // Pixels supplied earlier stay in memory but are no longer handed out, as neither stream reads
    // them in this mode.
    s.depthSource = s.colourSource = Source::Synthetic;
    s.depthShape = s.colourShape = LockedShape();
    s.people = 1;
    s.intervalMicroseconds = 33333;
    s.smoothingShift = 0.0f;
    s.logging = true;
    s.log.clear();
    s.nextSensorId = 1;
    s.callback = nullptr;
    s.callbackData = nullptr;
}

KINECT10_CONTROL void kinect10_setSensorCount(int32_t count) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().sensorCount = count;
}

KINECT10_CONTROL void kinect10_failOperation(const char* operation, int32_t code, int32_t skip) {
    std::lock_guard<std::mutex> lock(state().mutex);
    std::vector<Failure>& failures = state().failures;
    // Any earlier plan for the operation is removed first, so there is at most one entry for a
    // name and the search in scriptedFailure can stop at the first match.
    for (auto it = failures.begin(); it != failures.end(); ++it) {
        if (it->operation == operation) {
            failures.erase(it);
            break;
        }
    }
    if (code != 0) failures.push_back({operation, code, skip});
}

KINECT10_CONTROL void kinect10_pushSkeletonFrame(const kinect::SkeletonFrame* frame) {
    std::lock_guard<std::mutex> lock(state().mutex);
    // A null frame adds nothing but still switches to scripted mode, which is a way to get "no
    // frame yet" from the start.
    state().skeletonsScripted = true;
    if (frame) state().scriptedSkeletons.push_back(*frame);
}

KINECT10_CONTROL void kinect10_setDepthPixels(const uint16_t* pixels) {
    std::lock_guard<std::mutex> lock(state().mutex);
    State& s = state();
    s.depthSource = pixels ? Source::Scripted : Source::Absent;
    // The pixels are copied, so the caller's array may go as soon as this returns. It must hold
    // the full 320 * 240 values.
    if (pixels) s.depthPixels.assign(pixels, pixels + kinect::kDepthWidth * kinect::kDepthHeight);
}

KINECT10_CONTROL void kinect10_setColourPixels(const uint8_t* pixels) {
    std::lock_guard<std::mutex> lock(state().mutex);
    State& s = state();
    s.colourSource = pixels ? Source::Scripted : Source::Absent;
    if (pixels) s.colourPixels.assign(pixels, pixels + kinect::kColourRowBytes * kinect::kColourHeight);
}

KINECT10_CONTROL void kinect10_setLockedRect(const char* stream, int32_t pitch, int32_t size) {
    std::lock_guard<std::mutex> lock(state().mutex);
    LockedShape& shape = std::strcmp(stream, "depth") == 0 ? state().depthShape : state().colourShape;
    // A pitch of 0 counts as a shape of its own; only a negative one restores the normal layout.
    shape.set = pitch >= 0;
    shape.pitch = pitch;
    shape.size = size;
}

KINECT10_CONTROL void kinect10_freezeScene() {
    std::lock_guard<std::mutex> lock(state().mutex);
    State& s = state();
    kinect::SkeletonFrame skeletons;
    // Frame 0 is drawn once, and both pictures come from the same skeletons so that they match.
    // Later changes to the number of people do not alter them; skeleton frames go on moving.
    standin::sceneSkeletons(0, s.people, skeletons);
    s.depthPixels.resize(kinect::kDepthWidth * kinect::kDepthHeight);
    s.colourPixels.resize(kinect::kColourRowBytes * kinect::kColourHeight);
    standin::sceneDepth(skeletons, s.depthPixels.data());
    standin::sceneColour(s.depthPixels.data(), s.colourPixels.data());
    s.depthSource = s.colourSource = Source::Scripted;
}

KINECT10_CONTROL void kinect10_setSyntheticPeople(int32_t people) {
    std::lock_guard<std::mutex> lock(state().mutex);
    // For example, -1 becomes 0 and 9 becomes 6.
    state().people = people < 0 ? 0 : (people > standin::kMaxPeople ? standin::kMaxPeople : people);
}

KINECT10_CONTROL void kinect10_setFrameInterval(int32_t microseconds) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().intervalMicroseconds = microseconds;
}

KINECT10_CONTROL void kinect10_setSmoothingShift(float metres) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().smoothingShift = metres;
}

KINECT10_CONTROL void kinect10_setCallLogging(int32_t enabled) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().logging = enabled != 0;
}

KINECT10_CONTROL int32_t kinect10_copyCallLog(char* out, int32_t capacity) {
    std::lock_guard<std::mutex> lock(state().mutex);
    const std::string& log = state().log;
    // A null buffer or a capacity of 0 copies nothing and still returns the length, so a caller
    // can ask for the size first and then allocate one byte more.
    if (out && capacity > 0) {
        // One byte is kept for the terminator: with capacity 10 and a log of 25 characters, 9 are
        // copied and 25 is returned.
        size_t copied = log.size() < static_cast<size_t>(capacity - 1) ? log.size() : static_cast<size_t>(capacity - 1);
        std::memcpy(out, log.data(), copied);
        out[copied] = '\0';
    }
    return static_cast<int32_t>(log.size());
}

KINECT10_CONTROL void kinect10_clearCallLog() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().log.clear();
}

KINECT10_CONTROL int32_t kinect10_liveSensors() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().liveSensors;
}

KINECT10_CONTROL void kinect10_raiseStatus(int32_t status, const wchar_t* instanceName) {
    // Remembered separately because a wstring cannot be null: a null name and an empty one must
    // reach the callback as different values.
    bool named = instanceName != nullptr;
    std::wstring name = named ? instanceName : L"";
    State& s = state();
    std::lock_guard<std::mutex> lock(s.eventsMutex);
    // Status and name are captured by value, since the caller's string may be gone before the
    // thread runs. The thread object is kept so that it can be joined later.
    s.events.emplace_back([status, named, name] {
        kinect::StatusCallback callback;
        void* userData;
        {
            std::lock_guard<std::mutex> stateLock(state().mutex);
            logCall("StatusEvent(status=0x%x, instance=%s)", static_cast<unsigned>(status),
                    named ? narrow(name.c_str()).c_str() : "null");
            // Read when the thread runs and not when the event was raised, so a callback set or
            // replaced in between is the one that gets it. The event is logged even when no
            // callback is set.
            callback = state().callback;
            userData = state().callbackData;
        }
        if (callback) callback(status, named ? name.c_str() : nullptr, L"stand-in device", userData);
    });
}

KINECT10_CONTROL void kinect10_waitForStatusEvents() { joinStatusEvents(); }
