// TovJS and PluginFactory as the kit uses them.

#include "PluginFixture.h"

#include <typeinfo>

#include "PluginFactory.h"
#include "Timer.h"

namespace {

// Runs TovJS and PluginFactory inside the test program, with no library loaded. A Page from the
// fixture bundles a plug-in, its host and its script object; creating one enters the host and the
// script object in process-wide lists of weak pointers, so the shared pointers in the Page decide
// how long each lives, and tests end lives by resetting them. Ticks run the frame pump by hand,
// and the last test starts and stops its timer through the factory.
class PluginObject : public PluginFixture {};

// Records which handler the event entry reached.
class RecordingTovJS : public TovJS {
public:
    // The base handler runs first, as the argument of note, and its own result is what HandleEvent
    // gets back.
    bool onMouseDown(FB::MouseDownEvent* e, FB::PluginWindow* w) override { return note("down", TovJS::onMouseDown(e, w)); }
    bool onMouseUp(FB::MouseUpEvent* e, FB::PluginWindow* w) override { return note("up", TovJS::onMouseUp(e, w)); }
    bool onMouseMove(FB::MouseMoveEvent* e, FB::PluginWindow* w) override { return note("move", TovJS::onMouseMove(e, w)); }
    bool onAttached(FB::AttachedEvent* e, FB::PluginWindow* w) override { return note("attached", TovJS::onAttached(e, w)); }
    bool onDetached(FB::DetachedEvent* e, FB::PluginWindow* w) override { return note("detached", TovJS::onDetached(e, w)); }
    bool note(const char* handler, bool result) {
        reached = handler;
        return result;
    }
    std::string reached;
};

class OtherEvent : public FB::PluginEvent {};

TEST_F(PluginObject, EveryEventIsLeftToTheKit) {
    FB::MouseDownEvent down(FB::MouseButtonEvent::MouseButton_Left, 1, 2);
    FB::MouseUpEvent up(FB::MouseButtonEvent::MouseButton_Left, 1, 2);
    FB::MouseMoveEvent move(3, 4);
    FB::AttachedEvent attached;
    FB::DetachedEvent detached;
    OtherEvent other;
    FB::PluginWindow window(true);
    // A source that is no PluginWindow: the handlers take a window, so an event from here must
    // reach none of them.
    FB::PluginEventSource notAWindow;
    struct Case {
        FB::PluginEvent* event;
        FB::PluginEventSource* source;
        const char* handler;  // "" when none is reached
    } cases[] = {
        {&down, &window, "down"},           {&up, &window, "up"},
        {&move, &window, "move"},           {&attached, &window, "attached"},
        {&detached, &window, "detached"},   {&other, &window, ""},
        {&attached, &notAWindow, ""},       {&down, &notAWindow, ""},
    };
    auto plugin = boost::make_shared<RecordingTovJS>();
    for (const Case& c : cases) {
        SCOPED_TRACE(typeid(*c.event).name() + std::string(c.source == &window ? " from a window" : " from elsewhere"));
        // One plug-in serves all rows; without the clearing, the row for other would still show
        // detached from the row before it.
        plugin->reached.clear();
        EXPECT_FALSE(plugin->HandleEvent(c.event, c.source));
        EXPECT_EQ(plugin->reached, c.handler);
    }
}

TEST_F(PluginObject, WindowlessWhateverThePageSays) {
    TovJS plugin;
    EXPECT_TRUE(plugin.isWindowless());
    plugin.setParams({{"windowless", "false"}});
    EXPECT_TRUE(plugin.isWindowless());
}

TEST_F(PluginObject, ReadyInstancesJoinTheHostsLaterFirst) {
    Page first = addPage("A");
    Page second = addPage("B");
    ASSERT_EQ(browserHosts.size(), 2u);
    // New hosts go in at the front, so A then B gives B, A; scriptObjects below grows at the back.
    EXPECT_EQ(browserHosts.front().lock(), second.host);
    EXPECT_EQ(browserHosts.back().lock(), first.host);
    // The script objects in creation order, oldest first.
    ASSERT_EQ(scriptObjects.size(), 2u);
    EXPECT_EQ(scriptObjects.front().lock(), first.api);
    // The kit caches the object: one per instance.
    EXPECT_EQ(first.plugin->getRootJSAPI(), first.api);
    EXPECT_EQ(scriptObjects.size(), 2u);
}

TEST_F(PluginObject, AScriptObjectOutlivesItsPluginAndKeepsItsHost) {
    Page page = addPage("A");
    boost::weak_ptr<FB::BrowserHost> host = page.host;
    // With the Page's own references to host and plug-in gone, the script object is the owner
    // left.
    page.host.reset();
    page.plugin.reset();
    EXPECT_FALSE(host.expired());  // the script object holds it
    queueSensor();
    // The first tick brings the status and frame 1, the second frame 2 alone.
    ticks(2);
    EXPECT_EQ(takeLog(), (Lines{"A status true", "A frame {\"frameId\":1} image= depth= label=",
                                "A frame {\"frameId\":2} image= depth= label="}));
    page.api.reset();
    EXPECT_TRUE(host.expired());
}

TEST_F(PluginObject, DestructionFreesTheHostsRetainedObjects) {
    Page page = addPage("A");
    EXPECT_EQ(page.host->freed, 0);
    page.plugin.reset();
    // The host is still held by the Page, so its counter can be read after the plug-in is gone.
    EXPECT_EQ(page.host->freed, 1);
}

TEST_F(PluginObject, TheFactoryMakesANewPluginObjectForAnyType) {
    FB::FactoryBasePtr factory = factoryInstance();
    EXPECT_EQ(factoryInstance(), factory);
    EXPECT_TRUE(boost::dynamic_pointer_cast<PluginFactory>(factory));
    FB::PluginCorePtr a = factory->createPluginObject("application/x-tov");
    FB::PluginCorePtr b = factory->createPluginObject("");
    // Both are still held, so the second cannot have reused the first one's address.
    EXPECT_NE(a, b);
    EXPECT_TRUE(boost::dynamic_pointer_cast<TovJS>(a));
    EXPECT_TRUE(boost::dynamic_pointer_cast<TovJS>(b));
}

TEST_F(PluginObject, TheFactoryLogsToTheDebuggerAtDebugLevel) {
    PluginFactory factory;
    FB::Log::LogMethodList methods{{FB::Log::LogMethod_File, "kept.log"}};
    factory.pluginLoggingMethods(methods);
    // The console entry is added after what the list already holds, not in its place.
    EXPECT_EQ(methods, (FB::Log::LogMethodList{{FB::Log::LogMethod_File, "kept.log"}, {FB::Log::LogMethod_Console, ""}}));
    EXPECT_EQ(factory.pluginLogLevel(), FB::Log::LogLevel_Debug);
}

TEST_F(PluginObject, GlobalInitialisationRunsTheFramePumpAndDeinitialisationStopsIt) {
    PluginFactory factory;
    factory.globalPluginInitialize();
    ASSERT_TRUE(frameTimer);
    EXPECT_TRUE(frameTimer->isRunning());
    // Put in by hand so that the deinitialisation has a sensor to drop.
    activeSensor = boost::make_shared<FakeSensor>();
    factory.globalPluginDeinitialize();
    EXPECT_FALSE(frameTimer);
    EXPECT_FALSE(activeSensor);
    EXPECT_EQ(fakechoice::releaseCalls, 1);
}

}  // namespace
