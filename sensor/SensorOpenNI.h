#pragma once
// The sensor back end on the OpenNI 1.x runtime with its user, hands and
// gesture nodes.

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "FrameJson.h"
#include "OpenNIApi.h"
#include "Sensor.h"

// One hand point that the runtime tracks.
struct TrackedHand {
    uint32_t id;
    uint32_t userId;  // label under the hand when it was created, 0 for none
    float position[3];
    float focusPosition[3];  // where tracking started
};

class SensorOpenNI : public Sensor {
public:
    SensorOpenNI();
    ~SensorOpenNI() override;
    SensorOpenNI(const SensorOpenNI&) = delete;
    SensorOpenNI& operator=(const SensorOpenNI&) = delete;

    bool ReadFrame(bool updateDepth, bool updateImage, bool updateLabelMap) override;
    bool IsConnected() override;
    const std::string& GetFrameJson() override;
    std::vector<FB::variant> ConvertWorldToImageSpace(const std::vector<double>& points) override;
    std::vector<FB::variant> ConvertImageToWorldSpace(const std::vector<double>& points) override;
    void StopTrackingPoint(int id) override;
    void SetHandRaise(bool enable) override;

    // The runtime's error-state callback; the cookie is the sensor.
    static void TOV_OPENNI_CALLBACK ErrorCallback(openni::Status errorState, void* cookie);

private:
    struct Callbacks;  // the runtime's entry points into the sensor
    friend struct Callbacks;

    // The label of the user-label map under a world point, 0 for none.
    int userLabelAt(float x, float y, float z);
    // Gives the context back, its error-state registration ended first.
    void releaseContext();
    // Ends the node registrations that were made.
    void endNodeRegistrations();
    // The first entry of trackedHands with this id, or the end.
    std::list<TrackedHand>::iterator firstHand(uint32_t id);
    // Map space to world space (toWorld) or back, through the runtime.
    std::vector<FB::variant> convertPoints(const std::vector<double>& values, bool toWorld);
    // Full X resolution of the depth map of the last update, 0 before one.
    uint32_t depthFullWidth() const;

    // The frame's tree, rewritten in place from the runtime and the hand
    // list: a tree kept from the last frame keeps its objects, arrays and
    // keys, and writes the same text as a fresh one.
    void frameToJson(Json::Value& root);
    void handsToJson(Json::Value& hands);
    void usersToJson(Json::Value& users);
    void jointsToJson(Json::Value& joints, openni::UserId user);
    void positionToJson(Json::Value& point, float x, float y, float z);
    void rotationToJson(Json::Value& rotation, const openni::Matrix3X3& matrix);
    // Tests write a fresh tree of the same frame to compare with the kept one.
    friend struct FrameTreeCheck;

    std::list<TrackedHand> trackedHands;
    std::set<uint32_t> exitedUsers;
    FrameJsonWriter jsonWriter;
    Json::Value frameTree;  // the last frame's, rewritten by the next
    int32_t lastFrameId = -1;  // no frame taken yet; a runtime reaches this id only after 2^32 - 1 frames
    openni::SceneMetaData* sceneMetaData = nullptr;
    openni::DepthMetaData* depthMetaData = nullptr;
    openni::ImageMetaData* imageMetaData = nullptr;
    std::string frameJson;
    uint64_t lastNewFrameTime = UINT64_MAX;  // clock not started
    openni::Context* context = nullptr;
    openni::NodeHandle deviceNode = nullptr;
    openni::NodeHandle depthNode = nullptr;
    openni::NodeHandle gestureNode = nullptr;
    openni::NodeHandle handsNode = nullptr;
    openni::NodeHandle userNode = nullptr;
    openni::NodeHandle imageNode = nullptr;
    bool initialised = false;
    bool failed = false;
    bool hasImage = false;
    openni::CallbackHandle errorCallbackHandle = nullptr;
    // The node registrations, kept so that the destructor can end them before
    // it gives the nodes back: a runtime that keeps a node alive must not call
    // into a sensor that is gone.
    openni::CallbackHandle gestureCallbacksHandle = nullptr;
    openni::CallbackHandle handCallbacksHandle = nullptr;
    openni::CallbackHandle userCallbacksHandle = nullptr;
    openni::CallbackHandle userReEnterHandle = nullptr;
    openni::CallbackHandle userExitHandle = nullptr;
    openni::CallbackHandle calibrationCallbacksHandle = nullptr;
    openni::CallbackHandle poseCallbacksHandle = nullptr;
    bool depthFrameRead = false;  // depthMetaData holds a frame's values
};

// The process-wide OpenNI sensor: the held one while it is connected, else a
// new one (the old one given back first when nobody else holds it).
boost::shared_ptr<SensorOpenNI> sharedOpenNISensor();
