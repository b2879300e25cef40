#pragma once
// The sensor of the Kinect 1.x runtime: skeleton tracking, a 320x240 depth
// stream with player index and a 640x480 colour stream, polled without
// waiting. The runtime is never linked: it is found by its Windows name and
// its exports resolved by ordinal, at first use.

#include <boost/shared_ptr.hpp>
#include <json/json.h>

#include <string>
#include <vector>

#include "FrameJson.h"
#include "KinectMath.h"
#include "KinectRuntime.h"
#include "Sensor.h"

class SensorKinectSDK : public Sensor {
public:
    // instanceName: the name the runtime gave to the status callback, or
    // null for the first sensor. It is only handed back to the runtime.
    explicit SensorKinectSDK(const wchar_t* instanceName = nullptr);
    ~SensorKinectSDK() override;

    bool ReadFrame(bool updateDepth, bool updateImage, bool updateLabelMap) override;
    bool IsConnected() override;
    const std::string& GetFrameJson() override;
    std::vector<FB::variant> ConvertWorldToImageSpace(const std::vector<double>& points) override;
    std::vector<FB::variant> ConvertImageToWorldSpace(const std::vector<double>& points) override;

private:
    SensorKinectSDK(const SensorKinectSDK&) = delete;
    SensorKinectSDK& operator=(const SensorKinectSDK&) = delete;

    // The next frame of a stream, waiting 0 ms, with its texture locked and
    // holding rows x rowBytes; false, with nothing held, for any other frame.
    bool lockNextFrame(kinect::Handle stream, kinect::ImageFrame& frame, kinect::LockedRect& locked, int32_t rowBytes,
                       int32_t rows);
    void unlockFrame(kinect::Handle stream, kinect::ImageFrame& frame);
    bool readDepthAndLabels(const kinect::SkeletonFrame& frame, bool updateDepth, bool updateLabelMap);
    bool readColour();
    // The frame's tree, rewritten in place from the smoothed skeleton frame:
    // a tree kept from the last frame keeps its objects, arrays and keys, and
    // writes the same text as a fresh one.
    void frameToJson(Json::Value& root, const kinect::SkeletonFrame& frame) const;
    // Tests write a fresh tree of the same frame to compare with the kept one.
    friend struct FrameTreeCheck;

    kinect::RuntimeSensor* runtimeSensor = nullptr;
    bool connected = false;
    bool failed = false;
    kinect::Handle imageStream = nullptr;
    kinect::Handle depthStream = nullptr;
    std::string frameJson;
    FrameJsonWriter jsonWriter;
    Json::Value frameTree;  // the last frame's, rewritten by the next
};

// True when the runtime library is loaded or could be loaded; registers
// onKinectStatus with it on the way.
bool probeKinectRuntime();

// The process-wide Kinect sensor, made anew first when there is none or it is
// not connected. Never empty; connected or not.
boost::shared_ptr<SensorKinectSDK> sharedKinectSensor();

// The runtime's device-status callback: a device with status 0 replaces the
// process-wide sensor with a new one for that instance, connected or not.
// Runs on the runtime's own thread.
void KINECT_CALL onKinectStatus(kinect::Result status, const wchar_t* instanceName, const wchar_t* uniqueDeviceName,
                                void* userData);

// Makes point a runtime position (metres) as a frame-text point (millimetres).
void kinectPositionToJson(Json::Value& point, float x, float y, float z);

// Makes numbers the nine floats of an orientation, in their stored order.
void kinectRotationToJson(Json::Value& numbers, const tov::Matrix3& rotation);
