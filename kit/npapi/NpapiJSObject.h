#pragma once
// FB::Npapi::NpapiJSObject: a handle to a page object of one NPAPI instance.
// It keeps the object retained until the handle goes or the instance's host
// shuts down; after that the handle answers nothing.

#include <atomic>

#include <boost/weak_ptr.hpp>

#include "JSObject.h"
#include "NpapiBrowserHost.h"

namespace FB {
namespace Npapi {

class NpapiJSObject : public JSObject {
public:
    static JSObjectPtr create(const boost::shared_ptr<NpapiBrowserHost>& host, NPObject* object);
    ~NpapiJSObject() override;

    variant InvokeDefault(const VariantList& args) override;
    void InvokeAsync(const VariantList& args) override;
    variant Invoke(const std::string& method, const VariantList& args) override;
    variant GetProperty(const std::string& name) override;
    variant GetProperty(int index) override;
    std::vector<std::string> getMemberNames() override;
    bool isSameObject(const JSObject& other) const override;
    bool isArray() override;

    NPObject* getNPObject() const { return object; }
    // By the host at its shut-down: the object is released and the handle
    // goes quiet.
    NPObject* detach();

private:
    NpapiJSObject(const boost::shared_ptr<NpapiBrowserHost>& host, NPObject* object);
    // The host and the instance, while both live; else null.
    boost::shared_ptr<NpapiBrowserHost> liveHost(NPP& npp) const;
    variant result(const boost::shared_ptr<NpapiBrowserHost>& host, bool ok, NPVariant& value,
                   const std::string& what);

    boost::weak_ptr<NpapiBrowserHost> host;
    boost::weak_ptr<NpapiJSObject> self;
    NPObject* object;  // null once detached
};

}  // namespace Npapi
}  // namespace FB
