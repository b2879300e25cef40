/*
 * Turns a list or a map into an object that script can read. The values become name and value
 * pairs inside a ValueObject, and the factory wraps that object as an IDispatch for the caller.
 * Reads search the pairs by name, while writes and method calls end in an exception.
 */
#include "ValueDispatch.h"

#include <boost/make_shared.hpp>

#include "FactoryBase.h"
#include "JSAPIImpl.h"

namespace FB {
namespace ActiveX {

namespace {

// A scriptable object whose members are fixed values, in their order.
class ValueObject : public JSAPIImpl {
public:
    explicit ValueObject(std::vector<std::pair<std::string, variant>> members) : members(std::move(members)) {}

    // A list leaves "length" out here, so enumerating it yields the indexes alone, though find
    // still answers the name. A map that has a key "length" does list it.
    std::vector<std::string> getMemberNames() const override {
        std::vector<std::string> names;
        for (const auto& member : members)
            if (member.first != "length" || !isList) names.push_back(member.first);
        return names;
    }
    bool HasMethod(const std::string&) const override { return false; }
    bool HasProperty(const std::string& name) const override { return find(name) != nullptr; }
    variant GetProperty(const std::string& name) override {
        const variant* value = find(name);
        if (!value) throw invalid_member(name);
        return *value;
    }
    void SetProperty(const std::string& name, const variant&) override {
        throw script_error("Property " + name + " is read-only");
    }
    variant Invoke(const std::string& name, const VariantList&) override { throw invalid_member(name); }

    bool isList = false;

private:
    // A linear search in which the first match wins. The pointer leads into members and stays good
    // because nothing changes the vector after construction.
    const variant* find(const std::string& name) const {
        for (const auto& member : members)
            if (member.first == name) return &member.second;
        return nullptr;
    }
    std::vector<std::pair<std::string, variant>> members;
};

// Through the factory, like every scriptable object handed to script; the
// wrapper alone holds the object.
IDispatch* wrap(const ActiveXBrowserHostPtr& host, const boost::shared_ptr<ValueObject>& object) {
    return static_cast<IDispatch*>(::factoryInstance()->createCOMJSObject(host, object, true));
}

}  // namespace

namespace ValueDispatch {

IDispatch* fromList(const ActiveXBrowserHostPtr& host, const VariantList& list) {
    std::vector<std::pair<std::string, variant>> members;
    members.reserve(list.size() + 1);
    // Two values give the members "0", "1" and "length" = 2; an empty list has just "length" = 0.
    for (size_t i = 0; i < list.size(); ++i) members.emplace_back(std::to_string(i), list[i]);
    members.emplace_back("length", variant(static_cast<int32_t>(list.size())));
    auto object = boost::make_shared<ValueObject>(std::move(members));
    // Set before wrapping, so that the object is complete when the factory receives it.
    object->isList = true;
    return wrap(host, object);
}

IDispatch* fromMap(const ActiveXBrowserHostPtr& host, const VariantMap& map) {
    std::vector<std::pair<std::string, variant>> members(map.begin(), map.end());
    return wrap(host, boost::make_shared<ValueObject>(std::move(members)));
}

}  // namespace ValueDispatch
}  // namespace ActiveX
}  // namespace FB
