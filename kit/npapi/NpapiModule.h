#pragma once
// The NPAPI module: the browser's function table, the activation of the
// library (start of logging and the factory's global initialisation with the
// first module, the reverse with the last), and the plug-in's function table.

#include <string>

#include "npapi.h"

namespace FB {
namespace Npapi {

// The browser's functions; every field the browser did not supply is null.
const NPNetscapeFuncs& browser();
// Keeps a copy of the browser's table, as many bytes as its size says.
NPError setBrowserFuncs(const NPNetscapeFuncs* funcs);
// Fills the plug-in's table, as many bytes as its size says.
NPError fillPluginFuncs(NPPluginFuncs* funcs);

// Module set-up and release, counted: only the first set-up and the last
// release do the work; the pair may come again later in the same process.
void activateModule();
void deactivateModule();
bool moduleActive();

// The library's own path, recorded when the module is set up.
void setModulePath(const std::string& path);
const std::string& modulePath();

// The shared part of the exported NP_Initialize and NP_Shutdown: keep the
// browser's table, fill the plug-in's (when given), record the library's
// path and activate; deactivate. Exceptions become error codes.
NPError initializeModule(const NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs,
                         std::string (*libraryPath)());
NPError shutdownModule();

// Answers of NP_GetValue and NP_GetMIMEDescription, kept for the process.
NPError getModuleValue(NPPVariable variable, void* value);
const char* mimeDescription();

}  // namespace Npapi
}  // namespace FB
