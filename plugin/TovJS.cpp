/*
 * Connects one embedded instance to the frame pump. When ready, it adds its browser host to the
 * shared host list; when script first needs an object, it makes one that the pump then feeds.
 * Events are sorted by type to handlers that all decline them.
 */
#include "TovJS.h"

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>

#include "FramePump.h"
#include "TovJSAPI.h"

TovJS::TovJS() = default;

TovJS::~TovJS() {
    // The script object lives on while page script holds it.
    m_api.reset();
    if (m_host) m_host->freeRetainedObjects();
}

bool TovJS::HandleEvent(FB::PluginEvent* event, FB::PluginEventSource* source) {
    // A source that is not a plug-in window is declined before the event's type is looked at.
    auto* window = dynamic_cast<FB::PluginWindow*>(source);
    if (!window) return false;
    if (auto* down = dynamic_cast<FB::MouseDownEvent*>(event)) return onMouseDown(down, window);
    if (auto* up = dynamic_cast<FB::MouseUpEvent*>(event)) return onMouseUp(up, window);
    if (auto* move = dynamic_cast<FB::MouseMoveEvent*>(event)) return onMouseMove(move, window);
    if (auto* attached = dynamic_cast<FB::AttachedEvent*>(event)) return onAttached(attached, window);
    if (auto* detached = dynamic_cast<FB::DetachedEvent*>(event)) return onDetached(detached, window);
    return false;
}

void TovJS::onPluginReady() { registerBrowserHost(); }

void TovJS::shutdown() {}

void TovJS::registerBrowserHost() {
    boost::lock_guard<boost::mutex> lock(browserHostsMutex);
    browserHosts.push_front(m_host);
}

FB::JSAPIPtr TovJS::createScriptObject() {
    boost::shared_ptr<TovJSAPI> api;
    {
        // shared_from_this needs a shared_ptr that already owns this object, so this cannot run
        // from the constructor. The block drops the extra reference before registration.
        boost::shared_ptr<TovJS> self = boost::dynamic_pointer_cast<TovJS>(shared_from_this());
        api = boost::make_shared<TovJSAPI>(self, m_host);
    }
    // Only a fully made object is registered.
    registerScriptObject(api);
    return api;
}

bool TovJS::isWindowless() { return true; }

bool TovJS::onMouseDown(FB::MouseDownEvent*, FB::PluginWindow*) { return false; }
bool TovJS::onMouseUp(FB::MouseUpEvent*, FB::PluginWindow*) { return false; }
bool TovJS::onMouseMove(FB::MouseMoveEvent*, FB::PluginWindow*) { return false; }
bool TovJS::onAttached(FB::AttachedEvent*, FB::PluginWindow*) { return false; }
bool TovJS::onDetached(FB::DetachedEvent*, FB::PluginWindow*) { return false; }
