#pragma once
// FB::FactoryBase: the plug-in's one factory, through which the kit makes
// plug-in objects, learns the logging choices and starts and stops the
// plug-in's process-wide work.
//
// The plug-in defines these functions; the kit calls them:
//   FB::FactoryBasePtr factoryInstance();     the process-wide factory (same object each call)
//   std::string pluginName();                 the plug-in's name
//   std::string pluginDescription(const std::string& mimeType);
//   std::string pluginMimeDescription();      "type:extensions:description;..." for the browser

#include <cstdint>
#include <string>

#include <boost/noncopyable.hpp>

#include "APITypes.h"
#include "PluginWindow.h"
#include "logging.h"

namespace FB {

namespace Npapi {
class NpapiPlugin;
class NpapiBrowserHost;
typedef boost::shared_ptr<NpapiPlugin> NpapiPluginPtr;
typedef boost::shared_ptr<NpapiBrowserHost> NpapiBrowserHostPtr;
}  // namespace Npapi

class FactoryBase : boost::noncopyable {
public:
    FactoryBase();
    virtual ~FactoryBase();

    // A new plug-in object for an instance of the MIME type.
    virtual PluginCorePtr createPluginObject(const std::string& mimeType) = 0;
    // Once per activation of the library (first module set up), after the
    // start of logging; and once per deactivation, before its end.
    virtual void globalPluginInitialize();
    virtual void globalPluginDeinitialize();
    // The NPAPI shell of one instance.
    virtual Npapi::NpapiPluginPtr createNpapiPlugin(const Npapi::NpapiBrowserHostPtr& host,
                                                    const std::string& mimeType);
    // Logging choices: outputs (appended to the list) and level.
    virtual void pluginLoggingMethods(Log::LogMethodList& methods);
    virtual Log::LogLevel pluginLogLevel();
    // Window wrappers of a windowed and of a windowless instance.
    virtual PluginWindow* createPluginWindowWin(const WindowContextWin& context);
    virtual PluginWindow* createPluginWindowless(const WindowContextWindowless& context);
    // The COM wrapper of a scriptable object for the ActiveX side (an
    // IDispatch*, AddRef'd; null outside Windows or for a host that is not
    // an ActiveX one), and the registry update that the ActiveX side falls
    // back on when the library's own registration fails: the kit has none of
    // its own, so it answers kNotImplemented and the failure stands.
    virtual void* createCOMJSObject(const BrowserHostPtr& host, const JSAPIWeakPtr& api, bool autoRelease);
    virtual int32_t updateWindowsRegistry(bool install);

    std::string getPluginName(const std::string& mimeType = "");
    std::string getPluginDescription(const std::string& mimeType = "");
    std::string getMimeDescription();
};

// HRESULT "not implemented", the answer of the registry update.
constexpr int32_t kNotImplemented = static_cast<int32_t>(0x80004001u);

}  // namespace FB

FB::FactoryBasePtr factoryInstance();
std::string pluginName();
std::string pluginDescription(const std::string& mimeType);
std::string pluginMimeDescription();
