/*
 * Keeps the state that all instances in the process share: a copy of the browser's function table,
 * the number of activations and the library's path. initializeModule takes the browser's table
 * first, then fills the plug-in's, records the path and activates, stopping at the first step that
 * fails. Activation and release count under one mutex, so logging and the factory start with the
 * first and end with the last.
 */
#include "NpapiModule.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "FactoryBase.h"
#include "NpapiPlugin.h"
#include "logging.h"

namespace FB {
namespace Npapi {

namespace {

NPNetscapeFuncs browserFuncs;  // zero-initialised: absent functions are null
std::mutex moduleMutex;
int moduleCount = 0;
std::string libraryPath;

}  // namespace

const NPNetscapeFuncs& browser() { return browserFuncs; }

NPError setBrowserFuncs(const NPNetscapeFuncs* funcs) {
    if (!funcs) return NPERR_INVALID_FUNCTABLE_ERROR;
    // The high byte is the major version: 27 gives 0 and passes, 256 gives 1 and is refused.
    if ((funcs->version >> 8) > NP_VERSION_MAJOR) return NPERR_INCOMPATIBLE_VERSION_ERROR;
    NPNetscapeFuncs copy;
    // Zeroed first, so that the functions beyond a shorter browser table read as null; a longer
    // table is cut to the fields known here.
    std::memset(&copy, 0, sizeof copy);
    std::memcpy(&copy, funcs, std::min<size_t>(funcs->size, sizeof copy));
    browserFuncs = copy;
    return NPERR_NO_ERROR;
}

NPError fillPluginFuncs(NPPluginFuncs* funcs) {
    if (!funcs) return NPERR_INVALID_FUNCTABLE_ERROR;
    NPPluginFuncs ours;
    std::memset(&ours, 0, sizeof ours);
    ours.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR_ASYNC_CALL;
    ours.newp = &NPP_New;
    ours.destroy = &NPP_Destroy;
    ours.setwindow = &NPP_SetWindow;
    ours.newstream = &NPP_NewStream;
    ours.destroystream = &NPP_DestroyStream;
    ours.asfile = &NPP_StreamAsFile;
    ours.writeready = &NPP_WriteReady;
    ours.write = &NPP_Write;
    ours.print = &NPP_Print;
    ours.event = &NPP_HandleEvent;
    ours.urlnotify = &NPP_URLNotify;
    ours.getvalue = &NPP_GetValue;
    ours.setvalue = &NPP_SetValue;
    // A browser whose table is shorter gets only the fields that fit.
    size_t size = funcs->size ? funcs->size : sizeof ours;
    // Copying starts at newp, which leaves the browser's size field as it was. With 8-byte
    // pointers head is 8, so a size of 48 takes 40 bytes: the five functions from newp to
    // destroystream.
    size_t head = offsetof(NPPluginFuncs, newp);
    if (size > head)
        std::memcpy(reinterpret_cast<char*>(funcs) + head, reinterpret_cast<const char*>(&ours) + head,
                    std::min(size, sizeof ours) - head);
    funcs->version = ours.version;
    return NPERR_NO_ERROR;
}

void activateModule() {
    std::lock_guard<std::mutex> lock(moduleMutex);
    // The test sees the count before the increment: 0 goes on to do the work, 1 becomes 2 and
    // returns.
    if (moduleCount++ > 0) return;
    FactoryBasePtr factory = ::factoryInstance();
    Log::LogMethodList methods;
    factory->pluginLoggingMethods(methods);
    // Logging starts before the factory's global initialisation, so that hook can already log.
    Log::initLogging(methods, factory->pluginLogLevel());
    factory->globalPluginInitialize();
}

void deactivateModule() {
    std::lock_guard<std::mutex> lock(moduleMutex);
    // A release without a set-up leaves the count at 0. Otherwise 2 drops to 1 and returns, while
    // 1 drops to 0 and does the work.
    if (moduleCount == 0 || --moduleCount > 0) return;
    ::factoryInstance()->globalPluginDeinitialize();
    Log::stopLogging();
}

bool moduleActive() {
    std::lock_guard<std::mutex> lock(moduleMutex);
    return moduleCount > 0;
}

NPError initializeModule(const NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs,
                         std::string (*libraryPath)()) {
    NPError error = setBrowserFuncs(browserFuncs);
    if (error != NPERR_NO_ERROR) return error;
    if (pluginFuncs) {
        error = fillPluginFuncs(pluginFuncs);
        if (error != NPERR_NO_ERROR) return error;
    }
    try {
        // The parameter hides the global of the same name: this calls the caller's function, and
        // setModulePath stores the answer.
        setModulePath(libraryPath());
        activateModule();
    } catch (...) {
        return NPERR_MODULE_LOAD_FAILED_ERROR;
    }
    return NPERR_NO_ERROR;
}

NPError shutdownModule() {
    try {
        deactivateModule();
    } catch (...) {
        return NPERR_GENERIC_ERROR;
    }
    return NPERR_NO_ERROR;
}

void setModulePath(const std::string& path) { libraryPath = path; }

const std::string& modulePath() { return libraryPath; }

NPError getModuleValue(NPPVariable variable, void* value) {
    if (!value) return NPERR_INVALID_PARAM;
    // Fetched once each and kept: the browser holds on to the pointers.
    static const std::string name = ::factoryInstance()->getPluginName();
    static const std::string description = ::factoryInstance()->getPluginDescription("");
    switch (variable) {
    case NPPVpluginNameString: *static_cast<const char**>(value) = name.c_str(); return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
        *static_cast<const char**>(value) = description.c_str();
        return NPERR_NO_ERROR;
    default: return NPERR_GENERIC_ERROR;
    }
}

const char* mimeDescription() {
    // Static, so the pointer handed to the browser stays valid after the return.
    static const std::string description = ::factoryInstance()->getMimeDescription();
    return description.c_str();
}

}  // namespace Npapi
}  // namespace FB
