#include "FactoryBase.h"

namespace FB {

FactoryBase::FactoryBase() = default;

FactoryBase::~FactoryBase() = default;

void FactoryBase::globalPluginInitialize() {}

void FactoryBase::globalPluginDeinitialize() {}

void FactoryBase::pluginLoggingMethods(Log::LogMethodList&) {}

Log::LogLevel FactoryBase::pluginLogLevel() { return Log::LogLevel_Info; }

PluginWindow* FactoryBase::createPluginWindowWin(const WindowContextWin&) { return new PluginWindow(false); }

PluginWindow* FactoryBase::createPluginWindowless(const WindowContextWindowless&) { return new PluginWindow(true); }

#ifndef _WIN32
// Windows: the ActiveX shell's (activex/COMJavascriptObject.cpp).
void* FactoryBase::createCOMJSObject(const BrowserHostPtr&, const JSAPIWeakPtr&, bool) { return nullptr; }
#endif

int32_t FactoryBase::updateWindowsRegistry(bool) { return kNotImplemented; }

std::string FactoryBase::getPluginName(const std::string&) { return ::pluginName(); }

std::string FactoryBase::getPluginDescription(const std::string& mimeType) { return ::pluginDescription(mimeType); }

std::string FactoryBase::getMimeDescription() { return ::pluginMimeDescription(); }

}  // namespace FB
