// The exported entry points of an NPAPI plug-in library on Unix.

#include <dlfcn.h>

#include "NpapiModule.h"
#include "NpapiPlugin.h"
#include "logging.h"

// C linkage keeps the plain names the browser looks up, and default visibility exports them even
// when the library is built with hidden symbols.
#define TOV_NP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string ownPath() {
    Dl_info info;
    // Looks up the library that contains this function's address, which gives the plug-in's path
    // and not the browser program's.
    if (dladdr(reinterpret_cast<void*>(&FB::Npapi::activateModule), &info) && info.dli_fname) return info.dli_fname;
    return std::string();
}

}  // namespace

TOV_NP_EXPORT const char* NP_GetMIMEDescription(void) {
    // A C++ exception must not cross into the browser's C code, so a failure becomes an empty
    // description.
    try {
        return FB::Npapi::mimeDescription();
    } catch (...) {
        return "";
    }
}

TOV_NP_EXPORT NPError NP_GetValue(void*, NPPVariable variable, void* value) {
    try {
        return FB::Npapi::getModuleValue(variable, value);
    } catch (...) {
        return NPERR_GENERIC_ERROR;
    }
}

TOV_NP_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs) { return FB::Npapi::fillPluginFuncs(pluginFuncs); }

TOV_NP_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs) {
    // Passes the function itself, not a path already looked up.
    return FB::Npapi::initializeModule(browserFuncs, pluginFuncs, &ownPath);
}

TOV_NP_EXPORT NPError NP_Shutdown(void) {
    return FB::Npapi::shutdownModule();
}
