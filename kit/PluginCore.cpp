/*
 * Holds the state of one plug-in instance and pairs its window's events: SetWindow attaches this
 * object as an observer and then sends AttachedEvent, ClearWindow sends DetachedEvent and then
 * detaches. Both use shared_from_this, so a boost::shared_ptr must already own the instance when a
 * window is set or cleared.
 */
#include "PluginCore.h"

namespace FB {

PluginCore::PluginCore() = default;

PluginCore::~PluginCore() = default;

void PluginCore::SetHost(const BrowserHostPtr& host) { m_host = host; }

PluginWindow* PluginCore::GetWindow() const { return m_Window; }

void PluginCore::setScriptingOnly(bool scriptingOnly) { m_scriptingOnly = scriptingOnly; }

bool PluginCore::isScriptingOnly() const { return m_scriptingOnly; }

void PluginCore::SetWindow(PluginWindow* window) {
    // Setting the current window again sends no second event; a different one, or null, first
    // takes leave of the old window.
    if (window == m_Window) return;
    if (m_Window) ClearWindow();
    m_Window = window;
    if (!window) return;
    window->AttachObserver(shared_from_this());
    AttachedEvent attached;
    window->SendEvent(&attached);
}

void PluginCore::ClearWindow() {
    if (!m_Window) return;
    PluginWindow* window = m_Window;
    DetachedEvent detached;
    window->SendEvent(&detached);
    window->DetachObserver(shared_from_this());
    m_Window = nullptr;
}

void PluginCore::setReady() {
    m_ready = true;
    onPluginReady();
}

JSAPIPtr PluginCore::getRootJSAPI() {
    if (!m_api) m_api = createScriptObject();
    return m_api;
}

bool PluginCore::isWindowless() {
    variant windowless = getParam("windowless");
    // A value that cannot become a bool throws and counts as windowed, like a missing one.
    try {
        return !windowless.empty() && windowless.convert_cast<bool>();
    } catch (const std::exception&) {
        return false;
    }
}

void PluginCore::setFSPath(const std::string& path) { m_filesystemPath = path; }

std::string PluginCore::getFSPath() const { return m_filesystemPath; }

void PluginCore::setParams(const VariantMap& params) {
    // Merges: a repeated name takes the new value, other names stay.
    for (const auto& entry : params) m_params[entry.first] = entry.second;
}

variant PluginCore::getParam(const std::string& name) const {
    auto found = m_params.find(name);
    return found == m_params.end() ? variant() : found->second;
}

}  // namespace FB
