/*
 * Carries the browser's NPP_ calls to the instance they concern. NPP_New builds a host and a
 * plug-in shell and stores a heap-allocated shared pointer to the shell in the instance's pdata;
 * later calls find it there through pluginOf, and NPP_Destroy deletes it. The shell gives the
 * plug-in object its parameters, host and window, and at the end takes these down with the host
 * last. guardedCall turns exceptions from creation, window, value and destruction calls into error
 * codes, since none may cross into the browser's C interface.
 */
#include "NpapiPlugin.h"

#include <boost/make_shared.hpp>

#include "NpapiModule.h"
#include "logging.h"

namespace FB {

Npapi::NpapiPluginPtr FactoryBase::createNpapiPlugin(const Npapi::NpapiBrowserHostPtr& host,
                                                     const std::string& mimeType) {
    return boost::make_shared<Npapi::NpapiPlugin>(host, mimeType);
}

namespace Npapi {

// The name and description are kept as members because GetValue hands out pointers into them,
// which hold as long as this object lives.
NpapiPlugin::NpapiPlugin(const NpapiBrowserHostPtr& host, const std::string& mimeType)
    : BrowserPlugin(mimeType),
      m_host(host),
      pluginName(factory->getPluginName(mimeType)),
      pluginDescription(factory->getPluginDescription(mimeType)) {
    setFSPath(modulePath());
}

NpapiPlugin::~NpapiPlugin() = default;

void NpapiPlugin::init(int16_t argc, char* argn[], char* argv[]) {
    VariantMap params;
    // A null name is skipped and a null value becomes an empty string: names onload and x with
    // values start and null give onload=start and x empty. A repeated name keeps its last value.
    for (int16_t i = 0; i < argc; ++i)
        if (argn[i]) params[argn[i]] = std::string(argv[i] ? argv[i] : "");
    pluginMain->setParams(params);
    pluginMain->SetHost(m_host);
    if (pluginMain->isWindowless()) {
        NPP npp = m_host->getNPP();
        // The value travels in the pointer itself, with nothing behind it: null is false and 1 is
        // true. An older browser may lack setvalue, hence the test.
        if (browser().setvalue) browser().setvalue(npp, NPPVpluginWindowBool, nullptr);  // false: windowless
        if (browser().setvalue) browser().setvalue(npp, NPPVpluginTransparentBool, reinterpret_cast<void*>(1));
    }
    // Comes after the parameters, the host and the windowless settings, so the plug-in object has
    // them all when it is told that it is ready.
    pluginMain->setReady();
    scheduleOnload();
}

void NpapiPlugin::scheduleOnload() {
    variant onload = pluginMain->getParam("onload");
    if (!onload.is_of_type<std::string>() || onload.cast<std::string>().empty()) return;
    // After NPP_New has returned: the page is not run from inside it.
    boost::weak_ptr<PluginCore> weakPlugin = pluginMain;
    // Both pointers are weak so that a queued call does not keep a destroyed instance alive. If
    // the plug-in object or the host is gone when the task runs, the page's function is not
    // called.
    boost::weak_ptr<NpapiBrowserHost> weakHost = m_host;
    std::string function = onload.cast<std::string>();
    m_host->ScheduleOnMainThread([weakPlugin, weakHost, function] {
        PluginCorePtr plugin = weakPlugin.lock();
        NpapiBrowserHostPtr host = weakHost.lock();
        if (plugin && host) callOnload(*plugin, *host, function);
    });
}

// Calls the page's function of that name with the instance's scriptable object.
void NpapiPlugin::callOnload(PluginCore& plugin, NpapiBrowserHost& host, const std::string& function) {
    NPP npp = host.getNPP();
    NPObject* window = host.windowObject();
    if (!npp || !window) return;
    // The wrapper comes with a reference for this function, released after the call; a page that
    // wants to keep the object holds its own.
    NPObject* api = host.getScriptableObject(plugin.getRootJSAPI());
    if (api) {
        NPVariant argument, ignored;
        argument.type = NPVariantType_Object;
        argument.value.objectValue = api;
        // ignored is released only after a successful call, because a failed one may leave it
        // unset.
        if (browser().invoke(npp, window, NpapiBrowserHost::identifier(function), &argument, 1, &ignored))
            browser().releasevariantvalue(&ignored);
        browser().releaseobject(api);
    }
    browser().releaseobject(window);
}

NPError NpapiPlugin::GetValue(NPPVariable variable, void* value) {
    switch (variable) {
    case NPPVpluginNameString: *static_cast<const char**>(value) = pluginName.c_str(); return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
        *static_cast<const char**>(value) = pluginDescription.c_str();
        return NPERR_NO_ERROR;
    case NPPVpluginNeedsXEmbed: *static_cast<NPBool*>(value) = 0; return NPERR_NO_ERROR;
    case NPPVpluginScriptableNPObject: {
        // Retained for the browser, as it expects.
        NPObject* object = m_host->getScriptableObject(pluginMain->getRootJSAPI());
        *static_cast<NPObject**>(value) = object;
        return object ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
    }
    default: return NPERR_GENERIC_ERROR;
    }
}

NPError NpapiPlugin::SetWindow(NPWindow* npwindow) {
    // A missing structure, or a windowed one without a handle, means that the window is going
    // away. A drawable with a null handle does not count as that.
    if (!npwindow || (!npwindow->window && npwindow->type == NPWindowTypeWindow)) {
        // The plug-in object holds a raw pointer to the window, so it must let go before the
        // window is deleted.
        pluginMain->ClearWindow();
        window.reset();
        return NPERR_NO_ERROR;
    }
    // The window object is made by the first call, its kind chosen by the type; later calls reuse
    // it and pass on the new bounds until it is cleared.
    if (!window) {
        if (npwindow->type == NPWindowTypeDrawable)
            window.reset(factory->createPluginWindowless(WindowContextWindowless{npwindow->window}));
        else
            window.reset(factory->createPluginWindowWin(WindowContextWin{npwindow->window}));
    }
    // Bounds are set first, so the plug-in object meets a window that already has its size.
    window->setBounds(npwindow->x, npwindow->y, npwindow->width, npwindow->height);
    pluginMain->SetWindow(window.get());
    return NPERR_NO_ERROR;
}

int16_t NpapiPlugin::HandleEvent(void*) { return 0; }

// The order matters: the plug-in object loses its window, runs its shutdown hook and is released,
// and then the window goes. The host is shut down last, so that the earlier steps can still use
// it.
void NpapiPlugin::shutdown() {
    pluginMain->ClearWindow();
    pluginMain->shutdown();
    // The plug-in object may go now; its scriptable object lives on while
    // the page or the frame pump hold it.
    pluginMain.reset();
    window.reset();
    m_host->shutdown();
}

}  // namespace Npapi
}  // namespace FB

using FB::Npapi::NpapiPlugin;
using FB::Npapi::NpapiPluginPtr;

namespace {

// Null for an instance that was never set up or is already destroyed. pdata must be cast to
// exactly the pointer type that NPP_New stored.
NpapiPlugin* pluginOf(NPP instance) {
    if (!instance || !instance->pdata) return nullptr;
    return static_cast<NpapiPluginPtr*>(instance->pdata)->get();
}

// Runs call and returns its code; an exception is logged under the name in where and becomes
// NPERR_GENERIC_ERROR.
template <class Call>
NPError guardedCall(const char* where, Call call) {
    try {
        return call();
    } catch (const std::exception& e) {
        FBLOG_ERROR(where, "failed: " << e.what());
    } catch (...) {
        FBLOG_ERROR(where, "failed");
    }
    return NPERR_GENERIC_ERROR;
}

}  // namespace

extern "C" {

NPError NPP_New(NPMIMEType pluginType, NPP instance, uint16_t, int16_t argc, char* argn[], char* argv[],
                NPSavedData*) {
    if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
    return guardedCall("NPP_New", [&] {
        auto host = boost::make_shared<FB::Npapi::NpapiBrowserHost>(instance);
        std::string mimeType = pluginType ? pluginType : "";
        NpapiPluginPtr plugin = ::factoryInstance()->createNpapiPlugin(host, mimeType);
        // Stored before init, so that a call the browser makes while init runs already finds the
        // shell.
        instance->pdata = new NpapiPluginPtr(plugin);
        try {
            plugin->init(argc, argn, argv);
        } catch (...) {
            // A failed init is undone here and pdata is null again, so a later NPP_Destroy answers
            // with an invalid instance instead of deleting twice. The rethrow lets guardedCall log
            // the error.
            plugin->shutdown();
            delete static_cast<NpapiPluginPtr*>(instance->pdata);
            instance->pdata = nullptr;
            throw;
        }
        return NPERR_NO_ERROR;
    });
}

NPError NPP_Destroy(NPP instance, NPSavedData** save) {
    // Nothing is saved for a later instance, and null tells the browser so.
    if (save) *save = nullptr;
    if (!instance || !instance->pdata) return NPERR_INVALID_INSTANCE_ERROR;
    auto* held = static_cast<NpapiPluginPtr*>(instance->pdata);
    // Cleared before the shutdown, so a call that arrives meanwhile finds no plug-in rather than
    // one half taken down.
    instance->pdata = nullptr;
    NPError result = guardedCall("NPP_Destroy", [&] {
        (*held)->shutdown();
        return NPERR_NO_ERROR;
    });
    // Outside the guarded call, so the holder is deleted even when the shutdown threw.
    delete held;
    return result;
}

NPError NPP_SetWindow(NPP instance, NPWindow* window) {
    NpapiPlugin* plugin = pluginOf(instance);
    if (!plugin) return NPERR_INVALID_INSTANCE_ERROR;
    return guardedCall("NPP_SetWindow", [&] { return plugin->SetWindow(window); });
}

NPError NPP_NewStream(NPP, NPMIMEType, NPStream*, NPBool, uint16_t* stype) {
    if (stype) *stype = NP_NORMAL;
    return NPERR_NO_ERROR;
}

NPError NPP_DestroyStream(NPP, NPStream*, NPReason) { return NPERR_NO_ERROR; }

void NPP_StreamAsFile(NPP, NPStream*, const char*) {}

// Streams (the element's data) are read and dropped.
int32_t NPP_WriteReady(NPP, NPStream*) { return 0x0fffffff; }

// Returning len reports the whole block as taken, so the browser goes on to the next one.
int32_t NPP_Write(NPP, NPStream*, int32_t, int32_t len, void*) { return len; }

void NPP_Print(NPP, NPPrint*) {}

int16_t NPP_HandleEvent(NPP instance, void* event) {
    NpapiPlugin* plugin = pluginOf(instance);
    return plugin ? plugin->HandleEvent(event) : 0;
}

void NPP_URLNotify(NPP, const char*, NPReason, void*) {}

NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value) {
    if (!value) return NPERR_INVALID_PARAM;
    NpapiPlugin* plugin = pluginOf(instance);
    // Without a live instance the question concerns the library: the name is then the module's,
    // not the one for an instance's MIME type.
    if (!plugin) return FB::Npapi::getModuleValue(variable, value);
    return guardedCall("NPP_GetValue", [&] { return plugin->GetValue(variable, value); });
}

NPError NPP_SetValue(NPP, NPNVariable, void*) { return NPERR_GENERIC_ERROR; }

}  // extern "C"
