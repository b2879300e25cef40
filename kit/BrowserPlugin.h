#pragma once
// FB::BrowserPlugin: the base of a browser shell of one instance. It asks
// the process-wide factory for the instance's plug-in object and owns it.

#include <string>

#include <boost/noncopyable.hpp>

#include "FactoryBase.h"
#include "PluginCore.h"

namespace FB {

class BrowserPlugin : boost::noncopyable {
public:
    explicit BrowserPlugin(const std::string& mimeType);
    virtual ~BrowserPlugin();

    // The library's path, for the plug-in object.
    virtual void setFSPath(const std::string& path);
    const PluginCorePtr& plugin() const { return pluginMain; }

protected:
    FactoryBasePtr factory;
    PluginCorePtr pluginMain;
    std::string mimeType;
};

}  // namespace FB
