#pragma once
// FB::Npapi::NpapiScriptableObject: the page's view of a kit scriptable
// object. Script errors come back to the page as exceptions (the browser's
// set-exception service, with the call reported as done).

#include "JSAPI.h"
#include "NpapiBrowserHost.h"

namespace FB {
namespace Npapi {

struct NpapiScriptableObject : NPObject {
    static NPObject* create(const boost::shared_ptr<NpapiBrowserHost>& host, NPP npp, const JSAPIPtr& api);
    // The browser's class of such objects.
    static NPClass* npClass();

    JSAPIPtr api;  // dropped when the browser invalidates the object
    boost::weak_ptr<NpapiBrowserHost> host;
};

}  // namespace Npapi
}  // namespace FB
