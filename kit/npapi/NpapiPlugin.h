#pragma once
// FB::Npapi::NpapiPlugin: the NPAPI shell of one instance, and the NPP_
// functions that the browser calls for it.

#include <memory>
#include <string>

#include "BrowserPlugin.h"
#include "NpapiBrowserHost.h"
#include "npapi.h"

namespace FB {
namespace Npapi {

class NpapiPlugin : public BrowserPlugin {
public:
    NpapiPlugin(const NpapiBrowserHostPtr& host, const std::string& mimeType);
    ~NpapiPlugin() override;

    // The page's parameters; the plug-in object gets the host and is ready.
    // A parameter "onload" names a page function that is then called, once
    // NPP_New is done, with the instance's scriptable object.
    virtual void init(int16_t argc, char* argn[], char* argv[]);
    virtual NPError GetValue(NPPVariable variable, void* value);
    virtual NPError SetWindow(NPWindow* window);
    virtual int16_t HandleEvent(void* event);
    // NPP_Destroy: the plug-in object's shutdown hook, the object released,
    // the host shut down.
    virtual void shutdown();

    const NpapiBrowserHostPtr& host() const { return m_host; }

protected:
    void scheduleOnload();
    static void callOnload(PluginCore& plugin, NpapiBrowserHost& host, const std::string& function);

    NpapiBrowserHostPtr m_host;
    std::unique_ptr<PluginWindow> window;
    std::string pluginName;
    std::string pluginDescription;
};

}  // namespace Npapi
}  // namespace FB

extern "C" {
NPError NPP_New(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                NPSavedData* saved);
NPError NPP_Destroy(NPP instance, NPSavedData** save);
NPError NPP_SetWindow(NPP instance, NPWindow* window);
NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype);
NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason);
void NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fname);
int32_t NPP_WriteReady(NPP instance, NPStream* stream);
int32_t NPP_Write(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
void NPP_Print(NPP instance, NPPrint* platformPrint);
int16_t NPP_HandleEvent(NPP instance, void* event);
void NPP_URLNotify(NPP instance, const char* url, NPReason reason, void* notifyData);
NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value);
NPError NPP_SetValue(NPP instance, NPNVariable variable, void* value);
}
