// A plug-in on the kit for the kit's own tests: a scriptable object with
// every kind of member, and an event fired from a process-wide timer through
// the browser host, the way a real plug-in drives its pages.

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

#include <boost/make_shared.hpp>

#include "FactoryBase.h"
#include "JSAPIAuto.h"
#include "PluginCore.h"
#include "Timer.h"
#include "logging.h"

namespace {

class KitTestAPI;

// Process-wide state, as a plug-in's own.
std::mutex hostsMutex;
// Weak pointers, so that being listed here does not keep a closed page's host alive. The main
// thread adds entries while the timer thread walks and prunes them, hence the mutex.
std::list<boost::weak_ptr<FB::BrowserHost>> hosts;   // most recent first
// Weak as well: the list sees the script objects but does not own them. tick() removes expired
// entries.
std::list<boost::weak_ptr<KitTestAPI>> apis;          // main thread only
FB::TimerPtr tickTimer;
std::atomic<int> globalInits{0}, globalDeinits{0}, timerCalls{0}, ticks{0}, liveCores{0};

void tick(void*);

// Timer thread: the earliest registered host that has not shut down carries
// the tick (the plug-in's own rule).
void scheduleTick() {
    // Counted before a host is looked for, so timerCalls rises even when nobody can carry the
    // tick; `ticks` rises only when tick() really runs.
    ++timerCalls;
    FB::BrowserHostPtr chosen;
    {
        std::lock_guard<std::mutex> lock(hostsMutex);
        // No break on a match: the list runs from newest to oldest, so the last assignment to
        // `chosen` is the earliest usable host. With hosts C, B, A in the list and A shut down, C
        // is chosen first and then replaced by B.
        for (auto it = hosts.begin(); it != hosts.end();) {
            FB::BrowserHostPtr host = it->lock();
            if (!host) {
                it = hosts.erase(it);
                continue;
            }
            if (!host->isShutDown()) chosen = host;
            ++it;
        }
    }
    // Called after the lock is released, so hostsMutex is not held inside the host's code.
    // `chosen` is a strong reference and keeps the host alive through the call. No object is
    // passed along: tick() looks up the live ones when it runs.
    if (chosen) chosen->ScheduleAsyncCall(&tick, nullptr);
}

class KitTestAPI : public FB::JSAPIAuto {
public:
    explicit KitTestAPI(const FB::BrowserHostPtr& host) : host(host) {
        registerMethod("add", FB::make_method(this, &KitTestAPI::add));
        registerMethod("sum", FB::make_method(this, &KitTestAPI::sum));
        registerMethod("keys", FB::make_method(this, &KitTestAPI::keys));
        registerMethod("fail", FB::make_method(this, &KitTestAPI::fail));
        registerMethod("fireFromThread", FB::make_method(this, &KitTestAPI::fireFromThread));
        // A getter alone makes the property read-only to the page; `flag` below has a setter too.
        // For the attributes, the last argument says whether they are read-only.
        registerProperty("total", FB::make_property(this, &KitTestAPI::getTotal));
        registerProperty("flag", FB::make_property(this, &KitTestAPI::getFlag, &KitTestAPI::setFlag));
        registerProperty("census", FB::make_property(this, &KitTestAPI::census));
        registerAttribute("version", "1.0.1", true);
        registerAttribute("label", "", false);
    }

    double add(double amount) { return total += amount; }
    double sum(const std::vector<double>& values) {
        double out = 0;
        for (double value : values) out += value;
        return out;
    }
    std::vector<std::string> keys(FB::VariantMap map) {
        std::vector<std::string> out;
        // Each entry becomes one "name=value" string, so a value under "a" that converts to "1"
        // gives "a=1".
        for (const auto& entry : map) out.push_back(entry.first + "=" + entry.second.convert_cast<std::string>());
        return out;
    }
    void fail(const std::string& message) { throw FB::script_error(message); }
    // Fires "onRemote" from a thread of its own; the kit carries the call
    // over to the main thread, so the page hears it after this returns.
    void fireFromThread(int number) {
        // join() keeps this object's caller waiting until FireEvent has returned, so `this` stays
        // valid in the thread. FireEvent must not wait for the calling thread in turn, or both
        // would block.
        std::thread([this, number] { FireEvent("onRemote", FB::VariantList{number}); }).join();
    }
    double getTotal() const { return total; }
    bool getFlag() const { return flag; }
    void setFlag(bool value) { flag = value; }
    FB::VariantMap census() const;

    void onTick(int number) {
        // The second value lets the page check on which thread the event was fired.
        FireEvent("onTick", FB::VariantList{number, host->isMainThread()});
    }

private:
    // A strong reference: a script object that is still alive keeps its host from counting as
    // expired in the census.
    FB::BrowserHostPtr host;
    double total = 0;
    bool flag = false;
};

FB::VariantMap KitTestAPI::census() const {
    int liveHosts = 0;
    {
        std::lock_guard<std::mutex> lock(hostsMutex);
        // Only counts. Expired entries stay in the list until scheduleTick() next walks it.
        for (const auto& host : hosts) liveHosts += host.expired() ? 0 : 1;
    }
    int liveApis = 0;
    for (const auto& api : apis) liveApis += api.expired() ? 0 : 1;
    return FB::VariantMap{{"cores", liveCores.load()}, {"hosts", liveHosts}, {"apis", liveApis}};
}

// Main thread: every live scriptable object gets the tick.
void tick(void*) {
    // One number for the whole pass, so all objects reached by the same tick report the same
    // value.
    int number = ++ticks;
    for (auto it = apis.begin(); it != apis.end();) {
        // The strong pointer holds the object through onTick(), even if a page handler drops the
        // last other reference. A std::list also keeps `it` valid if an object is added meanwhile.
        boost::shared_ptr<KitTestAPI> api = it->lock();
        if (!api) {
            it = apis.erase(it);
            continue;
        }
        api->onTick(number);
        ++it;
    }
}

class KitTestPlugin : public FB::PluginCore {
public:
    KitTestPlugin() { ++liveCores; }
    ~KitTestPlugin() override {
        // The core lets go of its script object before the host frees what it retained. m_host is
        // tested because a core may be destroyed without ever getting one.
        m_api.reset();
        if (m_host) m_host->freeRetainedObjects();
        --liveCores;
    }
    bool HandleEvent(FB::PluginEvent*, FB::PluginEventSource*) override { return false; }
    void onPluginReady() override {
        std::lock_guard<std::mutex> lock(hostsMutex);
        // Adding at the front gives the newest-first order that scheduleTick() relies on to find
        // the earliest host.
        hosts.push_front(m_host);
    }
    FB::JSAPIPtr createScriptObject() override {
        auto api = boost::make_shared<KitTestAPI>(m_host);
        // Stored as a weak pointer; ownership goes to the caller with the return value.
        apis.push_back(api);
        return api;
    }
    bool isWindowless() override { return true; }
};

class KitTestFactory : public FB::FactoryBase {
public:
    FB::PluginCorePtr createPluginObject(const std::string&) override { return boost::make_shared<KitTestPlugin>(); }
    void globalPluginInitialize() override {
        ++globalInits;
        FBLOG_INFO("KitTestFactory::globalPluginInitialize", "global init");
        // Repeats every 20 ms until stopped. The callback only schedules; the events themselves
        // are fired from tick().
        tickTimer = FB::Timer::getTimer(20, true, &scheduleTick);
        tickTimer->start();
    }
    void globalPluginDeinitialize() override {
        ++globalDeinits;
        FBLOG_INFO("KitTestFactory::globalPluginDeinitialize", "global deinit");
        if (tickTimer) tickTimer->stop();
        tickTimer.reset();
    }
    void pluginLoggingMethods(FB::Log::LogMethodList& methods) override {
        methods.push_back({FB::Log::LogMethod_Console, std::string()});
    }
    FB::Log::LogLevel pluginLogLevel() override { return FB::Log::LogLevel_Debug; }
};

}  // namespace

FB::FactoryBasePtr factoryInstance() {
    // Built on the first call and shared by all later ones, so the global hooks run on one
    // factory.
    static FB::FactoryBasePtr factory = boost::make_shared<KitTestFactory>();
    return factory;
}

std::string pluginName() { return "TovKitTest"; }
std::string pluginDescription(const std::string&) { return "Kit test plug-in"; }
// The format is type, file extensions, description. The empty middle part means that no file
// extension is claimed.
std::string pluginMimeDescription() { return "application/x-tov-kit-test::Kit test plug-in;"; }

// Read by the lifecycle tests through dlsym.
extern "C" __attribute__((visibility("default"))) int kittest_counter(const char* name) {
    // `name` must not be null, since std::string is built from it directly.
    std::string which(name);
    if (which == "globalInits") return globalInits;
    if (which == "globalDeinits") return globalDeinits;
    if (which == "timerCalls") return timerCalls;
    if (which == "ticks") return ticks;
    if (which == "cores") return liveCores;
    // No counter goes below zero, so -1 tells an unknown name from a counter that is still at 0.
    return -1;
}
