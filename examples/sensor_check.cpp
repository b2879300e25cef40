// The sensor layer on its own: finds a sensor the way the plug-in does, reads
// frames from it for a second, and prints what page script would receive.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "Library.h"
#include "SensorChoice.h"

int main() {
    boost::shared_ptr<Sensor> sensor = createSensor();
    // What the choice loaded: a connected Kinect sensor leaves OpenNI unprobed.
    for (const wchar_t* name : {L"Kinect10.dll", L"OpenNI.dll"})
        std::printf("%-14ls %s\n", name, platform::findLoadedLibrary(name) ? "loaded" : "not loaded");
    if (!sensor || !sensor->IsConnected()) {
        std::printf("no connected sensor\n");
        releaseSensorSdks();
        return 0;
    }
    std::printf("sensor connected; reading frames for one second, 30 ms apart\n");
    int frames = 0;
    std::string last;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end) {
        if (sensor->ReadFrame(true, true, true)) {
            ++frames;
            last = sensor->GetFrameJson();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    std::printf("%d new frames\n", frames);
    if (frames) {
        std::printf("depth map %zu, colour map %zu, label map %zu base64 characters\n",
                    sensor->depthMap.convert_cast<std::string>().size(),
                    sensor->imageMap.convert_cast<std::string>().size(),
                    sensor->labelMap.convert_cast<std::string>().size());
        std::printf("last frame JSON (%zu characters):\n%.600s%s\n", last.size(), last.c_str(),
                    last.size() > 600 ? " ..." : "");
    }
    sensor.reset();
    releaseSensorSdks();
    return 0;
}
