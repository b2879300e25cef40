#include "JSAPIAuto.h"

#include <boost/bind/bind.hpp>

namespace FB {

JSAPIAuto::JSAPIAuto(const std::string& description) : description(description) {
    using namespace boost::placeholders;
    registerProperty("valid", [this] { return variant(isValid()); }, SetPropFunctor());
    registerMethod("toString", [this](const VariantList&) { return variant(this->description); });
    registerMethod("addEventListener", boost::bind(&JSAPIAuto::listenerCall, this, _1, true, true));
    registerMethod("removeEventListener", boost::bind(&JSAPIAuto::listenerCall, this, _1, true, false));
    registerMethod("attachEvent", boost::bind(&JSAPIAuto::listenerCall, this, _1, false, true));
    registerMethod("detachEvent", boost::bind(&JSAPIAuto::listenerCall, this, _1, false, false));
}

JSAPIAuto::~JSAPIAuto() = default;

variant JSAPIAuto::listenerCall(const VariantList& args, bool prefixOn, bool add) {
    // addEventListener takes an optional third argument (capture), ignored.
    size_t most = prefixOn ? 3 : 2;
    if (args.size() < 2 || args.size() > most) throw invalid_arguments();
    std::string event;
    JSObjectPtr listener;
    try {
        event = args[0].convert_cast<std::string>();
        listener = args[1].convert_cast<JSObjectPtr>();
    } catch (const bad_variant_cast&) {
        throw invalid_arguments();
    }
    if (prefixOn) event = "on" + event;
    if (add)
        registerEventMethod(event, listener);
    else
        unregisterEventMethod(event, listener);
    return variant();
}

void JSAPIAuto::registerMethod(const std::string& name, const CallMethodFunctor& method) {
    unregisterMember(name);
    methods[name] = method;
}

void JSAPIAuto::registerProperty(const std::string& name, const GetPropFunctor& getter,
                                 const SetPropFunctor& setter) {
    registerProperty(name, PropertyFunctors{getter, setter});
}

void JSAPIAuto::registerProperty(const std::string& name, const PropertyFunctors& functors) {
    unregisterMember(name);
    properties[name] = functors;
}

void JSAPIAuto::registerAttribute(const std::string& name, const variant& value, bool readOnly) {
    unregisterMember(name);
    attributes[name] = Attribute{value, readOnly};
}

void JSAPIAuto::setAttribute(const std::string& name, const variant& value) {
    auto found = attributes.find(name);
    if (found == attributes.end())
        registerAttribute(name, value, false);
    else
        found->second.value = value;
}

variant JSAPIAuto::getAttribute(const std::string& name) const {
    auto found = attributes.find(name);
    if (found == attributes.end()) throw invalid_member(name);
    return found->second.value;
}

variant* JSAPIAuto::attributeSlot(const std::string& name) {
    auto found = attributes.find(name);
    return found == attributes.end() ? nullptr : &found->second.value;
}

void JSAPIAuto::unregisterMember(const std::string& name) {
    methods.erase(name);
    properties.erase(name);
    attributes.erase(name);
}

std::vector<std::string> JSAPIAuto::getMemberNames() const {
    std::vector<std::string> names;
    for (const auto& entry : methods) names.push_back(entry.first);
    for (const auto& entry : properties) names.push_back(entry.first);
    for (const auto& entry : attributes) names.push_back(entry.first);
    return names;
}

bool JSAPIAuto::HasMethod(const std::string& name) const { return methods.count(name) != 0; }

bool JSAPIAuto::HasProperty(const std::string& name) const {
    return properties.count(name) != 0 || attributes.count(name) != 0;
}

void JSAPIAuto::checkValid() const {
    if (!isValid()) throw object_invalidated();
}

variant JSAPIAuto::GetProperty(const std::string& name) {
    if (name == "valid") return isValid();  // answered on an invalidated object too
    checkValid();
    auto property = properties.find(name);
    if (property != properties.end()) return property->second.get();
    auto attribute = attributes.find(name);
    if (attribute != attributes.end()) return attribute->second.value;
    throw invalid_member(name);
}

void JSAPIAuto::SetProperty(const std::string& name, const variant& value) {
    checkValid();
    auto property = properties.find(name);
    if (property != properties.end()) {
        if (!property->second.set) throw script_error("Property " + name + " is read-only");
        property->second.set(value);
        return;
    }
    auto attribute = attributes.find(name);
    if (attribute != attributes.end()) {
        if (attribute->second.readOnly) throw script_error("Property " + name + " is read-only");
        attribute->second.value = value;
        return;
    }
    throw invalid_member(name);
}

variant JSAPIAuto::Invoke(const std::string& name, const VariantList& args) {
    checkValid();
    auto method = methods.find(name);
    if (method == methods.end()) throw invalid_member(name);
    // A copy: the method may replace its own registration.
    CallMethodFunctor call = method->second;
    return call(args);
}

}  // namespace FB
