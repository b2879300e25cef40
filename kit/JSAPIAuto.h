#pragma once
// FB::JSAPIAuto: a scriptable object whose members are registered tables of
// methods, properties and attributes.
//
// Standard members, registered by the constructor:
//   "valid"                               read-only property, false once invalidated
//   "toString"()                          the object's description
//   "addEventListener"(name, fn[, capture]), "removeEventListener"(...)
//                                         listeners of the event "on" + name
//   "attachEvent"(onname, fn), "detachEvent"(onname, fn)
//                                         the same with the full event name
//
// Registration, attribute access and every script call belong to the
// browser's main thread; FireEvent may come from any thread.

#include <map>
#include <string>

#include "JSAPIImpl.h"
#include "MethodConverter.h"
#include "PropertyConverter.h"

namespace FB {

class JSAPIAuto : public JSAPIImpl {
public:
    explicit JSAPIAuto(const std::string& description = "<JSAPI-Auto Javascript Object>");
    ~JSAPIAuto() override;

    void registerMethod(const std::string& name, const CallMethodFunctor& method);
    // An empty setter makes the property read-only: a script write fails.
    void registerProperty(const std::string& name, const GetPropFunctor& getter, const SetPropFunctor& setter);
    void registerProperty(const std::string& name, const PropertyFunctors& functors);
    void registerAttribute(const std::string& name, const variant& value, bool readOnly = false);
    // Replaces an attribute's value (read-only ones too: the flag is for
    // script); an unknown name is added as a writable attribute.
    void setAttribute(const std::string& name, const variant& value);
    // The attribute's value; FB::invalid_member for an unknown name.
    variant getAttribute(const std::string& name) const;
    // The stored value of a registered attribute, for an owner that replaces
    // it on every frame without the lookup by name; null for an unknown name.
    // Valid until the attribute is unregistered.
    variant* attributeSlot(const std::string& name);
    void unregisterMember(const std::string& name);

    std::vector<std::string> getMemberNames() const override;
    bool HasMethod(const std::string& name) const override;
    bool HasProperty(const std::string& name) const override;
    variant GetProperty(const std::string& name) override;
    void SetProperty(const std::string& name, const variant& value) override;
    variant Invoke(const std::string& name, const VariantList& args) override;

    const std::string& getDescription() const { return description; }

private:
    struct Attribute {
        variant value;
        bool readOnly;
    };
    void checkValid() const;
    variant listenerCall(const VariantList& args, bool prefixOn, bool add);

    std::string description;
    std::map<std::string, CallMethodFunctor> methods;
    std::map<std::string, PropertyFunctors> properties;
    std::map<std::string, Attribute> attributes;
};

}  // namespace FB
