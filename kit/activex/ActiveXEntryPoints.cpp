// The exported COM server entry points of an ActiveX plug-in library, under
// their plain names from the library's .def file, with the module's one
// class factory.
//
// DllInstall(install, command line), the kit's convention:
//   ""/null  registers or unregisters like DllRegisterServer / DllUnregisterServer:
//            per user, machine-wide only when the process is heat.exe
//   "user"   per user, whatever the process
//   other    E_INVALIDARG, nothing done
// so "regsvr32 /n /i:user" installs for the user and "regsvr32 /u /n /i:user"
// uninstalls.

#include <windows.h>

#include <exception>

#include "ActiveXModule.h"
#include "logging.h"

using namespace FB::ActiveX;

namespace {

// One factory for the process; its references do not keep the library
// loaded (LockServer does).
class ClassFactory : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        try {
            // A container that held on to the factory (LockServer) across a
            // deactivation creates without asking DllGetClassObject again.
            activateModule();
            return activeXModule().control.createInstance(iid, object);
        } catch (const std::exception& e) {
            FBLOG_ERROR("FB::ActiveX::ClassFactory::CreateInstance", "failed: " << e.what());
        } catch (...) {
        }
        return E_FAIL;
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock)
            lockModule();
        else
            unlockModule();
        return S_OK;
    }
};

ClassFactory classFactory;

}  // namespace

extern "C" {

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualCLSID(clsid, *activeXModule().control.clsid)) return CLASS_E_CLASSNOTAVAILABLE;
    HRESULT result = classFactory.QueryInterface(iid, object);
    if (FAILED(result)) return result;
    try {
        activateModule();
    } catch (...) {
        *object = nullptr;
        return E_FAIL;
    }
    return S_OK;
}

STDAPI DllCanUnloadNow(void) {
    try {
        if (moduleActive() && (pluginObjects() == 0 || moduleLocks() == 0)) deactivateModule();
    } catch (...) {
    }
    return moduleLocks() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer(void) {
    try {
        return registerServer(true);
    } catch (...) {
        return E_FAIL;
    }
}

STDAPI DllUnregisterServer(void) {
    try {
        return registerServer(false);
    } catch (...) {
        return E_FAIL;
    }
}

STDAPI DllInstall(BOOL install, LPCWSTR commandLine) {
    try {
        if (!commandLine || !*commandLine) return registerServer(install != FALSE);
        if (lstrcmpiW(commandLine, L"user") == 0) return registerServer(install != FALSE, true);
        return E_INVALIDARG;
    } catch (...) {
        return E_FAIL;
    }
}

}  // extern "C"
