#include "BrowserPlugin.h"

namespace FB {

BrowserPlugin::BrowserPlugin(const std::string& mimeType)
    : factory(::factoryInstance()), pluginMain(factory->createPluginObject(mimeType)), mimeType(mimeType) {
    if (!pluginMain) throw std::runtime_error("the factory made no plug-in object");
}

BrowserPlugin::~BrowserPlugin() = default;

void BrowserPlugin::setFSPath(const std::string& path) { pluginMain->setFSPath(path); }

}  // namespace FB
