#pragma once
// FB::Npapi::NpapiBrowserHost: the browser host of one NPAPI instance. It
// converts values between the page and the kit, wraps scriptable objects for
// the page (one wrapper per object, retained by the host until its retained
// objects are freed), hands out handles to page objects and releases them all
// when it shuts down, and serves the asynchronous call with the browser's
// thread-async-call service.

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "BrowserHost.h"
#include "JSAPI.h"
#include "npapi.h"

namespace FB {
namespace Npapi {

class NpapiJSObject;

class NpapiBrowserHost : public BrowserHost {
public:
    explicit NpapiBrowserHost(NPP npp);
    ~NpapiBrowserHost() override;

    // Null once the host has shut down: the instance is gone.
    NPP getNPP() const { return isShutDown() ? nullptr : npp; }

    // Main thread. Page values become kit values (objects as handles), and
    // back (lists as arrays, maps as objects, texts in browser memory).
    variant getVariant(const NPVariant& value);
    bool getNPVariant(const variant& value, NPVariant& out);
    // The page's wrapper of a scriptable object, retained for the caller.
    NPObject* getScriptableObject(const JSAPIPtr& api);
    void freeRetainedObjects() override;

    // Page object handles register here, so that shutdown can release them.
    void addPageObject(NpapiJSObject* object);
    // A handle going: releases its object now on the main thread, else later.
    void releasePageObject(NpapiJSObject* handle);

    static std::string identifierName(NPIdentifier identifier);
    static NPIdentifier identifier(const std::string& name);
    // The page's window object, retained for the caller; null when gone.
    NPObject* windowObject();

protected:
    bool postToMainThread(void (*trampoline)(void*), void* token) const override;
    void onShutdown() override;

private:
    void releaseOrphans();
    NPObject* newArray(const VariantList& list);
    NPObject* newObject(const VariantMap& map);

    NPP npp;
    std::mutex objectsMutex;
    std::set<NpapiJSObject*> pageObjects;
    std::vector<NPObject*> orphans;          // released off the main thread; freed on it
    std::map<JSAPI*, NPObject*> wrappers;   // retained by the host
};

}  // namespace Npapi
}  // namespace FB
