/*
 * Carries values and object references between the kit and the browser through the browser's
 * function table. Conversion to the page recurses: a list or map becomes a page object whose
 * members pass through getNPVariant in turn. One mutex guards three containers: wrappers of
 * scriptable objects, registered page handles, and orphans, the page objects given up off the main
 * thread. Code that empties a container takes the references out under the lock and calls the
 * browser after dropping it.
 */
#include "NpapiBrowserHost.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "NpapiJSObject.h"
#include "NpapiModule.h"
#include "NpapiScriptableObject.h"

namespace FB {
namespace Npapi {

NpapiBrowserHost::NpapiBrowserHost(NPP npp) : npp(npp) {}

NpapiBrowserHost::~NpapiBrowserHost() {
    // Shutdown released everything while the instance lived; a host never
    // shut down must not call the browser from whatever thread drops it.
}

// False means that nothing was queued, because the instance is gone or the browser lacks the
// service. True says no more than that the browser was asked, since its function returns nothing.
bool NpapiBrowserHost::postToMainThread(void (*trampoline)(void*), void* token) const {
    NPP instance = getNPP();
    if (!instance || !browser().pluginthreadasynccall) return false;
    browser().pluginthreadasynccall(instance, trampoline, token);
    return true;
}

// An integer identifier becomes its decimal text, so 3 gives "3". A string name arrives in browser
// memory and must go back through memfree once copied.
std::string NpapiBrowserHost::identifierName(NPIdentifier id) {
    if (!browser().identifierisstring(id)) return std::to_string(browser().intfromidentifier(id));
    NPUTF8* name = browser().utf8fromidentifier(id);
    std::string out = name ? name : "";
    if (name) browser().memfree(name);
    return out;
}

NPIdentifier NpapiBrowserHost::identifier(const std::string& name) {
    return browser().getstringidentifier(name.c_str());
}

NPObject* NpapiBrowserHost::windowObject() {
    NPObject* window = nullptr;
    NPP instance = getNPP();
    if (!instance || browser().getvalue(instance, NPNVWindowNPObject, &window) != NPERR_NO_ERROR) return nullptr;
    return window;
}

variant NpapiBrowserHost::getVariant(const NPVariant& value) {
    switch (value.type) {
    case NPVariantType_Bool: return variant(value.value.boolValue);
    case NPVariantType_Int32: return variant(value.value.intValue);
    case NPVariantType_Double: return variant(value.value.doubleValue);
    case NPVariantType_String:
        // Built from the length because an NPString need not end in a zero byte.
        return variant(std::string(value.value.stringValue.UTF8Characters, value.value.stringValue.UTF8Length));
    case NPVariantType_Object: {
        // The handle is given a shared pointer to this host, so the host must already be owned by
        // one.
        boost::shared_ptr<NpapiBrowserHost> self = boost::static_pointer_cast<NpapiBrowserHost>(shared_from_this());
        return variant(NpapiJSObject::create(self, value.value.objectValue));
    }
    // Void and null both become the empty variant.
    default: return variant();
    }
}

// Uses the browser's allocator because the browser frees the text when the variant is released.
// The terminator is copied too: a text of 5 bytes takes 6, while the length reported to the page
// stays 5.
static char* browserCopy(const std::string& text) {
    char* out = static_cast<char*>(browser().memalloc(static_cast<uint32_t>(text.size() + 1)));
    if (out) std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// On true the caller owns what out holds and must release it with releasevariantvalue. On false
// out is still void, so there is nothing to release.
bool NpapiBrowserHost::getNPVariant(const variant& value, NPVariant& out) {
    std::memset(&out, 0, sizeof out);
    out.type = NPVariantType_Void;
    switch (value.kind()) {
    case variant::Kind::Empty: return true;
    case variant::Kind::Bool: out.type = NPVariantType_Bool; out.value.boolValue = value.cast<bool>(); return true;
    case variant::Kind::Int: out.type = NPVariantType_Int32; out.value.intValue = value.cast<int32_t>(); return true;
    // NPAPI's integer is a signed 32-bit one, so 4294967295 would not fit; a double holds every
    // uint32_t exactly.
    case variant::Kind::UInt:
        out.type = NPVariantType_Double;
        out.value.doubleValue = value.cast<uint32_t>();
        return true;
    case variant::Kind::Double:
        out.type = NPVariantType_Double;
        out.value.doubleValue = value.cast<double>();
        return true;
    case variant::Kind::String: {
        const std::string& text = value.cast<std::string>();
        char* copy = browserCopy(text);
        if (!copy) return false;
        out.type = NPVariantType_String;
        out.value.stringValue.UTF8Characters = copy;
        out.value.stringValue.UTF8Length = static_cast<uint32_t>(text.size());
        return true;
    }
    case variant::Kind::List: {
        NPObject* array = newArray(value.cast<VariantList>());
        if (!array) return false;
        out.type = NPVariantType_Object;
        out.value.objectValue = array;
        return true;
    }
    case variant::Kind::Map: {
        NPObject* object = newObject(value.cast<VariantMap>());
        if (!object) return false;
        out.type = NPVariantType_Object;
        out.value.objectValue = object;
        return true;
    }
    case variant::Kind::Object: {
        auto handle = boost::dynamic_pointer_cast<NpapiJSObject>(value.cast<JSObjectPtr>());
        // Refuses an object that is not an NPAPI handle, and a handle whose page object was
        // already detached.
        if (!handle || !handle->getNPObject()) return false;
        out.type = NPVariantType_Object;
        // Retained because releasing the variant drops one reference, which must not be the
        // handle's own.
        out.value.objectValue = browser().retainobject(handle->getNPObject());
        return true;
    }
    }
    return false;
}

// A new page object made by calling the window's constructor of that name.
static NPObject* construct(NPP npp, NPObject* window, const char* constructor) {
    NPVariant made;
    if (!browser().invoke(npp, window, browser().getstringidentifier(constructor), nullptr, 0, &made)) return nullptr;
    if (made.type != NPVariantType_Object) {
        browser().releasevariantvalue(&made);
        return nullptr;
    }
    // The reference that came with the result passes to the caller, so the variant is not released
    // here.
    return made.value.objectValue;
}

NPObject* NpapiBrowserHost::newArray(const VariantList& list) {
    NPObject* window = windowObject();
    if (!window) return nullptr;
    NPObject* array = construct(getNPP(), window, "Array");
    browser().releaseobject(window);
    if (!array) return nullptr;
    NPIdentifier push = identifier("push");
    for (const variant& item : list) {
        NPVariant element, ignored;
        // An item that cannot be converted is left out, and those after it move down one index.
        if (!getNPVariant(item, element)) continue;
        // push returns the new length, which is released unread; after a failed call there is no
        // result to release.
        if (browser().invoke(getNPP(), array, push, &element, 1, &ignored)) browser().releasevariantvalue(&ignored);
        browser().releasevariantvalue(&element);
    }
    return array;
}

NPObject* NpapiBrowserHost::newObject(const VariantMap& map) {
    NPObject* window = windowObject();
    if (!window) return nullptr;
    NPObject* object = construct(getNPP(), window, "Object");
    browser().releaseobject(window);
    if (!object) return nullptr;
    for (const auto& entry : map) {
        NPVariant member;
        if (!getNPVariant(entry.second, member)) continue;
        browser().setproperty(getNPP(), object, identifier(entry.first), &member);
        // The page object holds its own reference or copy by now, so ours is dropped.
        browser().releasevariantvalue(&member);
    }
    return object;
}

NPObject* NpapiBrowserHost::getScriptableObject(const JSAPIPtr& api) {
    NPP instance = getNPP();
    if (!api || !instance) return nullptr;
    // Held across both the search and the creation, so that two calls for the same object cannot
    // make two wrappers.
    std::lock_guard<std::mutex> lock(objectsMutex);
    auto found = wrappers.find(api.get());
    if (found == wrappers.end()) {
        boost::shared_ptr<NpapiBrowserHost> self = boost::static_pointer_cast<NpapiBrowserHost>(shared_from_this());
        NPObject* wrapper = NpapiScriptableObject::create(self, instance, api);
        if (!wrapper) return nullptr;
        found = wrappers.emplace(api.get(), wrapper).first;
    }
    // The map keeps the reference it got at creation; this one is the caller's to release.
    return browser().retainobject(found->second);
}

void NpapiBrowserHost::freeRetainedObjects() {
    std::map<JSAPI*, NPObject*> retained;
    {
        std::lock_guard<std::mutex> lock(objectsMutex);
        // Swapped out so that the releases run without the lock: they may lead back into this
        // host, and std::mutex cannot be locked twice by one thread.
        retained.swap(wrappers);
    }
    // Releasing may drop the last reference to a scriptable object.
    for (const auto& entry : retained) browser().releaseobject(entry.second);
}

// The set holds bare pointers, so a handle must go through releasePageObject before it is
// destroyed; onShutdown calls detach on whatever is still registered.
void NpapiBrowserHost::addPageObject(NpapiJSObject* object) {
    std::lock_guard<std::mutex> lock(objectsMutex);
    pageObjects.insert(object);
}

void NpapiBrowserHost::releasePageObject(NpapiJSObject* handle) {
    NPObject* npobject = nullptr;
    bool onMain = isMainThread();
    {
        std::lock_guard<std::mutex> lock(objectsMutex);
        if (!pageObjects.erase(handle)) return;  // already released at shutdown
        // Detached under the lock, so either this call or onShutdown gets the page object, not
        // both.
        npobject = handle->detach();
        if (!npobject) return;
        if (!onMain) {
            orphans.push_back(npobject);
            // The first orphan makes the size 1 and schedules a release. A second one arriving
            // before that runs makes it 2 and returns, and the one scheduled call frees both.
            if (orphans.size() > 1) return;  // a release is already on its way
        }
    }
    if (onMain) {
        browser().releaseobject(npobject);
        return;
    }
    // Weak, so that a waiting call does not keep the host alive.
    boost::weak_ptr<NpapiBrowserHost> weak = boost::static_pointer_cast<NpapiBrowserHost>(shared_from_this());
    ScheduleOnMainThread([weak] {
        if (auto self = weak.lock()) self->releaseOrphans();
    });
}

void NpapiBrowserHost::releaseOrphans() {
    std::vector<NPObject*> released;
    {
        std::lock_guard<std::mutex> lock(objectsMutex);
        // Leaves orphans empty, so the next object given up off the main thread schedules a new
        // release.
        released.swap(orphans);
    }
    for (NPObject* object : released) browser().releaseobject(object);
}

void NpapiBrowserHost::onShutdown() {
    // Every page object of the instance is released before the instance goes.
    std::vector<NPObject*> released;
    {
        std::lock_guard<std::mutex> lock(objectsMutex);
        for (NpapiJSObject* handle : pageObjects)
            if (NPObject* object = handle->detach()) released.push_back(object);
        // A handle that goes after this finds itself unregistered in releasePageObject and returns
        // without touching the browser.
        pageObjects.clear();
        // Orphans still waiting for their scheduled call are taken along; if that call runs later,
        // it finds the list empty.
        released.insert(released.end(), orphans.begin(), orphans.end());
        orphans.clear();
    }
    for (NPObject* object : released) browser().releaseobject(object);
}

}  // namespace Npapi
}  // namespace FB
