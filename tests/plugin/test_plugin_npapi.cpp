// npTovJSv1.0.1.so driven through its exported entry points by our own small
// browser, with the Kinect stand-in on the library path: the identity
// answers, and one activation with an instance that hears the stand-in's
// frames from the frame pump's timer thread.

#include <gtest/gtest.h>
#include <json/json.h>

#include <dlfcn.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "FakeBrowser.h"

namespace {

using namespace std::chrono_literals;

// Opens the built library for each test and calls it as a browser would. NP_GetMIMEDescription and
// NP_GetValue answer with no activation; NP_Initialize takes the browser's function table and
// fills the plug-in's, through which instances are made, queried and destroyed, until NP_Shutdown.
// Frames start on the library's timer thread but reach a listener's list of calls while the test
// thread pumps, so waiting for frames means pumping. Tests with an instance destroy it before the
// shut-down, and script objects and listeners are released separately.
template <class F>
F symbol(void* handle, const char* name) {
    return reinterpret_cast<F>(dlsym(handle, name));
}

class PluginLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW makes an unresolved symbol fail here, with a dlerror text, and not at some
        // later call.
        handle = dlopen(TOV_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(handle) << dlerror();
        getMime = symbol<const char* (*)()>(handle, "NP_GetMIMEDescription");
        getValue = symbol<NPError (*)(void*, NPPVariable, void*)>(handle, "NP_GetValue");
        initialize = symbol<NPError (*)(NPNetscapeFuncs*, NPPluginFuncs*)>(handle, "NP_Initialize");
        shutdown = symbol<NPError (*)()>(handle, "NP_Shutdown");
        // dlsym gives null for a name that is not exported, so all four are checked before any is
        // called.
        ASSERT_TRUE(getMime && getValue && initialize && shutdown);
    }
    void TearDown() override {
        // TearDown runs even when SetUp stopped at a failed dlopen, and the handle is null then.
        if (handle) dlclose(handle);
    }
    std::string moduleValue(NPPVariable variable) {
        const char* text = nullptr;
        EXPECT_EQ(getValue(nullptr, variable, &text), NPERR_NO_ERROR);
        // A null answer gets a text of its own: std::string cannot be built from null, and the
        // tests expect a real empty string for some answers.
        return text ? text : "(null)";
    }
    // An embedded instance with its script object and a listener on each event.
    struct Instance {
        NPP_t npp{};
        NPObject* api = nullptr;
        fakebrowser::PageFunction* status = nullptr;
        fakebrowser::PageFunction* frames = nullptr;
    };
    // Needs NP_Initialize to have run, as plugin is an empty table before it. The script object
    // comes back with a reference that belongs to the caller, which release() gives up.
    void embed(Instance& instance) {
        // NPP_New takes a plain char*, so the type is a writable array and not a literal.
        char mime[] = "application/x-tov";
        ASSERT_EQ(plugin.newp(mime, &instance.npp, NP_EMBED, 0, nullptr, nullptr, nullptr), NPERR_NO_ERROR);
        ASSERT_EQ(plugin.getvalue(&instance.npp, NPPVpluginScriptableNPObject, &instance.api), NPERR_NO_ERROR);
        ASSERT_NE(instance.api, nullptr);
        instance.status = fakebrowser::newPageFunction();
        instance.frames = fakebrowser::newPageFunction();
        fakebrowser::invoke(instance.api, "addEventListener",
                            {fakebrowser::text("statuschange"), fakebrowser::object(instance.status)});
        fakebrowser::invoke(instance.api, "addEventListener",
                            {fakebrowser::text("newframe"), fakebrowser::object(instance.frames)});
    }
    void release(Instance& instance) {
        browser.releaseobject(instance.api);
        browser.releaseobject(instance.status);
        browser.releaseobject(instance.frames);
    }
    // Pumps the browser's thread for up to 3 s, until the listener has heard
    // `frames` frames.
    static bool pumpUntilFrames(const fakebrowser::PageFunction* listener, size_t frames) {
        // Counts every call since the listener was made, not just those heard during this wait.
        for (int i = 0; i < 600 && listener->calls.size() < frames; ++i) {
            fakebrowser::pump();
            std::this_thread::sleep_for(5ms);
        }
        return listener->calls.size() >= frames;
    }

    // Asks through the table that NP_Initialize filled, for one instance: its type is known, so
    // its description is the real one where the module's is empty.
    std::string instanceValue(NPP instance, NPPVariable variable) {
        const char* text = nullptr;
        EXPECT_EQ(plugin.getvalue(instance, variable, &text), NPERR_NO_ERROR);
        return text ? text : "(null)";
    }

    void* handle = nullptr;
    const char* (*getMime)() = nullptr;
    NPError (*getValue)(void*, NPPVariable, void*) = nullptr;
    NPError (*initialize)(NPNetscapeFuncs*, NPPluginFuncs*) = nullptr;
    NPError (*shutdown)() = nullptr;
    NPNetscapeFuncs browser = fakebrowser::functions();
    NPPluginFuncs plugin{};
};

TEST_F(PluginLibrary, NameTypeAndDescriptionWithoutAnInstance) {
    EXPECT_STREQ(getMime(), "application/x-tov::Motion control in the browser;");
    EXPECT_EQ(moduleValue(NPPVpluginNameString), "TovJS");
    // Looked up for the empty type, which the table does not know.
    EXPECT_EQ(moduleValue(NPPVpluginDescriptionString), "");
    // Any other variable is not the module's to answer.
    const char* other = nullptr;
    EXPECT_EQ(getValue(nullptr, NPPVpluginWindowBool, &other), NPERR_GENERIC_ERROR);
}

// The browser may keep the module's texts: fetched once, they stay for the
// process, through activations and shut-downs.
TEST_F(PluginLibrary, ModuleTextsAreKeptForTheProcess) {
    const char* name = nullptr;
    const char* description = nullptr;
    ASSERT_EQ(getValue(nullptr, NPPVpluginNameString, &name), NPERR_NO_ERROR);
    ASSERT_EQ(getValue(nullptr, NPPVpluginDescriptionString, &description), NPERR_NO_ERROR);
    // plugin{} leaves the size at 0, so the table's real size is set before it is handed over.
    plugin.size = sizeof plugin;
    ASSERT_EQ(initialize(&browser, &plugin), NPERR_NO_ERROR);
    ASSERT_EQ(shutdown(), NPERR_NO_ERROR);
    const char* nameAgain = nullptr;
    const char* descriptionAgain = nullptr;
    ASSERT_EQ(getValue(nullptr, NPPVpluginNameString, &nameAgain), NPERR_NO_ERROR);
    ASSERT_EQ(getValue(nullptr, NPPVpluginDescriptionString, &descriptionAgain), NPERR_NO_ERROR);
    // Pointers are compared here, not characters: the second fetch must give the very same
    // address, and the text is then read through the pointer from before the activation.
    EXPECT_EQ(nameAgain, name);
    EXPECT_EQ(descriptionAgain, description);
    EXPECT_STREQ(name, "TovJS");
    EXPECT_STREQ(description, "");
}

TEST_F(PluginLibrary, AnInstanceHearsFramesFromTheTimerThreadAndAnswersItsIdentity) {
    plugin.size = sizeof plugin;
    ASSERT_EQ(initialize(&browser, &plugin), NPERR_NO_ERROR);
    NPP_t instance{};
    char mime[] = "application/x-tov";
    char name[] = "windowless";
    char value[] = "false";
    char* argn[] = {name};
    char* argv[] = {value};
    ASSERT_EQ(plugin.newp(mime, &instance, NP_EMBED, 1, argn, argv, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(instanceValue(&instance, NPPVpluginNameString), "TovJS");
    EXPECT_EQ(instanceValue(&instance, NPPVpluginDescriptionString), "Motion control in the browser");
    // Windowless although the page asked otherwise.
    auto set = fakebrowser::setValues(&instance);
    // Checked before the lookup below, because operator[] would add a null entry for a missing key
    // and the comparison would pass. Null is NPAPI's false here: no window.
    ASSERT_TRUE(set.count(NPPVpluginWindowBool));
    EXPECT_EQ(set[NPPVpluginWindowBool], nullptr);

    NPObject* api = nullptr;
    ASSERT_EQ(plugin.getvalue(&instance, NPPVpluginScriptableNPObject, &api), NPERR_NO_ERROR);
    ASSERT_NE(api, nullptr);
    fakebrowser::PageFunction* status = fakebrowser::newPageFunction();
    fakebrowser::PageFunction* frames = fakebrowser::newPageFunction();
    fakebrowser::invoke(api, "addEventListener", {fakebrowser::text("statuschange"), fakebrowser::object(status)});
    fakebrowser::invoke(api, "addEventListener", {fakebrowser::text("newframe"), fakebrowser::object(frames)});
    ASSERT_TRUE(pumpUntilFrames(frames, 3));
    // One call after three or more frames: the status is sent on a change, not with each frame.
    ASSERT_EQ(status->calls.size(), 1u);
    EXPECT_EQ(status->calls[0], std::vector<std::string>{"true"});
    Json::Value frame;
    std::istringstream text(frames->calls.back().at(0));
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &frame, nullptr));
    EXPECT_EQ(frame["users"].size(), 1u);
    EXPECT_EQ(fakebrowser::getProperty(api, "sensorConnected"), "true");

    EXPECT_EQ(plugin.destroy(&instance, nullptr), NPERR_NO_ERROR);
    browser.releaseobject(api);
    ASSERT_EQ(shutdown(), NPERR_NO_ERROR);
    // Stopped: no more ticks reach the page.
    size_t heard = frames->calls.size();
    std::this_thread::sleep_for(100ms);
    fakebrowser::pump();
    EXPECT_EQ(frames->calls.size(), heard);
    // The listeners go last, since frames->calls is still read after the shut-down.
    browser.releaseobject(status);
    browser.releaseobject(frames);
}

// The first instance goes while the page still holds its script object, and
// with it the instance's shut-down host: the other instance's frames go on.
TEST_F(PluginLibrary, FramesGoOnForTheOtherInstanceWhenTheFirstGoesWhileItsScriptObjectIsHeld) {
    plugin.size = sizeof plugin;
    ASSERT_EQ(initialize(&browser, &plugin), NPERR_NO_ERROR);
    Instance first, second;
    embed(first);
    embed(second);
    ASSERT_TRUE(pumpUntilFrames(first.frames, 3));
    ASSERT_TRUE(pumpUntilFrames(second.frames, 3));

    EXPECT_EQ(plugin.destroy(&first.npp, nullptr), NPERR_NO_ERROR);
    size_t heard = second.frames->calls.size();
    // The count is cumulative: with 5 heard at the destroy, the wait ends at 8.
    EXPECT_TRUE(pumpUntilFrames(second.frames, heard + 3)) << "the second instance hears no more frames";
    EXPECT_EQ(fakebrowser::getProperty(second.api, "sensorConnected"), "true");

    EXPECT_EQ(plugin.destroy(&second.npp, nullptr), NPERR_NO_ERROR);
    release(second);
    release(first);
    ASSERT_EQ(shutdown(), NPERR_NO_ERROR);
}

}  // namespace
