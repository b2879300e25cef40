#pragma once
// The abstract sensor that the plug-in drives, and the map values it publishes.
//
// Maps are 160x120 samples, row by row. Each map value is empty until its back
// end first writes it, then the base64 text of the latest requested map:
// colour 3 bytes a sample (76800 characters), depth and user label 16 bits a
// sample, low byte first (51200 characters each).

#include <cstdint>
#include <string>
#include <vector>

#include "MapText.h"
#include "variant.h"

class Sensor {
public:
    Sensor();
    virtual ~Sensor();

    // Polls the runtime without waiting. True when a new frame was read, the
    // frame JSON rewritten and the requested map values refreshed.
    virtual bool ReadFrame(bool updateDepth, bool updateImage, bool updateLabelMap) = 0;
    // Set up and not failed. Once false, false for good.
    virtual bool IsConnected() = 0;
    // The latest frame JSON text; empty before the first new frame.
    virtual const std::string& GetFrameJson() = 0;
    // Points as flat lists, three numbers a point; numbers after the last
    // whole triple are ignored.
    virtual std::vector<FB::variant> ConvertWorldToImageSpace(const std::vector<double>& points) = 0;
    virtual std::vector<FB::variant> ConvertImageToWorldSpace(const std::vector<double>& points) = 0;
    // Hand tracking controls; only back ends with hand points override them.
    virtual void StopTrackingPoint(int id);
    virtual void SetHandRaise(bool enable);

    FB::variant imageMap;
    FB::variant depthMap;
    FB::variant labelMap;
    // Pre-sized text buffers that the encoders overwrite in place; their
    // lengths never change.
    std::string imageBuffer;
    std::string depthBuffer;
    std::string labelBuffer;
};
