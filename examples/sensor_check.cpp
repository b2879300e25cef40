// Tells which sensor runtimes this machine offers, the way the plug-in looks
// for them.
#include <cstdio>

#include "Library.h"

int main() {
    struct Runtime { const wchar_t* name; const char* label; } runtimes[] = {
        {L"Kinect10.dll", "Kinect runtime"},
        {L"OpenNI.dll", "OpenNI runtime"},
    };
    int found = 0;
    for (const Runtime& runtime : runtimes) {
        bool present = platform::probeLibrary(runtime.name) != nullptr;
        std::printf("%-15s %-16s %s\n", runtime.label, platform::nativeLibraryName(runtime.name).c_str(),
                    present ? "found" : "not found");
        found += present;
    }
    std::printf(found ? "a sensor runtime is installed\n" : "no sensor runtime is installed\n");
    return 0;
}
