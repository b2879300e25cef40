#pragma once
// FB::PluginWindow: the drawing area of one plug-in instance, windowed or
// windowless; it raises the instance's window events.

#include <cstdint>

#include "PluginEvents.h"

namespace FB {

// What the browser tells of an instance's drawing area.
struct WindowContextWin {
    void* handle;
};
struct WindowContextWindowless {
    void* drawable;
};

class PluginWindow : public PluginEventSource {
public:
    explicit PluginWindow(bool windowless) : windowless(windowless) {}
    bool isWindowless() const { return windowless; }

    // Position and size within the page, in pixels.
    void setBounds(int32_t x, int32_t y, uint32_t width, uint32_t height) {
        m_x = x, m_y = y, m_width = width, m_height = height;
    }
    int32_t getX() const { return m_x; }
    int32_t getY() const { return m_y; }
    uint32_t getWidth() const { return m_width; }
    uint32_t getHeight() const { return m_height; }

private:
    bool windowless;
    int32_t m_x = 0, m_y = 0;
    uint32_t m_width = 0, m_height = 0;
};

}  // namespace FB
