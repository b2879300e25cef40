/*
 * Tests the plug-in base class and the factory's defaults without a browser or a loaded library.
 * RecordingPlugin notes the calls it receives in one list, which the tests compare in order after
 * driving it through a test host or a window. MinimalFactory overrides only the creation of the
 * plug-in object, so its other answers are the kit's own. The free functions at the end are the
 * plug-in's part, which the factory defaults draw on for names and descriptions.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "FactoryBase.h"
#include "JSAPIAuto.h"
#include "KitTestDoubles.h"
#include "PluginCore.h"

namespace {

// Records what the kit calls on a plug-in object.
class RecordingPlugin : public FB::PluginCore {
public:
    bool HandleEvent(FB::PluginEvent* event, FB::PluginEventSource* source) override {
        // Other kinds of event leave no entry in the list, but they still update lastSource and
        // get the same answer.
        if (dynamic_cast<FB::AttachedEvent*>(event)) seen.push_back("attached");
        else if (dynamic_cast<FB::DetachedEvent*>(event)) seen.push_back("detached");
        else if (dynamic_cast<FB::MouseDownEvent*>(event)) seen.push_back("down");
        lastSource = source;
        return handles;
    }
    // Asks isReady from inside the hook, so the recorded text shows whether the flag was set
    // before the hook ran.
    void onPluginReady() override { seen.push_back(isReady() ? "ready after setReady" : "ready too early"); }
    FB::JSAPIPtr createScriptObject() override {
        ++created;
        return boost::make_shared<FB::JSAPIAuto>();
    }
    std::vector<std::string> seen;
    FB::PluginEventSource* lastSource = nullptr;
    bool handles = false;
    int created = 0;
};

TEST(PluginCore, ReadyHookAndCachedScriptableObject) {
    auto plugin = boost::make_shared<RecordingPlugin>();
    auto host = boost::make_shared<TestBrowserHost>();
    plugin->SetHost(host);
    plugin->setReady();
    EXPECT_EQ(plugin->seen, std::vector<std::string>{"ready after setReady"});
    FB::JSAPIPtr root = plugin->getRootJSAPI();
    EXPECT_EQ(plugin->getRootJSAPI(), root);
    // Two requests for the root object led to one creation, so the second was answered from the
    // cache.
    EXPECT_EQ(plugin->created, 1);
}

TEST(PluginCore, ParametersAndTheWindowlessQuery) {
    RecordingPlugin plugin;
    EXPECT_FALSE(plugin.isWindowless());
    plugin.setParams({{"windowless", "true"}, {"other", "x"}});
    EXPECT_TRUE(plugin.isWindowless());
    plugin.setParams({{"windowless", "neither"}});
    EXPECT_FALSE(plugin.isWindowless());
    // "other" was given only in the first setParams call and is still there after the second: new
    // parameters are merged in and replace only those of the same name.
    EXPECT_EQ(plugin.getParam("other"), FB::variant("x"));
    EXPECT_TRUE(plugin.getParam("missing").empty());
    plugin.setFSPath("/lib/plugin.so");
    EXPECT_EQ(plugin.getFSPath(), "/lib/plugin.so");
}

TEST(PluginCore, TheWindowRaisesEventsToThePlugin) {
    auto plugin = boost::make_shared<RecordingPlugin>();
    FB::PluginWindow window(true);
    plugin->SetWindow(&window);
    EXPECT_EQ(plugin->GetWindow(), &window);
    FB::MouseDownEvent down(FB::MouseButtonEvent::MouseButton_Left, 3, 4);
    // The result is the plug-in's own answer. The event is delivered here too, which is why the
    // final list has "down" twice, while the third send after ClearWindow adds nothing.
    EXPECT_FALSE(window.SendEvent(&down));
    plugin->handles = true;
    EXPECT_TRUE(window.SendEvent(&down));
    EXPECT_EQ(plugin->lastSource, &window);
    plugin->ClearWindow();
    EXPECT_EQ(plugin->GetWindow(), nullptr);
    EXPECT_FALSE(window.SendEvent(&down));  // detached: no sink any more
    EXPECT_EQ(plugin->seen, (std::vector<std::string>{"attached", "down", "down", "detached"}));
}

class MinimalFactory : public FB::FactoryBase {
public:
    FB::PluginCorePtr createPluginObject(const std::string&) override { return boost::make_shared<RecordingPlugin>(); }
};

TEST(FactoryBase, KitDefaults) {
    MinimalFactory factory;
    // Starts with one entry to show that the default neither clears the list nor adds to it.
    FB::Log::LogMethodList methods{{FB::Log::LogMethod_File, "kept"}};
    factory.pluginLoggingMethods(methods);
    EXPECT_EQ(methods.size(), 1u);
    EXPECT_EQ(factory.pluginLogLevel(), FB::Log::LogLevel_Info);
    EXPECT_NO_THROW(factory.globalPluginInitialize());
    EXPECT_NO_THROW(factory.globalPluginDeinitialize());
    // The factory returns a raw pointer that the caller owns; the unique_ptr deletes the window.
    std::unique_ptr<FB::PluginWindow> windowless(factory.createPluginWindowless({nullptr}));
    EXPECT_TRUE(windowless->isWindowless());
    EXPECT_EQ(factory.createCOMJSObject(FB::BrowserHostPtr(), FB::JSAPIWeakPtr(), false), nullptr);
    EXPECT_NE(factory.updateWindowsRegistry(true), 0);
    // Both temporary objects live until the end of the statement, so their addresses cannot be
    // equal through reuse of memory. Different pointers mean a new object for each call.
    EXPECT_NE(factory.createPluginObject(""), factory.createPluginObject(""));
    // Name and description come from the plug-in's own functions.
    EXPECT_EQ(factory.getPluginName(), "Probe");
    EXPECT_EQ(factory.getPluginDescription("application/x-probe"), "described application/x-probe");
    EXPECT_EQ(factory.getMimeDescription(), "application/x-probe::described;");
}

}  // namespace

// The plug-in's side of the kit, for this test program.
FB::FactoryBasePtr factoryInstance() {
    // Built on the first call and then shared, so all callers get the same factory.
    static FB::FactoryBasePtr factory = boost::make_shared<MinimalFactory>();
    return factory;
}
std::string pluginName() { return "Probe"; }
std::string pluginDescription(const std::string& mimeType) { return "described " + mimeType; }
std::string pluginMimeDescription() { return "application/x-probe::described;"; }
