#pragma once
// FB::PluginCore: the base of a plug-in object, one per embedded instance.
// The browser shell sets the host, passes the page's parameters and the
// window, reports the instance ready and later shuts it down. The plug-in
// supplies the event handling and its scriptable object.

#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>

#include "APITypes.h"
#include "BrowserHost.h"
#include "JSAPI.h"
#include "PluginEvents.h"
#include "PluginWindow.h"

namespace FB {

// Through PluginEventSink, also a boost::enable_shared_from_this<PluginEventSink>.
class PluginCore : public PluginEventSink, boost::noncopyable {
public:
    PluginCore();
    ~PluginCore() override;

    // (HandleEvent of PluginEventSink is the plug-in's.)

    virtual void SetHost(const BrowserHostPtr& host);
    virtual PluginWindow* GetWindow() const;
    // Set by the shell for an instance that is only a scriptable object, with
    // no drawing area.
    virtual void setScriptingOnly(bool scriptingOnly);
    virtual bool isScriptingOnly() const;
    // The window comes and goes: the plug-in is attached to it as an observer
    // and gets an AttachedEvent, and a DetachedEvent before it goes.
    virtual void SetWindow(PluginWindow* window);
    virtual void ClearWindow();
    // Marks the instance ready and calls onPluginReady as its last step.
    virtual void setReady();

    // Hooks for the plug-in.
    virtual void onPluginReady() {}
    virtual void shutdown() {}
    // The instance's scriptable object, made on the first request.
    virtual JSAPIPtr createScriptObject() = 0;
    // The cached scriptable object, made through createScriptObject when none is cached.
    virtual JSAPIPtr getRootJSAPI();
    // Reads the "windowless" parameter.
    virtual bool isWindowless();

    virtual void setFSPath(const std::string& path);
    virtual std::string getFSPath() const;
    // The page's parameters (the embedding element's attributes), by name.
    virtual void setParams(const VariantMap& params);
    // A parameter's value, or an empty value when the page did not set it.
    virtual variant getParam(const std::string& name) const;

    bool isReady() const { return m_ready; }

protected:
    BrowserHostPtr m_host;
    JSAPIPtr m_api;
    PluginWindow* m_Window = nullptr;
    VariantMap m_params;
    std::string m_filesystemPath;
    bool m_scriptingOnly = false;
    bool m_ready = false;
};

}  // namespace FB
