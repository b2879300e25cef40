#pragma once
// The COM module of an ActiveX plug-in library: what the plug-in tells the
// kit about its COM identity, the module's object and lock counts, the
// activation of the library, and registration through the system registrar.
//
// The plug-in defines activeXModule(); the kit's exports (DllGetClassObject,
// DllCanUnloadNow, DllRegisterServer, DllUnregisterServer, DllInstall) and
// its COM classes read it.

#include <windows.h>
#include <oaidl.h>

#include <string>
#include <utility>
#include <vector>

namespace FB {
namespace ActiveX {

// The identity a COM class of the kit is made with.
struct ComIdentity {
    CLSID clsid;
    IID iid;        // its default (dual) interface, answered by its IDispatchEx
    IID eventIid;   // the event dispinterface of its connection point
    GUID libid;     // the type library holding its coclass, version 1.0
    const char* mimeType;
};

// The module's object map entry (it has exactly one, the control).
struct ObjectMapEntry {
    const CLSID* clsid;
    // Runs the class's registry script in register or unregister mode.
    HRESULT (*updateRegistry)(bool install);
    // A new object, queried for the interface.
    HRESULT (*createInstance)(REFIID iid, void** object);
};

struct ModuleIdentity {
    GUID libid;               // type library id: registration and type information
    GUID appid;               // the "APPID" replacement of every script
    UINT appIdScript;         // REGISTRY resource id of the AppID script
    ObjectMapEntry control;
    ComIdentity javascriptObject;  // of FB::ActiveX::COMJavascriptObject
};

const ModuleIdentity& activeXModule();  // the plug-in's

// The library's module handle and full path.
HINSTANCE moduleHandle();
const std::wstring& modulePath();
// A loaded module's full path (null: the process's program).
std::wstring moduleFileName(HMODULE module);

// Counts. Every COM object of the kit holds a module lock while it lives, a
// container may add its own (LockServer); plug-in objects are the controls.
void lockModule();
void unlockModule();
long moduleLocks();
void pluginObjectCreated();
void pluginObjectDestroyed();
long pluginObjects();

// Activation: the start of logging, the platform ("Windows", "IE") and the
// factory's global initialisation; once until the next deactivation.
void activateModule();
// The factory's global deinitialisation and the end of logging, when active.
void deactivateModule();
bool moduleActive();

typedef std::vector<std::pair<std::wstring, std::wstring>> Replacements;
// Runs the REGISTRY resource of this library through the system registrar in
// register or unregister mode, with "Module" and "Module_Raw" (the library's
// path), the module's "APPID" and the extra replacements.
HRESULT runRegistryScript(UINT resource, bool install, const Replacements& extra);

// The whole registration of the library (DllRegisterServer and its
// reverse): per user unless the registering process is heat.exe.
HRESULT registerServer(bool install);
HRESULT registerServer(bool install, bool perUser);
// True when this process's file name is heat.exe (any case).
bool registeringProcessIsHeat();

}  // namespace ActiveX
}  // namespace FB
