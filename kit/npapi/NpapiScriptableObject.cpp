/*
 * Lets the page use a kit object as if it were a script object. The browser calls the functions
 * listed in scriptableClass; they find the kit object and its host in the wrapper, and the host
 * translates values in both directions. Calls, reads and writes go through guarded, which refuses
 * them once the host has shut down or the wrapper was invalidated. The wrapper owns a share of the
 * kit object but holds the host weakly, so a page that keeps a wrapper does not keep the host
 * alive.
 */
#include "NpapiScriptableObject.h"

#include <new>
#include <vector>

#include "NpapiModule.h"
#include "logging.h"

namespace FB {
namespace Npapi {

namespace {

// Valid because objects of this class are created by allocate below, which makes the full derived
// type.
NpapiScriptableObject* self(NPObject* object) { return static_cast<NpapiScriptableObject*>(object); }

// Returns null when memory is short, since an exception must not pass through the browser.
NPObject* allocate(NPP, NPClass*) { return new (std::nothrow) NpapiScriptableObject(); }

// Deleted as the derived type: NPObject has no virtual destructor, and api and host must be
// destroyed too.
void deallocate(NPObject* object) { delete self(object); }

void invalidate(NPObject* object) {
    // The instance is going: the page can no longer reach the object.
    self(object)->api.reset();
}

// Runs one call into the scriptable object; a kit error becomes a page
// exception and the call counts as done, so the page sees the message.
template <class Call>
bool guarded(NPObject* object, Call call) {
    NpapiScriptableObject* wrapper = self(object);
    boost::shared_ptr<NpapiBrowserHost> host = wrapper->host.lock();
    JSAPIPtr api = wrapper->api;  // held for the call
    // False reports the call as not done and sets no exception.
    if (!host || !api || host->isShutDown()) return false;
    try {
        call(*host, *api);
        return true;
    } catch (const std::exception& e) {
        browser().setexception(object, e.what());
    } catch (...) {
        browser().setexception(object, "Unknown exception");
    }
    return true;
}

bool hasMethod(NPObject* object, NPIdentifier name) {
    JSAPIPtr api = self(object)->api;
    return api && api->HasMethod(NpapiBrowserHost::identifierName(name));
}

bool hasProperty(NPObject* object, NPIdentifier name) {
    JSAPIPtr api = self(object)->api;
    return api && api->HasProperty(NpapiBrowserHost::identifierName(name));
}

bool invoke(NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t argCount, NPVariant* result) {
    // Set before anything can fail, so the browser finds a valid variant even when the call is
    // refused or throws.
    if (result) result->type = NPVariantType_Void;
    return guarded(object, [&](NpapiBrowserHost& host, JSAPI& api) {
        VariantList in;
        for (uint32_t i = 0; i < argCount; ++i) in.push_back(host.getVariant(args[i]));
        variant out = api.Invoke(NpapiBrowserHost::identifierName(name), in);
        if (result) host.getNPVariant(out, *result);
    });
}

// The wrapper cannot be called as a function itself; only its named methods can.
bool invokeDefault(NPObject*, const NPVariant*, uint32_t, NPVariant*) { return false; }

bool getProperty(NPObject* object, NPIdentifier name, NPVariant* result) {
    if (result) result->type = NPVariantType_Void;
    return guarded(object, [&](NpapiBrowserHost& host, JSAPI& api) {
        variant out = api.GetProperty(NpapiBrowserHost::identifierName(name));
        if (result) host.getNPVariant(out, *result);
    });
}

bool setProperty(NPObject* object, NPIdentifier name, const NPVariant* value) {
    return guarded(object, [&](NpapiBrowserHost& host, JSAPI& api) {
        api.SetProperty(NpapiBrowserHost::identifierName(name), host.getVariant(*value));
    });
}

bool removeProperty(NPObject*, NPIdentifier) { return false; }

bool enumerate(NPObject* object, NPIdentifier** value, uint32_t* count) {
    JSAPIPtr api = self(object)->api;
    if (!api) return false;
    // The browser frees the array with memfree, so it has to come from memalloc. One spare slot is
    // requested: three names ask for four, and no names still ask for one, so a null answer means
    // failure and not an empty list.
    std::vector<std::string> names = api->getMemberNames();
    *count = static_cast<uint32_t>(names.size());
    *value = static_cast<NPIdentifier*>(browser().memalloc(static_cast<uint32_t>(sizeof(NPIdentifier) * (names.size() + 1))));
    if (!*value) return false;
    for (size_t i = 0; i < names.size(); ++i) (*value)[i] = NpapiBrowserHost::identifier(names[i]);
    return true;
}

bool construct(NPObject*, const NPVariant*, uint32_t, NPVariant*) { return false; }

// The entries are matched to the fields of NPClass by position, so the order must follow that
// structure.
NPClass scriptableClass = {
    NP_CLASS_STRUCT_VERSION, &allocate,    &deallocate,  &invalidate,     &hasMethod, &invoke,    &invokeDefault,
    &hasProperty,            &getProperty, &setProperty, &removeProperty, &enumerate, &construct,
};

}  // namespace

NPClass* NpapiScriptableObject::npClass() { return &scriptableClass; }

NPObject* NpapiScriptableObject::create(const boost::shared_ptr<NpapiBrowserHost>& host, NPP npp, const JSAPIPtr& api) {
    // The browser calls allocate from the class and returns the object with one reference, which
    // passes to the caller. Until the two fields below are set, the wrapper refuses calls.
    NPObject* object = browser().createobject(npp, &scriptableClass);
    if (!object) return nullptr;
    self(object)->api = api;
    self(object)->host = host;
    return object;
}

}  // namespace Npapi
}  // namespace FB
