#include "PluginFactory.h"

#include <boost/make_shared.hpp>

#include "FramePump.h"
#include "TovJS.h"

FB::PluginCorePtr PluginFactory::createPluginObject(const std::string&) {
    return boost::make_shared<TovJS>();
}

void PluginFactory::globalPluginInitialize() { startFramePump(); }

void PluginFactory::globalPluginDeinitialize() { stopFramePump(); }

void PluginFactory::pluginLoggingMethods(FB::Log::LogMethodList& methods) {
    methods.emplace_back(FB::Log::LogMethod_Console, std::string());
}

FB::Log::LogLevel PluginFactory::pluginLogLevel() { return FB::Log::LogLevel_Debug; }

FB::FactoryBasePtr factoryInstance() {
    // Made on first use; the reference is released at exit, before the frame
    // pump's state (constructed earlier) is destroyed.
    static FB::FactoryBasePtr factory = boost::make_shared<PluginFactory>();
    return factory;
}
