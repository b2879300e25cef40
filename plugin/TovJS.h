#pragma once
// TovJS: the plug-in object of one embedded instance. It draws nothing and
// handles no input: it is windowless, registers its browser host with the
// frame pump once ready, and makes the instance's TovJSAPI on first request.

#include "PluginCore.h"
#include "PluginEvents.h"
#include "PluginWindow.h"

class TovJS : public FB::PluginCore {
public:
    TovJS();
    ~TovJS() override;

    bool HandleEvent(FB::PluginEvent* event, FB::PluginEventSource* source) override;
    void onPluginReady() override;
    void shutdown() override;
    FB::JSAPIPtr createScriptObject() override;
    // Whatever the page's "windowless" parameter says.
    bool isWindowless() override;

    // Window events: none is handled, so the kit's default handling goes on.
    virtual bool onMouseDown(FB::MouseDownEvent* event, FB::PluginWindow* window);
    virtual bool onMouseUp(FB::MouseUpEvent* event, FB::PluginWindow* window);
    virtual bool onMouseMove(FB::MouseMoveEvent* event, FB::PluginWindow* window);
    virtual bool onAttached(FB::AttachedEvent* event, FB::PluginWindow* window);
    virtual bool onDetached(FB::DetachedEvent* event, FB::PluginWindow* window);

    // The ready hook's work: this instance's host joins the frame pump's
    // hosts, at the front.
    void registerBrowserHost();
};
