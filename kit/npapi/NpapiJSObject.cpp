/*
 * Forwards the plug-in's calls to an object of the page through the browser's function table. The
 * operations that reach the page first ask liveHost for the host and the instance, and answer with
 * an empty value when either is gone. Arguments are turned into browser variants for the length of
 * one call, and result turns the answer back or throws script_error. The handle holds its host
 * weakly while the host is given a raw pointer to the handle, so the destructor has to report back
 * to the host.
 */
#include "NpapiJSObject.h"

#include <vector>

#include "NpapiModule.h"

namespace FB {
namespace Npapi {

namespace {

// Arguments in browser form, released when the call is done.
struct NPArguments {
    // An argument that cannot be converted goes as Void, so the later ones keep their places:
    // three arguments with a bad second still arrive as three.
    NPArguments(NpapiBrowserHost& host, const VariantList& args) : values(args.size()) {
        for (size_t i = 0; i < args.size(); ++i)
            if (!host.getNPVariant(args[i], values[i])) values[i].type = NPVariantType_Void;
    }
    ~NPArguments() {
        for (NPVariant& value : values) browser().releasevariantvalue(&value);
    }
    const NPVariant* data() const { return values.empty() ? nullptr : values.data(); }
    uint32_t size() const { return static_cast<uint32_t>(values.size()); }
    std::vector<NPVariant> values;
};

}  // namespace

JSObjectPtr NpapiJSObject::create(const boost::shared_ptr<NpapiBrowserHost>& host, NPObject* object) {
    if (!host || !object || !host->getNPP()) return JSObjectPtr();
    boost::shared_ptr<NpapiJSObject> handle(new NpapiJSObject(host, object));
    // The handle keeps a weak pointer to itself for InvokeAsync; a strong one would keep it alive
    // for ever. It is set here because no shared pointer exists yet inside the constructor.
    handle->self = handle;
    host->addPageObject(handle.get());
    return handle;
}

NpapiJSObject::NpapiJSObject(const boost::shared_ptr<NpapiBrowserHost>& host, NPObject* object)
    : host(host), object(browser().retainobject(object)) {}

NpapiJSObject::~NpapiJSObject() {
    if (auto owner = host.lock()) owner->releasePageObject(this);
}

// Hands the handle's reference over without releasing it, so the caller must do that. With object
// null, liveHost fails from now on, and a second call returns null.
NPObject* NpapiJSObject::detach() {
    NPObject* released = object;
    object = nullptr;
    return released;
}

boost::shared_ptr<NpapiBrowserHost> NpapiJSObject::liveHost(NPP& npp) const {
    boost::shared_ptr<NpapiBrowserHost> owner = host.lock();
    // npp is written on every path, so callers may pass it uninitialised. The shared pointer
    // returned keeps the host alive during the call, even if the page's script removes the
    // instance.
    npp = owner ? owner->getNPP() : nullptr;
    if (!npp || !object) return boost::shared_ptr<NpapiBrowserHost>();
    return owner;
}

variant NpapiJSObject::result(const boost::shared_ptr<NpapiBrowserHost>& owner, bool ok, NPVariant& value,
                              const std::string& what) {
    // After a failed call value may never have been written, so it is neither read nor released.
    if (!ok) throw script_error("the page object failed in " + what);
    // Conversion must come before the release, which frees the string or object that value refers
    // to.
    variant out = owner->getVariant(value);
    browser().releasevariantvalue(&value);
    return out;
}

variant NpapiJSObject::InvokeDefault(const VariantList& args) {
    NPP npp;
    auto owner = liveHost(npp);
    if (!owner) return variant();
    NPArguments in(*owner, args);
    NPVariant out;
    bool ok = browser().invokeDefault(npp, object, in.data(), in.size(), &out);
    return result(owner, ok, out, "a call");
}

void NpapiJSObject::InvokeAsync(const VariantList& args) {
    NPP npp;
    auto owner = liveHost(npp);
    if (!owner) return;
    // On the main thread the call runs at once and its script_error reaches the caller; a posted
    // call swallows it.
    if (owner->isMainThread()) {
        InvokeDefault(args);
        return;
    }
    // Carried to the main thread; a handle that is gone by then is skipped.
    boost::weak_ptr<NpapiJSObject> weak = self;
    // The arguments are copied into the task because the caller's list may be gone when it runs.
    // InvokeDefault checks the host again, so a shut-down in between makes the call do nothing.
    owner->ScheduleOnMainThread([weak, args] {
        if (auto handle = weak.lock()) {
            try {
                handle->InvokeDefault(args);
            } catch (const std::exception&) {
                // A listener's error stays with the page.
            }
        }
    });
}

variant NpapiJSObject::Invoke(const std::string& method, const VariantList& args) {
    NPP npp;
    auto owner = liveHost(npp);
    if (!owner) return variant();
    NPArguments in(*owner, args);
    NPVariant out;
    bool ok = browser().invoke(npp, object, NpapiBrowserHost::identifier(method), in.data(), in.size(), &out);
    return result(owner, ok, out, method);
}

variant NpapiJSObject::GetProperty(const std::string& name) {
    NPP npp;
    auto owner = liveHost(npp);
    if (!owner) return variant();
    NPVariant out;
    bool ok = browser().getproperty(npp, object, NpapiBrowserHost::identifier(name), &out);
    return result(owner, ok, out, name);
}

variant NpapiJSObject::GetProperty(int index) {
    NPP npp;
    auto owner = liveHost(npp);
    if (!owner) return variant();
    NPVariant out;
    bool ok = browser().getproperty(npp, object, browser().getintidentifier(index), &out);
    return result(owner, ok, out, std::to_string(index));
}

std::vector<std::string> NpapiJSObject::getMemberNames() {
    std::vector<std::string> names;
    NPP npp;
    auto owner = liveHost(npp);
    // A browser whose table ends before enumerate leaves it null; the list is then empty.
    if (!owner || !browser().enumerate) return names;
    NPIdentifier* ids = nullptr;
    uint32_t count = 0;
    if (!browser().enumerate(npp, object, &ids, &count)) return names;
    for (uint32_t i = 0; i < count; ++i) names.push_back(NpapiBrowserHost::identifierName(ids[i]));
    // The array was allocated by the browser, so it goes back through memfree; the identifiers in
    // it are not freed.
    if (ids) browser().memfree(ids);
    return names;
}

// Compares the browser's object pointers, so two handles to one object are equal. Detached handles
// equal nothing, not even each other.
bool NpapiJSObject::isSameObject(const JSObject& other) const {
    auto* handle = dynamic_cast<const NpapiJSObject*>(&other);
    return handle && handle->object && handle->object == object;
}

// Asks the page's own Array.isArray, and falls back to the base class when there is no window
// object.
bool NpapiJSObject::isArray() {
    NPP npp;
    auto owner = liveHost(npp);
    if (!owner) return false;
    NPObject* window = owner->windowObject();
    if (!window) return JSObject::isArray();
    NPVariant arrayClass;
    bool answer = false;
    if (browser().getproperty(npp, window, NpapiBrowserHost::identifier("Array"), &arrayClass)) {
        if (arrayClass.type == NPVariantType_Object) {
            NPVariant argument, out;
            argument.type = NPVariantType_Object;
            // The argument borrows the handle's reference, so it is not released after the call.
            argument.value.objectValue = object;
            if (browser().invoke(npp, arrayClass.value.objectValue, NpapiBrowserHost::identifier("isArray"), &argument,
                                 1, &out)) {
                answer = out.type == NPVariantType_Bool && out.value.boolValue;
                browser().releasevariantvalue(&out);
            }
        }
        browser().releasevariantvalue(&arrayClass);
    }
    browser().releaseobject(window);
    return answer;
}

}  // namespace Npapi
}  // namespace FB
