#pragma once
// PluginFactory: the process-wide factory through which the kit makes TovJS
// objects, learns the logging choices, and starts and stops the frame pump.

#include "FactoryBase.h"

class PluginFactory : public FB::FactoryBase {
public:
    FB::PluginCorePtr createPluginObject(const std::string& mimeType) override;
    void globalPluginInitialize() override;
    void globalPluginDeinitialize() override;
    // The debugger's output, at Debug level; no log file.
    void pluginLoggingMethods(FB::Log::LogMethodList& methods) override;
    FB::Log::LogLevel pluginLogLevel() override;
};
