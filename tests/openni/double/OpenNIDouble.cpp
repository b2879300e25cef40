// The OpenNI runtime stand-in: the C functions of the runtime that the sensor
// calls, answering from the State that the test scripts.
#include "OpenNIDouble.h"

#include <cstdio>
#include <cstring>
#include <memory>

#if defined(_WIN32)
// The C linkage keeps each function's name unmangled, so a caller finds it under the runtime's own
// name. The export attribute puts that name in the library's export table.
#define DOUBLE_EXPORT extern "C" __declspec(dllexport)
#else
// Default visibility exports the symbol even when the build hides symbols by default.
#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using namespace openni;
using openni_double::Event;
using openni_double::MapScript;
using openni_double::Registration;

// The body behind the context pointer that callers hold. Release only sets the flag; the memory
// lives on until openNIDoubleReset, so checkContext can still read the flag of a released context.
struct openni::Context {
    bool released = false;
};

// What a NodeHandle points to. As with a context, release marks it and leaves it allocated, so
// checkNode can read both the flag and the name of a released node.
struct openni::InternalNodeData {
    int type = 0;
    // Set from nodeName when the node is created. It stands for the handle in recorded calls and
    // misuse messages, so two nodes of the same type read alike there.
    std::string name;
    bool released = false;
};

namespace {

// Made on first use and never replaced: a reset assigns a fresh value into the same object, so the
// address stays good for the whole process.
openni_double::State& state() {
    static openni_double::State* held = new openni_double::State();  // outlives every caller
    return *held;
}

// Everything the double handed out, kept until the next reset so that a use
// after release is seen rather than crashing.
struct Allocations {
    // Each object has its own heap block, so the raw pointers given to callers stay valid when
    // these vectors grow.
    std::vector<std::unique_ptr<Context>> contexts;
    std::vector<std::unique_ptr<InternalNodeData>> nodes;
};
// Never deleted, like the state, so a release that runs during process exit still finds its
// object.
Allocations& allocations() {
    static Allocations* held = new Allocations();
    return *held;
}

// A metadata object with the map and output records it points to; the
// object comes first, so its address is the block's.
template <typename MetaData>
struct MetaDataBlock {
    // Must stay the first member: freeMetaData turns a pointer to it back into a pointer to the
    // block.
    MetaData meta = {};
    MapMetaData map = {};
    OutputMetaData output = {};
};

// Gives the short name that a recorded call shows in place of the node's address. Types without a
// case share the name "node".
const char* nodeName(int type) {
    switch (type) {
    case kNodeDevice: return "device";
    case kNodeDepth: return "depth";
    case kNodeImage: return "image";
    case kNodeUser: return "user";
    case kNodeGesture: return "gesture";
    case kNodeHands: return "hands";
    default: return "node";
    }
}

std::string text(const Context* context) { return context ? "context" : "null"; }
std::string text(NodeHandle node) { return node ? node->name : "null"; }
// Strings are quoted so that a string argument "null" differs in the record from a null pointer.
std::string text(const char* string) { return string ? "\"" + std::string(string) + "\"" : "null"; }
std::string text(uint32_t value) { return std::to_string(value); }
std::string text(int32_t value) { return std::to_string(value); }
// Uses the shortest form of up to six significant digits: 0.5 gives "0.5" and 2.0 gives "2".
// Expected calls in tests have to be written that way.
std::string text(float value) {
    char out[32];
    std::snprintf(out, sizeof out, "%g", static_cast<double>(value));
    return out;
}
// Written without spaces, as in "(1,2.5,3)", so a point stays apart from the ", " that separates
// arguments.
std::string text(const Point3D* point) {
    if (!point) return "null";
    const Point3D p = *point;
    return "(" + text(p.X) + "," + text(p.Y) + "," + text(p.Z) + ")";
}
// Records only whether an address was passed. The address itself would differ between runs and
// could not be compared with an expected text.
std::string pointer(const void* address) { return address ? "ptr" : "null"; }
template <typename Function>
std::string callback(Function function) {
    return function ? "fn" : "null";
}
std::string cookie(const void* address) { return address ? "cookie" : "null"; }

// Joins the arguments into one line, for example "xnStopTracking(hands, 3)", or "xnInit(ptr)" for
// a single argument. The recording flag is tested here too because registerOn comes here directly,
// without going through record.
void recordList(const char* name, const std::vector<std::string>& list) {
    openni_double::State& s = state();
    if (!s.recording) return;
    std::string call = std::string(name) + "(";
    for (size_t i = 0; i < list.size(); ++i) call += (i ? ", " : "") + list[i];
    s.calls.push_back(call + ")");
}

// Takes arguments that are already text, either std::string or a literal such as "null", and adds
// no quotes to them. The caller builds those texts before this function can test the flag, which
// is why the frame calls go through the macro below.
template <typename... Arguments>
void record(const char* name, const Arguments&... arguments) {
    if (state().recording) recordList(name, {std::string(arguments)...});
}

// The calls of every frame: their arguments' text is made only while
// recording, so that a benchmark that reads frames with recording off times
// the sensor, not the double's bookkeeping.
#define TOV_RECORD_FRAME_CALL(...)                   \
    do {                                             \
        if (state().recording) record(__VA_ARGS__); \
    } while (0)

// Looks up the status scripted for a function by its exact C name; a name without an entry
// succeeds with 0. The entry is not used up, so the call keeps failing until the test changes the
// map. The empty test saves the lookup on calls made for each frame.
Status statusOf(const char* name) {
    const openni_double::State& s = state();
    if (s.statuses.empty()) return 0;
    auto found = s.statuses.find(name);
    return found == s.statuses.end() ? 0 : found->second;
}

// Notes a wrong use and lets the call go on, so a test learns of it by reading the list
// afterwards.
void misuse(const std::string& what) { state().misuse.push_back(what); }

// A null node is not counted as misuse here; it shows up as "null" in the recorded call.
void checkNode(const char* call, NodeHandle node) {
    if (node && node->released) misuse(std::string(call) + " on released " + node->name);
}
void checkContext(const char* call, const Context* context) {
    if (context && context->released) misuse(std::string(call) + " on a released context");
}

// A call on a node: recorded, checked, answered with its scripted status.
template <typename... Arguments>
Status nodeCall(const char* name, NodeHandle node, const Arguments&... arguments) {
    // Recorded before the check and the status, so a call that fails or misuses a node still
    // appears in the list.
    record(name, text(node), arguments...);
    checkNode(name, node);
    return statusOf(name);
}

// Finds a registration by comparing addresses and never dereferences the handle, so a stale or
// foreign one gives null. The kind has to match as well: a hands handle passed to the gesture
// unregister call is not found.
Registration* registration(CallbackHandle handle, const char* kind) {
    for (Registration& entry : state().registrations)
        if (&entry == handle && entry.kind == kind) return &entry;
    return nullptr;
}

// Declared ahead because unregisterCall uses it before its definition.
void endRegistration(const char* call, NodeHandle node, CallbackHandle handle, const char* kind);
// The shared body of the node unregister functions. They return nothing, so no scripted status is
// looked up, and a wrong handle is reported as misuse.
void unregisterCall(const char* call, NodeHandle node, CallbackHandle handle, const char* kind) {
    record(call, text(node), pointer(handle));
    checkNode(call, node);
    endRegistration(call, node, handle, kind);
}

// The handle is the address of the stored entry, so the container must not move its elements when
// it grows. Entries are not erased on unregistering either, which lets a second use of the same
// handle be recognised.
CallbackHandle addRegistration(Registration entry) {
    state().registrations.push_back(entry);
    return &state().registrations.back();
}

// A registration on a node: recorded as (node, callbacks..., cookie, handle),
// checked, and made unless the script fails the call.
template <typename Fill>
Status registerOn(const char* name, const char* kind, NodeHandle node, std::vector<std::string> callbacks,
                  void* cookieValue, CallbackHandle* handle, Fill fill) {
    // The node goes in front and the cookie and handle go behind. Registering hand callbacks with
    // no update handler is recorded as "xnRegisterHandCallbacks(hands, fn, null, fn, cookie,
    // ptr)".
    callbacks.insert(callbacks.begin(), text(node));
    callbacks.push_back(cookie(cookieValue));
    callbacks.push_back(pointer(handle));
    recordList(name, callbacks);
    checkNode(name, node);
    // Returns before anything is stored, so a failed registration receives no events and leaves
    // the caller's handle as it was.
    if (Status status = statusOf(name)) return status;
    Registration entry;
    entry.kind = kind;
    entry.node = node;
    entry.cookie = cookieValue;
    // Sets the callback fields that belong to this kind. It has to run before addRegistration,
    // which stores a copy of the entry.
    fill(entry);
    *handle = addRegistration(entry);
    return 0;
}

// Ends a registration by clearing its live flag. A handle that was not found, has already been
// ended or belongs to another node is reported as misuse, and nothing is changed.
void endRegistration(const char* call, NodeHandle node, CallbackHandle handle, const char* kind) {
    Registration* entry = registration(handle, kind);
    if (!entry || !entry->live || entry->node != node)
        misuse(std::string(call) + " with an unknown handle");
    else
        entry->live = false;
}

// Raises the pending events on every live registration of their kind.
void raiseEvents() {
    std::vector<Event> events;
    // Takes the whole queue out first, so an event that a handler adds waits for the next
    // successful update and does not disturb this loop.
    events.swap(state().pendingEvents);
    for (const Event& event : events) {
        // Copied: a handler may register or unregister.
        std::vector<Registration> live;
        // The copy is made anew for each event. A handler that unregisters another one therefore
        // stops it from the next event on, while the current event still reaches it.
        for (const Registration& entry : state().registrations)
            if (entry.live) live.push_back(entry);
        const Point3D at = event.position;
        for (const Registration& r : live) {
            // An event reaches a registration when its kind matches and the callback for that
            // event is set, so a null callback is passed over.
            switch (event.kind) {
            case Event::Gesture:
                // The one scripted position serves as both position arguments. The name pointer
                // belongs to the event and is good only during the call.
                if (r.kind == "gesture" && r.recognised) r.recognised(r.node, event.name.c_str(), &at, &at, r.cookie);
                break;
            case Event::HandCreate:
                if (r.kind == "hands" && r.handCreate) r.handCreate(r.node, event.id, &at, 0.0f, r.cookie);
                break;
            case Event::HandUpdate:
                if (r.kind == "hands" && r.handUpdate) r.handUpdate(r.node, event.id, &at, 0.0f, r.cookie);
                break;
            case Event::HandDestroy:
                if (r.kind == "hands" && r.handDestroy) r.handDestroy(r.node, event.id, 0.0f, r.cookie);
                break;
            case Event::NewUser:
                // The meaning of userFirst and userSecond depends on the kind: for "users" they
                // are the new and the lost handler, while "reenter" and "exit" use userFirst
                // alone.
                if (r.kind == "users" && r.userFirst) r.userFirst(r.node, event.id, r.cookie);
                break;
            case Event::LostUser:
                if (r.kind == "users" && r.userSecond) r.userSecond(r.node, event.id, r.cookie);
                break;
            case Event::UserReEnter:
                if (r.kind == "reenter" && r.userFirst) r.userFirst(r.node, event.id, r.cookie);
                break;
            case Event::UserExit:
                if (r.kind == "exit" && r.userFirst) r.userFirst(r.node, event.id, r.cookie);
                break;
            case Event::CalibrationStart:
                if (r.kind == "calibration" && r.calibrationStart) r.calibrationStart(r.node, event.id, r.cookie);
                break;
            case Event::CalibrationEnd:
                if (r.kind == "calibration" && r.calibrationEnd)
                    r.calibrationEnd(r.node, event.id, event.success ? 1 : 0, r.cookie);
                break;
            case Event::PoseDetected:
                if (r.kind == "pose" && r.poseDetected) r.poseDetected(r.node, event.name.c_str(), event.id, r.cookie);
                break;
            case Event::ErrorState:
                // This handler takes no node, as the registration belongs to a context; the
                // event's id is passed as the error state.
                if (r.kind == "error" && r.error) r.error(event.id, r.cookie);
                break;
            }
        }
    }
}

// Returns the first user with the id, or null if the script has none. The pointer goes into the
// state's list, so it must not be kept across a change to that list.
const openni_double::UserScript* findUser(UserId id) {
    for (const openni_double::UserScript& user : state().users)
        if (user.id == id) return &user;
    return nullptr;
}

// Fills a map's metadata from its script.
void fillMap(MapMetaData* map, const MapScript& script, uint32_t frameId) {
    if (!map) return;
    map->Res.X = script.width;
    map->Res.Y = script.height;
    // A full width of 0 means the same as the width. With width 320 and fullWidth 640 the map
    // reports 320 of 640 columns; with fullWidth 0 it reports 320 of 320. The height has no such
    // setting.
    map->FullRes.X = script.fullWidth ? script.fullWidth : script.width;
    map->FullRes.Y = script.height;
    map->PixelFormat = script.format;
    if (map->pOutput) {
        map->pOutput->nFrameID = frameId;
        map->pOutput->nDataSize = static_cast<uint32_t>(script.bytes.size());
        // The same clock answers xnOSGetTimeStamp, so a frame's age is 0 unless the test moves the
        // clock between the two calls.
        map->pOutput->nTimestamp = state().clock;
    }
}
// Null tells the caller that the frame has no data, either because the script marks the map absent
// or because it holds no bytes. Otherwise the pointer goes straight into the script's bytes.
const uint8_t* mapData(const MapScript& script) {
    return script.present && !script.bytes.empty() ? script.bytes.data() : nullptr;
}

// Allocates the three records as one block and links them, so the caller can follow pMap and
// pOutput at once. The counter lets a test see blocks that were not freed.
template <typename MetaData>
MetaData* allocateMetaData() {
    auto* block = new MetaDataBlock<MetaData>();
    block->map.pOutput = &block->output;
    block->meta.pMap = &block->map;
    ++state().liveMetaData;
    return &block->meta;
}
// MetaData must be the type the block was allocated with, since the cast leads back to that block.
// Freeing null does nothing and leaves the counter alone.
template <typename MetaData>
void freeMetaData(const MetaData* meta) {
    if (!meta) return;
    delete reinterpret_cast<const MetaDataBlock<MetaData>*>(meta);
    --state().liveMetaData;
}

// Applies the scripted scale and offset to X and Y and leaves Z as it is. With scale 2 and offset
// 320, X = 10 becomes 340, and the inverse gives (340 - 320) / 2 = 10. The inverse divides by the
// scale, so a script has to keep it non-zero.
void project(Point3D& point, bool toProjective) {
    const openni_double::State& s = state();
    if (toProjective) {
        point.X = point.X * s.scale[0] + s.offset[0];
        point.Y = point.Y * s.scale[1] + s.offset[1];
    } else {
        point.X = (point.X - s.offset[0]) / s.scale[0];
        point.Y = (point.Y - s.offset[1]) / s.scale[1];
    }
}

Status convert(const char* name, NodeHandle node, uint32_t count, const Point3D* in, Point3D* out,
               bool toProjective) {
    std::string points;
    // The points form a single argument in brackets, parted by spaces, as in "[(1,2,3) (4,5,6)]".
    // A count of 0 records "[]" and reads no point.
    for (uint32_t i = 0; i < count; ++i) points += (i ? " " : "") + text(&in[i]);
    record(name, text(node), text(count), "[" + points + "]");
    checkNode(name, node);
    Status status = statusOf(name);
    // A scripted failure leaves the output array untouched.
    if (status) return status;
    for (uint32_t i = 0; i < count; ++i) {
        // Each point is copied before it is changed and written, so the input and output may be
        // the same array.
        Point3D point = in[i];
        project(point, toProjective);
        out[i] = point;
    }
    return 0;
}

}  // namespace

// The pointer can be fetched once and kept across resets. References to things inside the state,
// such as list elements, do not survive one.
DOUBLE_EXPORT openni_double::State* openNIDoubleState() { return &state(); }

// Brings the double back to its starting script: no calls, registrations or statuses from before,
// and blank 640 x 480 maps. Contexts and nodes are freed here, so earlier handles must not be used
// again.
DOUBLE_EXPORT void openNIDoubleReset() {
    // Also restarts the live counters. Metadata blocks are not held in the allocations and outlive
    // the reset, so they should be freed before it; a later free would lower a counter that never
    // counted them.
    state() = openni_double::State();
    allocations().contexts.clear();
    allocations().nodes.clear();
    openni_double::State& s = state();
    // Joints 1 to 24 inclusive start as available. A test removes or adds numbers to change what
    // xnIsJointAvailable answers.
    for (int joint = 1; joint <= 24; ++joint) s.availableJoints.insert(joint);
    s.depth.fill16(640, 480, [](uint32_t, uint32_t) { return 0; });
    s.scene.fill16(640, 480, [](uint32_t, uint32_t) { return 0; });
    s.image.width = 640;
    s.image.height = 480;
    // Three bytes for each pixel, 640 * 480 * 3 = 921600 in all.
    s.image.bytes.assign(640 * 480 * 3, 0);
}

DOUBLE_EXPORT Status xnInit(Context** context) {
    record("xnInit", pointer(context));
    // On a scripted failure no context is made and the caller's pointer keeps its old value.
    if (Status status = statusOf("xnInit")) return status;
    allocations().contexts.push_back(std::make_unique<Context>());
    *context = allocations().contexts.back().get();
    ++state().liveContexts;
    return 0;
}

DOUBLE_EXPORT void xnContextRelease(Context* context) {
    record("xnContextRelease", text(context));
    if (!context) return;
    // A second release is reported and returns here, so the live count goes down once for each
    // context.
    if (context->released) return misuse("xnContextRelease on a released context");
    context->released = true;
    --state().liveContexts;
}

// Does the steps of registerOn by hand, because this registration belongs to a context and not to
// a node. The handle is optional here: without one the handler is still registered, but the caller
// has nothing to unregister it with.
DOUBLE_EXPORT Status xnRegisterToGlobalErrorStateChange(Context* context, ErrorStateChangedHandler handler,
                                                        void* cookieValue, CallbackHandle* handle) {
    record("xnRegisterToGlobalErrorStateChange", text(context), callback(handler), cookie(cookieValue),
           pointer(handle));
    checkContext("xnRegisterToGlobalErrorStateChange", context);
    if (Status status = statusOf("xnRegisterToGlobalErrorStateChange")) return status;
    Registration entry;
    entry.kind = "error";
    entry.context = context;
    entry.cookie = cookieValue;
    entry.error = handler;
    CallbackHandle made = addRegistration(entry);
    if (handle) *handle = made;
    return 0;
}

DOUBLE_EXPORT void xnUnregisterFromGlobalErrorStateChange(Context* context, CallbackHandle handle) {
    record("xnUnregisterFromGlobalErrorStateChange", text(context), pointer(handle));
    checkContext("xnUnregisterFromGlobalErrorStateChange", context);
    Registration* entry = registration(handle, "error");
    // Applies the tests of endRegistration, with the context in place of the node.
    if (!entry || !entry->live || entry->context != context)
        misuse("xnUnregisterFromGlobalErrorStateChange with an unknown handle");
    else
        entry->live = false;
}

// The allocation calls look up no status, so a script cannot make them fail.
DOUBLE_EXPORT SceneMetaData* xnAllocateSceneMetaData() {
    record("xnAllocateSceneMetaData");
    return allocateMetaData<SceneMetaData>();
}
DOUBLE_EXPORT DepthMetaData* xnAllocateDepthMetaData() {
    record("xnAllocateDepthMetaData");
    return allocateMetaData<DepthMetaData>();
}
DOUBLE_EXPORT ImageMetaData* xnAllocateImageMetaData() {
    record("xnAllocateImageMetaData");
    return allocateMetaData<ImageMetaData>();
}
DOUBLE_EXPORT void xnFreeSceneMetaData(const SceneMetaData* meta) {
    record("xnFreeSceneMetaData", meta ? "scene-md" : "null");
    freeMetaData(meta);
}
DOUBLE_EXPORT void xnFreeDepthMetaData(const DepthMetaData* meta) {
    record("xnFreeDepthMetaData", meta ? "depth-md" : "null");
    freeMetaData(meta);
}
DOUBLE_EXPORT void xnFreeImageMetaData(const ImageMetaData* meta) {
    record("xnFreeImageMetaData", meta ? "image-md" : "null");
    freeMetaData(meta);
}

// Creates one node of the requested type. The query and the errors object are recorded as present
// or null and are not read.
DOUBLE_EXPORT Status xnCreateAnyProductionTree(Context* context, ProductionNodeType type, NodeQuery* query,
                                               NodeHandle* node, EnumerationErrors* errors) {
    record("xnCreateAnyProductionTree", text(context), text(type), pointer(query), pointer(node), pointer(errors));
    checkContext("xnCreateAnyProductionTree", context);
    if (Status status = statusOf("xnCreateAnyProductionTree")) return status;
    // Tested after the scripted status, which therefore wins when both apply. Either failure
    // leaves the caller's handle unwritten.
    if (state().missingNodes.count(type)) return 0x10001;  // no module offers the node
    allocations().nodes.push_back(std::make_unique<InternalNodeData>());
    InternalNodeData* made = allocations().nodes.back().get();
    made->type = type;
    made->name = nodeName(type);
    *node = made;
    ++state().liveNodes;
    return 0;
}

DOUBLE_EXPORT void xnProductionNodeRelease(NodeHandle node) {
    record("xnProductionNodeRelease", text(node));
    if (!node) return;
    // Returns before the counter, so releasing a node twice does not lower the live count twice.
    if (node->released) return misuse("xnProductionNodeRelease on released " + node->name);
    node->released = true;
    --state().liveNodes;
}

namespace {
// The counterpart of nodeCall for functions that take nothing but a context.
Status contextCall(const char* name, Context* context) {
    record(name, text(context));
    checkContext(name, context);
    return statusOf(name);
}
}  // namespace

DOUBLE_EXPORT Status xnSetGlobalMirror(Context* context, Bool mirror) {
    record("xnSetGlobalMirror", text(context), text(mirror));
    checkContext("xnSetGlobalMirror", context);
    return statusOf("xnSetGlobalMirror");
}
DOUBLE_EXPORT Status xnStartGeneratingAll(Context* context) { return contextCall("xnStartGeneratingAll", context); }
// Does not wait. Pending events are raised on the calling thread before this returns, so handlers
// have run by the time the caller reads the frame. When the script fails the update, the events
// stay queued for the next successful one.
DOUBLE_EXPORT Status xnWaitAndUpdateAll(Context* context) {
    Status status = contextCall("xnWaitAndUpdateAll", context);
    if (!status) raiseEvents();
    return status;
}
// Behaves as xnWaitAndUpdateAll does; the two differ only in the name that is recorded and looked
// up for a status.
DOUBLE_EXPORT Status xnWaitNoneUpdateAll(Context* context) {
    Status status = contextCall("xnWaitNoneUpdateAll", context);
    if (!status) raiseEvents();
    return status;
}

DOUBLE_EXPORT Status xnRegisterGestureCallbacks(NodeHandle node, GestureRecognized recognised, GestureProgress progress,
                                                void* cookieValue, CallbackHandle* handle) {
    // The lambda captures by reference, which holds because registerOn calls it before returning.
    // The same goes for the other register functions.
    return registerOn("xnRegisterGestureCallbacks", "gesture", node, {callback(recognised), callback(progress)},
                      cookieValue, handle, [&](Registration& entry) {
                          entry.recognised = recognised;
                          entry.progress = progress;
                      });
}
DOUBLE_EXPORT void xnUnregisterGestureCallbacks(NodeHandle node, CallbackHandle handle) {
    unregisterCall("xnUnregisterGestureCallbacks", node, handle, "gesture");
}

DOUBLE_EXPORT Status xnRegisterHandCallbacks(NodeHandle node, HandCreate create, HandUpdate update, HandDestroy destroy,
                                             void* cookieValue, CallbackHandle* handle) {
    return registerOn("xnRegisterHandCallbacks", "hands", node, {callback(create), callback(update), callback(destroy)},
                      cookieValue, handle, [&](Registration& entry) {
                          entry.handCreate = create;
                          entry.handUpdate = update;
                          entry.handDestroy = destroy;
                      });
}
DOUBLE_EXPORT void xnUnregisterHandCallbacks(NodeHandle node, CallbackHandle handle) {
    unregisterCall("xnUnregisterHandCallbacks", node, handle, "hands");
}

DOUBLE_EXPORT Status xnRegisterUserCallbacks(NodeHandle node, UserHandler newUser, UserHandler lostUser,
                                             void* cookieValue, CallbackHandle* handle) {
    return registerOn("xnRegisterUserCallbacks", "users", node, {callback(newUser), callback(lostUser)}, cookieValue,
                      handle, [&](Registration& entry) {
                          entry.userFirst = newUser;
                          entry.userSecond = lostUser;
                      });
}
DOUBLE_EXPORT void xnUnregisterUserCallbacks(NodeHandle node, CallbackHandle handle) {
    unregisterCall("xnUnregisterUserCallbacks", node, handle, "users");
}

namespace {
// Shared by the registrations that have a single user handler. The kind alone tells raiseEvents
// which event they are for.
Status registerUserEvent(const char* name, const char* kind, NodeHandle node, UserHandler handler, void* cookieValue,
                         CallbackHandle* handle) {
    return registerOn(name, kind, node, {callback(handler)}, cookieValue, handle,
                      [&](Registration& entry) { entry.userFirst = handler; });
}
}  // namespace

DOUBLE_EXPORT Status xnRegisterToUserReEnter(NodeHandle node, UserHandler handler, void* cookieValue,
                                             CallbackHandle* handle) {
    return registerUserEvent("xnRegisterToUserReEnter", "reenter", node, handler, cookieValue, handle);
}
DOUBLE_EXPORT void xnUnregisterFromUserReEnter(NodeHandle node, CallbackHandle handle) {
    unregisterCall("xnUnregisterFromUserReEnter", node, handle, "reenter");
}
DOUBLE_EXPORT Status xnRegisterToUserExit(NodeHandle node, UserHandler handler, void* cookieValue,
                                          CallbackHandle* handle) {
    return registerUserEvent("xnRegisterToUserExit", "exit", node, handler, cookieValue, handle);
}
DOUBLE_EXPORT void xnUnregisterFromUserExit(NodeHandle node, CallbackHandle handle) {
    unregisterCall("xnUnregisterFromUserExit", node, handle, "exit");
}

DOUBLE_EXPORT Status xnRegisterCalibrationCallbacks(NodeHandle node, CalibrationStart start, CalibrationEnd end,
                                                    void* cookieValue, CallbackHandle* handle) {
    return registerOn("xnRegisterCalibrationCallbacks", "calibration", node, {callback(start), callback(end)},
                      cookieValue, handle, [&](Registration& entry) {
                          entry.calibrationStart = start;
                          entry.calibrationEnd = end;
                      });
}
DOUBLE_EXPORT void xnUnregisterCalibrationCallbacks(NodeHandle node, CallbackHandle handle) {
    unregisterCall("xnUnregisterCalibrationCallbacks", node, handle, "calibration");
}

DOUBLE_EXPORT Status xnRegisterToPoseCallbacks(NodeHandle node, PoseDetectionCallback detected,
                                               PoseDetectionCallback ended, void* cookieValue, CallbackHandle* handle) {
    return registerOn("xnRegisterToPoseCallbacks", "pose", node, {callback(detected), callback(ended)}, cookieValue,
                      handle, [&](Registration& entry) {
                          entry.poseDetected = detected;
                          entry.poseEnded = ended;
                      });
}
DOUBLE_EXPORT void xnUnregisterFromPoseCallbacks(NodeHandle node, CallbackHandle handle) {
    unregisterCall("xnUnregisterFromPoseCallbacks", node, handle, "pose");
}

DOUBLE_EXPORT Status xnSetSkeletonProfile(NodeHandle node, SkeletonProfile profile) {
    // The enumeration is recorded as its number, so expected calls name the profile by value.
    return nodeCall("xnSetSkeletonProfile", node, text(static_cast<int32_t>(profile)));
}
DOUBLE_EXPORT Status xnSetSkeletonSmoothing(NodeHandle node, float factor) {
    return nodeCall("xnSetSkeletonSmoothing", node, text(factor));
}
DOUBLE_EXPORT Status xnAddGesture(NodeHandle node, const char* gesture, BoundingBox3D* area) {
    return nodeCall("xnAddGesture", node, text(gesture), pointer(area));
}
DOUBLE_EXPORT Status xnRemoveGesture(NodeHandle node, const char* gesture) {
    return nodeCall("xnRemoveGesture", node, text(gesture));
}
// The position's coordinates are recorded, not just its presence, so a test can check where
// tracking was asked to start.
DOUBLE_EXPORT Status xnStartTracking(NodeHandle node, const Point3D* position) {
    return nodeCall("xnStartTracking", node, text(position));
}
DOUBLE_EXPORT Status xnStopTracking(NodeHandle node, UserId id) { return nodeCall("xnStopTracking", node, text(id)); }
// Answers from the script's needPose flag. The result is a Bool and not a Status, so a status
// scripted under this name has no effect.
DOUBLE_EXPORT Bool xnNeedPoseForSkeletonCalibration(NodeHandle node) {
    record("xnNeedPoseForSkeletonCalibration", text(node));
    checkNode("xnNeedPoseForSkeletonCalibration", node);
    return state().needPose ? 1 : 0;
}
DOUBLE_EXPORT Status xnStartPoseDetection(NodeHandle node, const char* pose, UserId user) {
    return nodeCall("xnStartPoseDetection", node, text(pose), text(user));
}
DOUBLE_EXPORT Status xnStopPoseDetection(NodeHandle node, UserId user) {
    return nodeCall("xnStopPoseDetection", node, text(user));
}
DOUBLE_EXPORT Status xnRequestSkeletonCalibration(NodeHandle node, UserId user, Bool force) {
    return nodeCall("xnRequestSkeletonCalibration", node, text(user), text(force));
}
// Only records the request. Whether the user counts as tracked comes from the tracked flag in the
// script, which the test sets itself.
DOUBLE_EXPORT Status xnStartSkeletonTracking(NodeHandle node, UserId user) {
    return nodeCall("xnStartSkeletonTracking", node, text(user));
}

DOUBLE_EXPORT Status xnConvertRealWorldToProjective(NodeHandle node, uint32_t count, const Point3D* world,
                                                    Point3D* projective) {
    // The last argument picks the direction: true applies scale and offset, false undoes them.
    return convert("xnConvertRealWorldToProjective", node, count, world, projective, true);
}
DOUBLE_EXPORT Status xnConvertProjectiveToRealWorld(NodeHandle node, uint32_t count, const Point3D* projective,
                                                    Point3D* world) {
    return convert("xnConvertProjectiveToRealWorld", node, count, projective, world, false);
}

// Returns nothing, so a scripted status is not consulted. A test imitates a missing frame through
// the depth script instead.
DOUBLE_EXPORT void xnGetDepthMetaData(NodeHandle node, DepthMetaData* meta) {
    TOV_RECORD_FRAME_CALL("xnGetDepthMetaData", text(node), meta ? "depth-md" : "null");
    checkNode("xnGetDepthMetaData", node);
    if (!meta) return;
    fillMap(meta->pMap, state().depth, state().frameId);
    // Points into the script's own bytes, without a copy, so the data is good until the test
    // changes them or resets the double.
    meta->pData = reinterpret_cast<const DepthPixel*>(mapData(state().depth));
}
DOUBLE_EXPORT void xnGetImageMetaData(NodeHandle node, ImageMetaData* meta) {
    TOV_RECORD_FRAME_CALL("xnGetImageMetaData", text(node), meta ? "image-md" : "null");
    checkNode("xnGetImageMetaData", node);
    if (!meta) return;
    fillMap(meta->pMap, state().image, state().frameId);
    meta->pData = mapData(state().image);
}
DOUBLE_EXPORT Status xnGetUserPixels(NodeHandle node, UserId user, SceneMetaData* meta) {
    TOV_RECORD_FRAME_CALL("xnGetUserPixels", text(node), text(user), meta ? "scene-md" : "null");
    checkNode("xnGetUserPixels", node);
    if (Status status = statusOf("xnGetUserPixels")) return status;
    // The scripted status is tested first, so a null meta gives this code only when the call was
    // not told to fail.
    if (!meta) return 0x10002;
    fillMap(meta->pMap, state().scene, state().frameId);
    meta->pData = reinterpret_cast<const Label*>(mapData(state().scene));
    return 0;
}

// On entry count holds the room in the users array, on return the number of ids written. With
// three scripted users and a count of 2, the first two ids are written and count stays 2; with a
// count of 5, it becomes 3.
DOUBLE_EXPORT Status xnGetUsers(NodeHandle node, UserId* users, uint16_t* count) {
    // Recorded before the count is overwritten, so the text shows the room the caller offered.
    TOV_RECORD_FRAME_CALL("xnGetUsers", text(node), pointer(users), count ? text(uint32_t(*count)) : "null");
    checkNode("xnGetUsers", node);
    if (Status status = statusOf("xnGetUsers")) return status;
    size_t n = 0;
    for (const openni_double::UserScript& user : state().users) {
        // Tested before the write, so a count of 0 writes nothing. It also keeps n within the 16
        // bits of the count.
        if (n == *count) break;
        users[n++] = user.id;
    }
    *count = static_cast<uint16_t>(n);
    return 0;
}
DOUBLE_EXPORT Status xnGetUserCoM(NodeHandle node, UserId id, Point3D* centre) {
    TOV_RECORD_FRAME_CALL("xnGetUserCoM", text(node), text(id), pointer(centre));
    checkNode("xnGetUserCoM", node);
    if (Status status = statusOf("xnGetUserCoM")) return status;
    const openni_double::UserScript* user = findUser(id);
    // The id is not in the script; the caller's point keeps its old value.
    if (!user) return 0x10003;
    *centre = user->centreOfMass;
    return 0;
}
DOUBLE_EXPORT Bool xnIsSkeletonTracking(NodeHandle node, UserId id) {
    TOV_RECORD_FRAME_CALL("xnIsSkeletonTracking", text(node), text(id));
    checkNode("xnIsSkeletonTracking", node);
    const openni_double::UserScript* user = findUser(id);
    // An id that is not in the script is answered as not tracked.
    return user && user->tracked ? 1 : 0;
}
// Takes no user: the set of available joints is one for the whole state, while the joints' values
// are scripted for each user.
DOUBLE_EXPORT Bool xnIsJointAvailable(NodeHandle node, SkeletonJoint joint) {
    TOV_RECORD_FRAME_CALL("xnIsJointAvailable", text(node), text(static_cast<int32_t>(joint)));
    checkNode("xnIsJointAvailable", node);
    return state().availableJoints.count(joint) ? 1 : 0;
}
// Fails in steps: first the scripted status, then an unknown user, then a joint the user's script
// lacks. The transformation is written only when none of these applies. Neither the tracked flag
// nor the set of available joints is looked at.
DOUBLE_EXPORT Status xnGetSkeletonJoint(NodeHandle node, UserId id, SkeletonJoint joint,
                                        SkeletonJointTransformation* transformation) {
    TOV_RECORD_FRAME_CALL("xnGetSkeletonJoint", text(node), text(id), text(static_cast<int32_t>(joint)), pointer(transformation));
    checkNode("xnGetSkeletonJoint", node);
    if (Status status = statusOf("xnGetSkeletonJoint")) return status;
    const openni_double::UserScript* user = findUser(id);
    if (!user) return 0x10003;
    auto found = user->joints.find(joint);
    if (found == user->joints.end()) return 0x10004;
    *transformation = found->second;
    return 0;
}

// Time stands still unless the test changes the clock, so results that depend on time can be
// repeated exactly.
DOUBLE_EXPORT Status xnOSGetTimeStamp(UInt64* stamp) {
    TOV_RECORD_FRAME_CALL("xnOSGetTimeStamp", pointer(stamp));
    *stamp = state().clock;
    return 0;
}
// Recorded through record and not the frame macro, so its texts are built even with recording off.
// As with strcmp, 0 means equal and only the sign of another result has a meaning.
DOUBLE_EXPORT int32_t xnOSStrCmp(const char* first, const char* second) {
    record("xnOSStrCmp", text(first), text(second));
    return std::strcmp(first, second);
}
