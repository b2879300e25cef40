// The NPAPI shell driven through the exported entry points of the test
// plug-in by our own small browser: activation and deactivation of the
// library (twice in one process), instances, script calls and events.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <log4cplus/logger.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

#include "FakeBrowser.h"

namespace {

using namespace std::chrono_literals;

// Loads the test plug-in and looks up its entry points by name. After a failed dlopen the
// constructor returns early and every pointer stays null; a symbol that is not found is null as
// well, so a pointer needs a check before its first use. The pointers lead into the library and
// are good only while this object keeps it open.
struct PluginLibrary {
    PluginLibrary() {
        // RTLD_NOW makes a library with unresolved functions fail here and not in the middle of a
        // test. RTLD_LOCAL keeps its symbols out of the lookup for libraries loaded later, so the
        // tests reach it through dlsym.
        handle = dlopen(TOV_KIT_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        getMime = reinterpret_cast<const char* (*)()>(dlsym(handle, "NP_GetMIMEDescription"));
        getValue = reinterpret_cast<NPError (*)(void*, NPPVariable, void*)>(dlsym(handle, "NP_GetValue"));
        initialize = reinterpret_cast<NPError (*)(NPNetscapeFuncs*, NPPluginFuncs*)>(dlsym(handle, "NP_Initialize"));
        shutdown = reinterpret_cast<NPError (*)()>(dlsym(handle, "NP_Shutdown"));
        entryPoints = reinterpret_cast<NPError (*)(NPPluginFuncs*)>(dlsym(handle, "NP_GetEntryPoints"));
        counter = reinterpret_cast<int (*)(const char*)>(dlsym(handle, "kittest_counter"));
    }
    ~PluginLibrary() {
        if (handle) dlclose(handle);
    }
    void* handle = nullptr;
    const char* (*getMime)() = nullptr;
    NPError (*getValue)(void*, NPPVariable, void*) = nullptr;
    NPError (*initialize)(NPNetscapeFuncs*, NPPluginFuncs*) = nullptr;
    NPError (*shutdown)() = nullptr;
    NPError (*entryPoints)(NPPluginFuncs*) = nullptr;
    int (*counter)(const char*) = nullptr;
};

// Counts the outputs on the logger as this test program sees it. The count follows the plug-in's
// logging only because both sides use the same log4cplus logger registry.
size_t kitAppenders() {
    return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("FireBreath")).getAllAppenders().size();
}

// Pumps the main-thread queue until pred holds (a few seconds at most).
template <class Pred>
bool pumpUntil(Pred pred) {
    // At most 500 rounds of 5 ms, so about 2.5 s of sleeping. The predicate is asked once more at
    // the end, which lets a change made by the last pump count; it must therefore bear being
    // called again after it was true.
    for (int i = 0; i < 500 && !pred(); ++i) {
        fakebrowser::pump();
        std::this_thread::sleep_for(5ms);
    }
    return pred();
}

class NpapiLifecycle : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so the bodies may call initialize
    // and counter without checking them.
    void SetUp() override { ASSERT_TRUE(lib.handle && lib.initialize && lib.counter) << dlerror(); }

    // Calls through the plug-in table, so initialize must have filled it first. The MIME type is a
    // local array because newp takes a pointer to non-const characters.
    NPError newInstance(NPP_t& instance) {
        char mime[] = "application/x-tov-kit-test";
        return plugin.newp(mime, &instance, NP_EMBED, 0, nullptr, nullptr, nullptr);
    }
    // Every successful call hands the caller a reference that has to be released. On failure the
    // result stays null, and the caller has to check it.
    NPObject* scriptable(NPP_t& instance) {
        NPObject* object = nullptr;
        EXPECT_EQ(plugin.getvalue(&instance, NPPVpluginScriptableNPObject, &object), NPERR_NO_ERROR);
        return object;
    }
    int count(const char* name) { return lib.counter(name); }

    PluginLibrary lib;
    NPNetscapeFuncs browser = fakebrowser::functions();
    // All null until the plug-in fills it in initialize; newInstance and scriptable depend on
    // that.
    NPPluginFuncs plugin{};
};

TEST_F(NpapiLifecycle, AnswersNameAndTypesBeforeInitialisation) {
    EXPECT_STREQ(lib.getMime(), "application/x-tov-kit-test::Kit test plug-in;");
    const char* name = nullptr;
    ASSERT_EQ(lib.getValue(nullptr, NPPVpluginNameString, &name), NPERR_NO_ERROR);
    EXPECT_STREQ(name, "TovKitTest");
    const char* again = nullptr;
    lib.getValue(nullptr, NPPVpluginNameString, &again);
    // Compares addresses, not characters: a name rebuilt for each call would fail even with the
    // same text.
    EXPECT_EQ(again, name);  // kept for the process
    int other = 0;
    EXPECT_EQ(lib.getValue(nullptr, NPPVpluginWindowBool, &other), NPERR_GENERIC_ERROR);
}

TEST_F(NpapiLifecycle, FillsOnlyAsMuchOfThePluginTableAsItsSizeSays) {
    // The 32 spare bytes behind the struct catch writes past its end, and the 0xAB fill makes a
    // written byte show, even one set to zero.
    unsigned char table[sizeof(NPPluginFuncs) + 32];
    std::memset(table, 0xAB, sizeof table);
    auto* funcs = reinterpret_cast<NPPluginFuncs*>(table);
    funcs->size = offsetof(NPPluginFuncs, getvalue);  // a browser that knows fewer functions
    ASSERT_EQ(lib.entryPoints(funcs), NPERR_NO_ERROR);
    // newp and urlnotify lie below the announced size and must be filled. getvalue is the first
    // member beyond it, so from there on each byte must still be 0xAB.
    EXPECT_NE(funcs->newp, nullptr);
    EXPECT_NE(funcs->urlnotify, nullptr);
    for (size_t i = offsetof(NPPluginFuncs, getvalue); i < sizeof table; ++i) ASSERT_EQ(table[i], 0xAB) << i;
}

TEST_F(NpapiLifecycle, ActivatesTwiceInOneProcessWithInstancesEventsAndALastingTimerStop) {
    const size_t appendersBefore = kitAppenders();
    // The library stays loaded between the passes, so its counters add up: in the second pass
    // globalInits is 2, while globalDeinits is 1 before the shutdown and 2 after it.
    for (int activation = 1; activation <= 2; ++activation) {
        SCOPED_TRACE("activation " + std::to_string(activation));
        // Clearing the table keeps entries of the first pass from hiding ones the second fails to
        // set. The size has to be set before initialize, since it tells the plug-in how much it
        // may fill.
        plugin = NPPluginFuncs{};
        plugin.size = sizeof plugin;
        ASSERT_EQ(lib.initialize(&browser, &plugin), NPERR_NO_ERROR);
        EXPECT_EQ(count("globalInits"), activation);
        EXPECT_EQ(count("globalDeinits"), activation - 1);
        // Logging started with the factory's choices: one output, Debug.
        EXPECT_EQ(kitAppenders(), appendersBefore + 1);
        EXPECT_EQ(log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("FireBreath")).getLogLevel(),
                  log4cplus::DEBUG_LOG_LEVEL);

        NPP_t first{}, second{};
        ASSERT_EQ(newInstance(first), NPERR_NO_ERROR);
        ASSERT_EQ(newInstance(second), NPERR_NO_ERROR);
        EXPECT_EQ(count("cores"), 2);
        // Windowless, asked for in NPP_New.
        auto set = fakebrowser::setValues(&first);
        ASSERT_TRUE(set.count(NPPVpluginWindowBool));
        // The check above must come first: operator[] adds a null entry for a missing key, so this
        // line alone would pass even if the value had never been set.
        EXPECT_EQ(set[NPPVpluginWindowBool], nullptr);

        NPObject* api = scriptable(first);
        ASSERT_NE(api, nullptr);
        EXPECT_EQ(scriptable(first), api);  // the same wrapper each time, retained for each ask
        fakebrowser::PageFunction* listener = fakebrowser::newPageFunction();
        EXPECT_EQ(fakebrowser::invoke(api, "add", {fakebrowser::number(2)}), "2");
        EXPECT_EQ(fakebrowser::invoke(api, "add", {}), "exception: Invalid Arguments");
        EXPECT_EQ(fakebrowser::invoke(api, "add", {fakebrowser::text("x")}), "exception: Invalid Arguments");
        // Still 2 after add(2) and two refused calls, so a call with bad arguments leaves the
        // total alone.
        EXPECT_EQ(fakebrowser::getProperty(api, "total"), "2");
        EXPECT_EQ(fakebrowser::setProperty(api, "version", fakebrowser::text("2")),
                  "exception: Property version is read-only");
        EXPECT_EQ(fakebrowser::setProperty(api, "label", fakebrowser::text("on")), "undefined");
        EXPECT_EQ(fakebrowser::getProperty(api, "label"), "on");
        EXPECT_EQ(fakebrowser::invoke(api, "addEventListener",
                                      {fakebrowser::text("tick"), fakebrowser::object(listener)}),
                  "undefined");
        // One reference is the test's own from newPageFunction, the other came with
        // addEventListener. After the destroy calls only the test's is left.
        EXPECT_EQ(fakebrowser::references(listener), 2u);  // held by the kit

        // The timer thread schedules ticks; they run when this thread pumps.
        ASSERT_TRUE(pumpUntil([&] { return listener->calls.size() >= 3; }));
        // The first argument of a tick is a running number. Steps of exactly one show that no tick
        // was lost, doubled or delivered out of order.
        for (size_t i = 1; i < listener->calls.size(); ++i)
            EXPECT_EQ(std::stoi(listener->calls[i][0]), std::stoi(listener->calls[i - 1][0]) + 1);
        EXPECT_EQ(listener->calls[0][1], "true");  // on the main thread

        EXPECT_EQ(plugin.destroy(&first, nullptr), NPERR_NO_ERROR);
        EXPECT_EQ(plugin.destroy(&second, nullptr), NPERR_NO_ERROR);
        EXPECT_EQ(count("cores"), 0);
        // The destroyed instance let go of the page's function.
        EXPECT_EQ(fakebrowser::references(listener), 1u);
        // The count is taken before pumping, so a tick still queued for the destroyed instance
        // would show as an extra call.
        size_t heard = listener->calls.size();
        fakebrowser::pump();
        EXPECT_EQ(listener->calls.size(), heard);
        // The page's last references to the wrapper go: the object with it.
        fakebrowser::invoke(api, "add", {fakebrowser::number(1)});  // after destroy: refused quietly
        // Two releases for the two scriptable(first) calls above; another call to it would need
        // another release.
        browser.releaseobject(api);
        browser.releaseobject(api);

        ASSERT_EQ(lib.shutdown(), NPERR_NO_ERROR);
        EXPECT_EQ(count("globalDeinits"), activation);
        EXPECT_EQ(kitAppenders(), appendersBefore);
        // A stopped timer fires nothing more, and queued calls do nothing.
        int timerCalls = count("timerCalls");
        int ticks = count("ticks");
        // Both counters were read after the shutdown. The sleep gives a timer that still ran the
        // time to fire, and the pump runs whatever was left in the queue.
        std::this_thread::sleep_for(60ms);
        fakebrowser::pump();
        EXPECT_EQ(count("timerCalls"), timerCalls);
        EXPECT_EQ(count("ticks"), ticks);
        browser.releaseobject(listener);
    }
}

}  // namespace
