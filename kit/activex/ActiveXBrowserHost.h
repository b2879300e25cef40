#pragma once
// FB::ActiveX::ActiveXBrowserHost: the browser host of one ActiveX control.
// Calls onto the control's thread go through a message-only window made on
// that thread, so they run wherever the container pumps its messages. It
// converts values between COM and the kit, wraps scriptable objects for the
// page (one wrapper per object, retained until its retained objects are
// freed), and releases every page object it handed out when it shuts down.

#include <windows.h>
#include <oaidl.h>

#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "ActiveXModule.h"
#include "BrowserHost.h"
#include "JSAPI.h"

namespace FB {
namespace ActiveX {

class DispatchJSObject;

class ActiveXBrowserHost : public BrowserHost {
public:
    // On the control's thread: the window belongs to it. Scriptable objects
    // handed to script are wrapped with the given identity.
    explicit ActiveXBrowserHost(const ComIdentity& javascriptObject);
    ~ActiveXBrowserHost() override;

    // COM values become kit values (page objects as handles) and back (lists
    // and maps as dispatch objects of our own, texts as BSTRs). Main thread.
    variant getVariant(const VARIANT& value);
    // Fills out (which the caller clears); false when memory ran out.
    bool getComVariant(const variant& value, VARIANT* out);
    // The page's wrapper of a scriptable object, AddRef'd for the caller.
    IDispatch* getScriptableObject(const JSAPIPtr& api);
    void freeRetainedObjects() override;
    const ComIdentity& javascriptObjectIdentity() const { return javascriptObject; }

    // Page object handles register here, so that shutdown can release them.
    void addPageObject(DispatchJSObject* handle);
    // A handle going: its object is released now on the main thread, else
    // later on it.
    void releasePageObject(DispatchJSObject* handle);

protected:
    bool postToMainThread(void (*trampoline)(void*), void* token) const override;
    void onShutdown() override;

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void releaseOrphans();

    const ComIdentity& javascriptObject;
    mutable std::mutex windowMutex;
    HWND window = nullptr;  // null once shut down
    std::mutex objectsMutex;
    std::set<DispatchJSObject*> pageObjects;
    std::vector<IDispatch*> orphans;          // released off the main thread; freed on it
    std::map<JSAPI*, IDispatch*> wrappers;    // retained by the host
};

typedef boost::shared_ptr<ActiveXBrowserHost> ActiveXBrowserHostPtr;

}  // namespace ActiveX
}  // namespace FB
