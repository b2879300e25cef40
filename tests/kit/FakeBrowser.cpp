/*
 * Plays the browser's side of NPAPI in memory: a function table for the plug-in, and helpers
 * through which a test acts as page script. Both use the same static functions, so a test's invoke
 * or getProperty reaches an object's NPClass by the route a plug-in call through the table takes.
 * Identifiers, the pending exception, set values and queued async calls are file-wide state, not
 * reset between tests. The mutex guards the async queue alone, and queued calls wait there until
 * the test calls pump.
 */
#include "FakeBrowser.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace fakebrowser {

namespace {

// What an NPIdentifier points to. isString tells which of name and number counts; the other stays
// empty or 0.
struct Identifier {
    bool isString;
    std::string name;
    int32_t number;
};

std::mutex mutex;  // the async queue is fed from the plug-in's timer thread
std::deque<std::pair<void (*)(void*), void*>> asyncCalls;
// Map nodes keep their addresses: an identifier is a pointer to its entry.
std::map<std::string, Identifier> stringIds;
// Kept apart from stringIds, so the number 1 and the string "1" are different identifiers.
std::map<int32_t, Identifier> intIds;
// Empty means that no exception is pending; outcome tests for just that.
std::string lastException;
// Holds the pointers as they were passed to setValue; what they point to is neither copied nor
// owned.
std::map<NPP, std::map<int, void*>> values;

// Plain malloc and free, so that memory can change hands: releaseValue frees strings the plug-in
// allocated here, and the plug-in can free what utf8 returns.
void* memAlloc(uint32_t size) { return std::malloc(size); }
void memFree(void* ptr) { std::free(ptr); }

// emplace leaves an existing entry alone, so asking twice for one name gives the same pointer and
// identifiers compare by address. Entries are not erased, which keeps the pointers valid.
NPIdentifier stringId(const NPUTF8* name) {
    auto found = stringIds.emplace(name, Identifier{true, name, 0}).first;
    return &found->second;
}
NPIdentifier intId(int32_t number) {
    auto found = intIds.emplace(number, Identifier{false, std::string(), number}).first;
    return &found->second;
}
bool isString(NPIdentifier id) { return static_cast<Identifier*>(id)->isString; }
// The caller owns the copy and frees it with memfree. The extra byte holds the terminating zero.
NPUTF8* utf8(NPIdentifier id) {
    const std::string& name = static_cast<Identifier*>(id)->name;
    char* out = static_cast<char*>(std::malloc(name.size() + 1));
    std::memcpy(out, name.c_str(), name.size() + 1);
    return out;
}
int32_t intOf(NPIdentifier id) { return static_cast<Identifier*>(id)->number; }

// The class may allocate something larger than NPObject, as allocateFunction does. Class and count
// are set afterwards, so allocate need not fill them in. The caller owns the first reference.
NPObject* createObject(NPP npp, NPClass* aClass) {
    NPObject* object = aClass->allocate ? aClass->allocate(npp, aClass) : new NPObject();
    object->_class = aClass;
    object->referenceCount = 1;
    return object;
}
NPObject* retain(NPObject* object) {
    ++object->referenceCount;
    return object;
}
// The class's deallocate has to do the destroying when there is one: NPObject has no virtual
// destructor, so deleting a derived object through it would skip the derived members.
void release(NPObject* object) {
    if (--object->referenceCount > 0) return;
    if (object->_class->deallocate)
        object->_class->deallocate(object);
    else
        delete object;
}

// As in the calls below, a handler the class leaves null counts as failure, and result is then
// untouched. The instance plays no part; the object's class alone decides.
bool invokeCall(NPP, NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t count, NPVariant* result) {
    return object->_class->invoke && object->_class->invoke(object, name, args, count, result);
}
bool invokeDefault(NPP, NPObject* object, const NPVariant* args, uint32_t count, NPVariant* result) {
    return object->_class->invokeDefault && object->_class->invokeDefault(object, args, count, result);
}
bool getProp(NPP, NPObject* object, NPIdentifier name, NPVariant* result) {
    return object->_class->getProperty && object->_class->getProperty(object, name, result);
}
bool setProp(NPP, NPObject* object, NPIdentifier name, const NPVariant* value) {
    return object->_class->setProperty && object->_class->setProperty(object, name, value);
}
bool hasProp(NPP, NPObject* object, NPIdentifier name) {
    return object->_class->hasProperty && object->_class->hasProperty(object, name);
}
bool hasMeth(NPP, NPObject* object, NPIdentifier name) {
    return object->_class->hasMethod && object->_class->hasMethod(object, name);
}
bool enumerateObject(NPP, NPObject* object, NPIdentifier** ids, uint32_t* count) {
    return object->_class->enumerate && object->_class->enumerate(object, ids, count);
}
// Drops what the variant owns. Its string must come from malloc or memAlloc, so a variant made by
// text must not come here. Turning it void makes a second release harmless.
void releaseValue(NPVariant* value) {
    if (value->type == NPVariantType_String) std::free(const_cast<NPUTF8*>(value->value.stringValue.UTF8Characters));
    if (value->type == NPVariantType_Object) release(value->value.objectValue);
    value->type = NPVariantType_Void;
}
// Copies the message, and a later one replaces an earlier one until takeException collects it.
void setException(NPObject*, const NPUTF8* message) { lastException = message ? message : ""; }
NPError getValue(NPP, NPNVariable variable, void* value) {
    if (variable == NPNVSupportsWindowless) {
        *static_cast<NPBool*>(value) = 1;
        return NPERR_NO_ERROR;
    }
    return NPERR_GENERIC_ERROR;  // no window object: this browser has no page
}
NPError setValue(NPP instance, NPPVariable variable, void* value) {
    values[instance][variable] = value;
    return NPERR_NO_ERROR;
}
// Only stores the call, from whatever thread; data has to stay valid until pump has run it.
void asyncCall(NPP, void (*func)(void*), void* data) {
    std::lock_guard<std::mutex> lock(mutex);
    asyncCalls.emplace_back(func, data);
}

// Gives a value as text without taking or dropping references. Doubles use the stream's default
// format, so 2.5 gives "2.5" and 2.0 gives "2", the same as the integer 2.
std::string describe(const NPVariant& value) {
    std::ostringstream out;
    switch (value.type) {
    case NPVariantType_Void: return "undefined";
    case NPVariantType_Null: return "null";
    case NPVariantType_Bool: return value.value.boolValue ? "true" : "false";
    case NPVariantType_Int32: out << value.value.intValue; return out.str();
    case NPVariantType_Double: out << value.value.doubleValue; return out.str();
    case NPVariantType_String:
        // Built from the length, because an NPString need not end in a zero.
        return std::string(value.value.stringValue.UTF8Characters, value.value.stringValue.UTF8Length);
    case NPVariantType_Object: return "object";
    }
    return "?";
}

// The class of page functions.
NPObject* allocateFunction(NPP, NPClass*) { return new PageFunction(); }
void deallocateFunction(NPObject* object) { delete static_cast<PageFunction*>(object); }
// Arguments are turned into text during the call, since the caller may release them once it
// returns. The void result makes a successful call read "undefined".
bool callFunction(NPObject* object, const NPVariant* args, uint32_t count, NPVariant* result) {
    std::vector<std::string> call;
    for (uint32_t i = 0; i < count; ++i) call.push_back(describe(args[i]));
    static_cast<PageFunction*>(object)->calls.push_back(call);
    result->type = NPVariantType_Void;
    return true;
}
// Filled by position: the three nulls after deallocate are invalidate, hasMethod and invoke, which
// puts callFunction in invokeDefault. A page function can thus be called itself but has no
// methods.
NPClass functionClass = {NP_CLASS_STRUCT_VERSION, &allocateFunction, &deallocateFunction, nullptr, nullptr, nullptr,
                         &callFunction, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// An exception wins over the returned flag, and reading it clears it for the next call. The text
// is made before releaseValue, which frees the string it is copied from.
std::string outcome(bool ok, NPVariant& result) {
    std::string exception = takeException();
    if (!exception.empty()) return "exception: " + exception;
    if (!ok) return "failed";
    std::string out = describe(result);
    releaseValue(&result);
    return out;
}

}  // namespace

NPNetscapeFuncs functions() {
    NPNetscapeFuncs funcs;
    // Entries not assigned below stay null.
    std::memset(&funcs, 0, sizeof funcs);
    funcs.size = sizeof funcs;
    funcs.version = 27;
    funcs.memalloc = &memAlloc;
    funcs.memfree = &memFree;
    funcs.getvalue = &getValue;
    funcs.setvalue = &setValue;
    funcs.getstringidentifier = &stringId;
    funcs.getintidentifier = &intId;
    funcs.identifierisstring = &isString;
    funcs.utf8fromidentifier = &utf8;
    funcs.intfromidentifier = &intOf;
    funcs.createobject = &createObject;
    funcs.retainobject = &retain;
    funcs.releaseobject = &release;
    funcs.invoke = &invokeCall;
    funcs.invokeDefault = &invokeDefault;
    funcs.getproperty = &getProp;
    funcs.setproperty = &setProp;
    funcs.hasproperty = &hasProp;
    funcs.hasmethod = &hasMeth;
    funcs.releasevariantvalue = &releaseValue;
    funcs.setexception = &setException;
    funcs.enumerate = &enumerateObject;
    funcs.pluginthreadasynccall = &asyncCall;
    return funcs;
}

int pump() {
    std::deque<std::pair<void (*)(void*), void*>> now;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Swapped out under the lock and run without it, because a call may queue another through
        // asyncCall, which takes the same mutex. Such a call waits for the next pump: if the first
        // of two queues a third, this returns 2 and queued() is 1.
        now.swap(asyncCalls);
    }
    for (auto& call : now) call.first(call.second);
    return static_cast<int>(now.size());
}

size_t queued() {
    std::lock_guard<std::mutex> lock(mutex);
    return asyncCalls.size();
}

std::string takeException() {
    std::string out;
    out.swap(lastException);
    return out;
}

// Returns a copy, which later setValue calls do not change; an instance without values gives an
// empty map.
std::map<int, void*> setValues(NPP instance) { return values[instance]; }

// The cast holds because functionClass allocates a PageFunction. The caller owns the one reference
// and gives it back through the table's releaseobject.
PageFunction* newPageFunction() { return static_cast<PageFunction*>(createObject(nullptr, &functionClass)); }

uint32_t references(NPObject* object) { return object->referenceCount; }

NPVariant number(double value) {
    NPVariant out;
    out.type = NPVariantType_Double;
    out.value.doubleValue = value;
    return out;
}
// Borrows the characters, so value must outlive the variant. The length leaves out the terminating
// zero.
NPVariant text(const char* value) {
    NPVariant out;
    out.type = NPVariantType_String;
    out.value.stringValue.UTF8Characters = value;
    out.value.stringValue.UTF8Length = static_cast<uint32_t>(std::strlen(value));
    return out;
}
// Adds no reference; the caller's own must last as long as the variant is used.
NPVariant object(NPObject* value) {
    NPVariant out;
    out.type = NPVariantType_Object;
    out.value.objectValue = value;
    return out;
}

// Asking hasMethod first tells "no method" from "failed", where the method exists but its handler
// returns false. The result starts void in case the handler does not write it. The arguments stay
// the caller's and are not released.
std::string invoke(NPObject* target, const char* method, std::vector<NPVariant> args) {
    NPVariant result;
    result.type = NPVariantType_Void;
    NPIdentifier name = stringId(method);
    if (!hasMeth(nullptr, target, name)) return "no method";
    bool ok = invokeCall(nullptr, target, name, args.data(), static_cast<uint32_t>(args.size()), &result);
    return outcome(ok, result);
}

std::string getProperty(NPObject* target, const char* name) {
    NPVariant result;
    result.type = NPVariantType_Void;
    if (!hasProp(nullptr, target, stringId(name))) return "no property";
    // outcome takes result by reference, so it sees what getProp wrote although both are arguments
    // of one call.
    return outcome(getProp(nullptr, target, stringId(name), &result), result);
}

// A write has no result, so success reads "undefined", from the void variant handed to outcome.
std::string setProperty(NPObject* target, const char* name, NPVariant value) {
    NPVariant none;
    none.type = NPVariantType_Void;
    if (!hasProp(nullptr, target, stringId(name))) return "no property";
    return outcome(setProp(nullptr, target, stringId(name), &value), none);
}

}  // namespace fakebrowser
