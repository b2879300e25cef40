/*
 * Writes and removes the library's registry entries. registerServer sets up COM on the thread,
 * redirects HKEY_CLASSES_ROOT for a per-user run, and then works through the AppID script, the
 * control's own script and the type library, with the factory's updateWindowsRegistry as a
 * fallback. Scripts go through runRegistryScript, which gets a registrar from COM or directly from
 * atl.dll. The redirection and the COM initialisation are scoped objects, so they are undone on
 * every return path.
 */
#include <memory>

#include "ActiveXModule.h"
#include "ComText.h"
#include "FactoryBase.h"
#include "Registrar.h"
#include "logging.h"

// Declared by no MinGW header; in liboleaut32.
extern "C" HRESULT WINAPI RegisterTypeLibForUser(ITypeLib* library, OLECHAR* path, OLECHAR* helpFolder);
extern "C" HRESULT WINAPI UnRegisterTypeLibForUser(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND kind);

namespace FB {
namespace ActiveX {

namespace {

// Type libraries registered per user where the system knows how (found at
// run time: Wine's oleaut32 does not have it, and a static import would stop
// the library from loading there).
void enablePerUserTypeLibraries() {
    HMODULE oleaut = GetModuleHandleW(L"oleaut32.dll");
    if (!oleaut) return;
    auto enable = reinterpret_cast<void(WINAPI*)()>(
        reinterpret_cast<void*>(GetProcAddress(oleaut, "OaEnablePerUserTLibRegistration")));
    if (enable) enable();
}

HRESULT registerTypeLibrary(bool perUser) {
    ITypeLib* library = nullptr;
    // REGKIND_NONE loads the library without registering it, which leaves the choice between user
    // and machine to the call below.
    HRESULT result = LoadTypeLibEx(modulePath().c_str(), REGKIND_NONE, &library);
    if (FAILED(result)) return result;
    // The registration functions take a non-const pointer, so they get a copy and not the shared
    // path.
    std::wstring path = modulePath();
    result = perUser ? RegisterTypeLibForUser(library, &path[0], nullptr) : RegisterTypeLib(library, &path[0], nullptr);
    library->Release();
    return result;
}

HRESULT unregisterTypeLibrary(bool perUser) {
    const GUID& libid = activeXModule().libid;
    HRESULT result = perUser ? UnRegisterTypeLibForUser(libid, 1, 0, LOCALE_NEUTRAL, SYS_WIN32)
                             : UnRegisterTypeLib(libid, 1, 0, LOCALE_NEUTRAL, SYS_WIN32);
    // Already gone counts as done.
    return result == TYPE_E_REGISTRYACCESS || result == TYPE_E_LIBNOTREGISTERED ? S_OK : result;
}

// COM on this thread for the registrar, as long as the caller needs it.
struct ComApartment {
    // S_FALSE, for a thread that already has COM in this mode, counts as success and needs its own
    // CoUninitialize. A thread in another mode makes the call fail; COM is still usable there, but
    // there is nothing to balance.
    ComApartment() : initialised(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComApartment() {
        if (initialised) CoUninitialize();
    }
    bool initialised;
};

// HKCR seen as HKCU\Software\Classes for this process while it lives.
struct PerUserClasses {
    PerUserClasses() {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &classes,
                            nullptr) != ERROR_SUCCESS) {
            classes = nullptr;
            return;
        }
        // The override applies to the whole process, so other threads also see the user's classes
        // until the destructor runs.
        overridden = RegOverridePredefKey(HKEY_CLASSES_ROOT, classes) == ERROR_SUCCESS;
        enablePerUserTypeLibraries();
    }
    ~PerUserClasses() {
        // Passing null restores the normal HKEY_CLASSES_ROOT; this comes before the key it was
        // mapped to is closed.
        if (overridden) RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        if (classes) RegCloseKey(classes);
    }
    bool ok() const { return overridden; }
    HKEY classes = nullptr;
    bool overridden = false;
};

// For C:\tools\heat.exe the last separator is at index 8, so the text from index 9 on, heat.exe,
// is returned. A path without a separator is returned whole.
std::wstring processFileName() {
    std::wstring path = moduleFileName(nullptr);
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

IRegistrar* createRegistrar(HRESULT* result) {
    IRegistrar* registrar = nullptr;
    *result = CoCreateInstance(kRegistrarClass, nullptr, CLSCTX_INPROC_SERVER, kRegistrarInterface,
                               reinterpret_cast<void**>(&registrar));
    if (SUCCEEDED(*result)) return registrar;
    // Not registered in this system: straight from atl.dll.
    HMODULE atl = LoadLibraryW(L"atl.dll");
    auto getClassObject = atl ? reinterpret_cast<HRESULT(WINAPI*)(REFCLSID, REFIID, void**)>(
                                    reinterpret_cast<void*>(GetProcAddress(atl, "DllGetClassObject")))
                              : nullptr;
    // The result still holds the failure of CoCreateInstance, and that is what the caller reports.
    if (!getClassObject) return nullptr;
    IClassFactory* factory = nullptr;
    *result = getClassObject(kRegistrarClass, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(*result)) return nullptr;
    *result = factory->CreateInstance(nullptr, kRegistrarInterface, reinterpret_cast<void**>(&registrar));
    factory->Release();
    return SUCCEEDED(*result) ? registrar : nullptr;
}

HRESULT runRegistryScript(UINT resource, bool install, const Replacements& extra) {
    HRESULT result;
    IRegistrar* registrar = createRegistrar(&result);
    if (!registrar) return result;
    const std::wstring& path = modulePath();
    std::wstring appid = guidText(activeXModule().appid);
    // The replacements must be in place before the script runs, since the registrar substitutes
    // them while it reads the script.
    registrar->AddReplacement(L"Module", path.c_str());
    registrar->AddReplacement(L"Module_Raw", path.c_str());
    registrar->AddReplacement(L"APPID", appid.c_str());
    for (const auto& replacement : extra) registrar->AddReplacement(replacement.first.c_str(), replacement.second.c_str());
    result = install ? registrar->ResourceRegister(path.c_str(), resource, L"REGISTRY")
                     : registrar->ResourceUnregister(path.c_str(), resource, L"REGISTRY");
    registrar->Release();
    return result;
}

bool registeringProcessIsHeat() {
    return lstrcmpiW(processFileName().c_str(), L"heat.exe") == 0;
}

HRESULT registerServer(bool install) { return registerServer(install, !registeringProcessIsHeat()); }

HRESULT registerServer(bool install, bool perUser) {
    // Declared before userClasses and so destroyed after it: COM stays initialised until the
    // redirection of HKEY_CLASSES_ROOT is gone.
    ComApartment apartment;
    std::unique_ptr<PerUserClasses> userClasses;
    if (perUser) {
        userClasses.reset(new PerUserClasses());
        if (!userClasses->ok()) return E_FAIL;
    }
    const ModuleIdentity& module = activeXModule();
    HRESULT result;
    if (install) {
        // The scripts' numbers and texts are read the same on every system.
        LCID locale = GetThreadLocale();
        SetThreadLocale(LOCALE_SYSTEM_DEFAULT);
        // A failure here ends the registration without trying the factory's fallback, which stands
        // in only for the class script and the type library.
        result = runRegistryScript(module.appIdScript, true, Replacements());
        if (SUCCEEDED(result)) {
            result = module.control.updateRegistry(true);
            if (SUCCEEDED(result)) result = registerTypeLibrary(perUser);
            if (FAILED(result)) {
                HRESULT fallback = ::factoryInstance()->updateWindowsRegistry(true);
                // The fallback's result counts only when it succeeded; otherwise the first error
                // is the one reported.
                if (SUCCEEDED(fallback)) result = fallback;
            }
        }
        SetThreadLocale(locale);
    } else {
        // Removal goes on after a failure so that as much as possible is taken out. The type
        // library is unregistered even when the class script failed, and the AppID script, first
        // at installation, comes last. The earliest error still standing is returned.
        result = module.control.updateRegistry(false);
        HRESULT library = unregisterTypeLibrary(perUser);
        if (SUCCEEDED(result)) result = library;
        if (FAILED(result)) {
            HRESULT fallback = ::factoryInstance()->updateWindowsRegistry(false);
            if (SUCCEEDED(fallback)) result = fallback;
        }
        HRESULT appid = runRegistryScript(module.appIdScript, false, Replacements());
        if (SUCCEEDED(result)) result = appid;
    }
    if (FAILED(result))
        FBLOG_ERROR("FB::ActiveX::registerServer", (install ? "registration" : "unregistration") << " failed: 0x"
                                                       << std::hex << static_cast<unsigned long>(result));
    return result;
}

}  // namespace ActiveX
}  // namespace FB
