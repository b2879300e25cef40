#pragma once
// Events that a plug-in window raises, and the two ends that pass them on:
// FB::PluginEventSource (a window) sends each event to its attached
// FB::PluginEventSink objects (the plug-in object).

#include <mutex>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

namespace FB {

class PluginEvent {
public:
    virtual ~PluginEvent() = default;
};

class MouseButtonEvent : public PluginEvent {
public:
    enum MouseButton { MouseButton_None, MouseButton_Left, MouseButton_Right, MouseButton_Middle };
    MouseButtonEvent(MouseButton button, int x, int y) : m_Btn(button), m_x(x), m_y(y) {}
    MouseButton m_Btn;
    int m_x;
    int m_y;
};

class MouseDownEvent : public MouseButtonEvent {
public:
    using MouseButtonEvent::MouseButtonEvent;
};

class MouseUpEvent : public MouseButtonEvent {
public:
    using MouseButtonEvent::MouseButtonEvent;
};

class MouseMoveEvent : public PluginEvent {
public:
    MouseMoveEvent(int x, int y) : m_x(x), m_y(y) {}
    int m_x;
    int m_y;
};

// The window became usable by the plug-in, and stopped being so.
class AttachedEvent : public PluginEvent {};
class DetachedEvent : public PluginEvent {};

class PluginEventSource;

// Shared ownership of sinks is the rule: a source keeps only weak pointers.
class PluginEventSink : public boost::enable_shared_from_this<PluginEventSink> {
public:
    virtual ~PluginEventSink() = default;
    // True when the sink handled the event.
    virtual bool HandleEvent(PluginEvent* event, PluginEventSource* source) = 0;
};

typedef boost::shared_ptr<PluginEventSink> PluginEventSinkPtr;

class PluginEventSource {
public:
    virtual ~PluginEventSource() = default;

    virtual void AttachObserver(const PluginEventSinkPtr& sink);
    virtual void DetachObserver(const PluginEventSinkPtr& sink);
    // Offers the event to each attached sink in turn until one handles it.
    virtual bool SendEvent(PluginEvent* event);

private:
    std::mutex observersMutex;
    std::vector<boost::weak_ptr<PluginEventSink>> observers;
};

}  // namespace FB
