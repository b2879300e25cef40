// The frame tick with scripted sensors, and the timer callback's choice of
// browser host, driven by hand on the test's thread.

#include "PluginFixture.h"

#include <stdexcept>

#include <boost/thread/lock_guard.hpp>

#include "Timer.h"

namespace {

class FrameTick : public PluginFixture {};

TEST_F(FrameTick, WithoutASensorTheFirstTickTriesThenEvery451st) {
    Page page = addPage("A");
    ticks(1);
    EXPECT_EQ(fakechoice::createCalls, 1);
    EXPECT_EQ(sensorRetryCounter, 0);
    ticks(450);
    EXPECT_EQ(fakechoice::createCalls, 1);
    EXPECT_EQ(sensorRetryCounter, 450);
    ticks(1);
    EXPECT_EQ(fakechoice::createCalls, 2);
    ticks(451);
    EXPECT_EQ(fakechoice::createCalls, 3);
    // Disconnected all along, as at load: nothing to report.
    EXPECT_EQ(takeLog(), Lines{});
}

TEST_F(FrameTick, ASensorDroppedAtATickIsRetriedOnThe451stTickAfterIt) {
    Page page = addPage("A");
    auto first = queueSensor();
    ticks(1);
    EXPECT_EQ(takeLog(), (Lines{"A status true", "A frame {\"frameId\":1} image= depth= label="}));
    first->connected = false;
    ticks(1);
    EXPECT_FALSE(activeSensor);
    EXPECT_EQ(first->reads.size(), 1u);  // not read once it is no longer connected
    EXPECT_EQ(takeLog(), Lines{"A status false"});

    auto second = queueSensor();
    ticks(450);
    EXPECT_EQ(fakechoice::createCalls, 1);
    EXPECT_EQ(takeLog(), Lines{});
    ticks(1);
    EXPECT_EQ(fakechoice::createCalls, 2);
    EXPECT_EQ(activeSensor, second);
    // Created and read in the same tick.
    EXPECT_EQ(takeLog(), (Lines{"A status true", "A frame {\"frameId\":1} image= depth= label="}));
}

TEST_F(FrameTick, AnUnconnectedNewSensorIsDroppedInTheSameTick) {
    Page page = addPage("A");
    auto sensor = queueSensor(false);
    ticks(1);
    EXPECT_FALSE(activeSensor);
    EXPECT_TRUE(sensor->reads.empty());
    EXPECT_EQ(sensorRetryCounter, 0);
    EXPECT_EQ(takeLog(), Lines{});
}

TEST_F(FrameTick, StatusChangesGoOnlyToObjectsThatSawTheOldState) {
    auto sensor = queueSensor();
    sensor->newFrames = false;
    ticks(1);  // connected before any page: reported to nobody
    Page a = addPage("A");
    ticks(1);
    Page b = addPage("B");
    sensor->newFrames = true;
    ticks(1);
    EXPECT_EQ(takeLog(), (Lines{"A frame {\"frameId\":1} image= depth= label=",
                                "B frame {\"frameId\":1} image= depth= label="}));
    sensor->connected = false;
    ticks(1);
    EXPECT_EQ(takeLog(), (Lines{"A status false", "B status false"}));
}

TEST_F(FrameTick, ANewFrameSetsTheRequestedMapsBeforeOnNewFrame) {
    struct Case {
        bool depth, image, labelMap;
        const char* frame;
    } cases[] = {
        {false, false, false, "A frame {\"frameId\":1} image= depth= label="},
        {true, false, false, "A frame {\"frameId\":1} image= depth=depth 1 label="},
        {false, true, true, "A frame {\"frameId\":1} image=image 1 depth= label=label 1"},
        {true, true, true, "A frame {\"frameId\":1} image=image 1 depth=depth 1 label=label 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        resetFramePump();
        Page page = addPage("A");
        auto sensor = queueSensor();
        updateDepth = c.depth, updateImage = c.image, updateLabelMap = c.labelMap;
        ticks(1);
        EXPECT_EQ(takeLog(), (Lines{"A status true", c.frame}));
        ASSERT_EQ(sensor->reads.size(), 1u);
        EXPECT_EQ(sensor->reads[0], (std::array<bool, 3>{c.depth, c.image, c.labelMap}));
    }
}

TEST_F(FrameTick, NoNewFrameNoMapsNoFrameEventButStatusStillGoes) {
    Page page = addPage("A");
    auto sensor = queueSensor();
    sensor->newFrames = false;
    updateDepth = true;
    ticks(2);
    EXPECT_EQ(takeLog(), Lines{"A status true"});
    EXPECT_EQ(page.api->getAttribute("depthMap"), FB::variant(""));
}

TEST_F(FrameTick, AnObjectWithEventsOffStillFollowsTheMapsAndHearsOnlyLaterChanges) {
    Page page = addPage("A");
    auto sensor = queueSensor();
    updateImage = true;
    page.api->setFiringEvents(false);
    ticks(2);
    EXPECT_EQ(takeLog(), Lines{});
    EXPECT_EQ(page.api->getAttribute("imageMap"), FB::variant("image 2"));
    // Switching a stream off leaves its attribute at its last value.
    updateImage = false;
    ticks(1);
    EXPECT_EQ(page.api->getAttribute("imageMap"), FB::variant("image 2"));
    // The change to connected happened while off: not reported afterwards.
    page.api->setFiringEvents(true);
    ticks(1);
    EXPECT_EQ(takeLog(), Lines{"A frame {\"frameId\":4} image=image 2 depth= label="});
}

// Its dispatch fails the way a script object's can: the kit's script error
// or a runtime error out of the event machinery.
template <class Error>
class FailingAPI : public TovJSAPI {
public:
    using TovJSAPI::TovJSAPI;
    void FireEvent(const std::string&, const FB::VariantList&) override {
        ++fired;
        throw Error("dispatch failed");
    }
    int fired = 0;
};

template <class Error>
void checkFailingObjectIsDropped(Page& good) {
    auto failing = boost::make_shared<FailingAPI<Error>>(good.plugin, good.host);
    // Registered between two good objects: the one after it is still served.
    registerScriptObject(failing);
    auto after = boost::make_shared<TovJSAPI>(good.plugin, good.host);
    registerScriptObject(after);
    std::vector<std::string> afterLog;
    after->registerEventMethod("onNewFrame", PageListener::make(afterLog, [](const FB::VariantList&) { return "frame"; }));
    frameTicks(1);
    EXPECT_EQ(failing->fired, 1);
    EXPECT_EQ(scriptObjects.size(), 2u);
    frameTicks(2);
    EXPECT_EQ(failing->fired, 1);  // never dispatched to again
    EXPECT_EQ(afterLog, (Lines{"frame", "frame", "frame"}));
}

TEST_F(FrameTick, AnObjectWhoseDispatchThrowsIsDroppedForGood) {
    {
        Page page = addPage("A");
        queueSensor();
        checkFailingObjectIsDropped<FB::script_error>(page);
        EXPECT_EQ(log.size(), 4u);  // A: status and three frames
    }
    resetFramePump();
    log.clear();
    {
        Page page = addPage("A");
        queueSensor();
        checkFailingObjectIsDropped<std::runtime_error>(page);
        EXPECT_EQ(log.size(), 4u);
    }
}

TEST_F(FrameTick, ExpiredObjectsAreErasedOnTheNextWalk) {
    Page a = addPage("A");
    {
        Page b = addPage("B");
        b.plugin.reset();
    }
    EXPECT_EQ(scriptObjects.size(), 2u);
    ticks(1);
    EXPECT_EQ(scriptObjects.size(), 1u);
}

TEST_F(FrameTick, AfterAStopAndRestartTheCounterAndLastStateGoOn) {
    Page page = addPage("A");
    queueSensor();
    ticks(1);
    takeLog();
    stopFramePump();
    EXPECT_FALSE(activeSensor);
    EXPECT_FALSE(frameTimer);
    EXPECT_EQ(fakechoice::releaseCalls, 1);
    startFramePump();
    ASSERT_TRUE(frameTimer);
    EXPECT_TRUE(frameTimer->isRunning());
    stopFramePump();
    ticks(450);
    EXPECT_EQ(fakechoice::createCalls, 1);
    EXPECT_EQ(takeLog(), Lines{});  // still connected as far as the pages know
    ticks(1);
    EXPECT_EQ(fakechoice::createCalls, 2);
    EXPECT_EQ(takeLog(), Lines{"A status false"});
}

class TimerCallback : public PluginFixture {
protected:
    static void addHost(const boost::shared_ptr<TestBrowserHost>& host) {
        boost::lock_guard<boost::mutex> lock(browserHostsMutex);
        browserHosts.push_front(host);
    }
};

TEST_F(TimerCallback, TheEarliestRunningHostCarriesTheTickAndAShutDownOneIsPassedOver) {
    auto first = boost::make_shared<TestBrowserHost>();
    auto second = boost::make_shared<TestBrowserHost>();
    auto third = boost::make_shared<TestBrowserHost>();
    addHost(first), addHost(second), addHost(third);
    scheduleFrameTick();
    EXPECT_EQ(first->queued(), 1u);
    EXPECT_EQ(second->queued() + third->queued(), 0u);
    EXPECT_EQ(first->pump(), 1);
    EXPECT_EQ(fakechoice::createCalls, 1);  // the queued call is the frame tick

    first.reset();
    scheduleFrameTick();
    EXPECT_EQ(browserHosts.size(), 2u);
    EXPECT_EQ(second->queued(), 1u);
    second->pump();

    // Shut down but still held: the next host carries the tick, and the
    // shut-down one stays listed until it goes.
    second->shutdown();
    scheduleFrameTick();
    EXPECT_EQ(third->queued(), 1u);
    EXPECT_EQ(browserHosts.size(), 2u);
    third->pump();
    second.reset();
    scheduleFrameTick();
    EXPECT_EQ(browserHosts.size(), 1u);
    EXPECT_EQ(third->queued(), 1u);

    // A refused call is not retried; every expiry schedules at most one.
    third->pump();
    third->refuse = true;
    scheduleFrameTick();
    third->refuse = false;
    EXPECT_EQ(third->queued(), 0u);
    scheduleFrameTick();
    scheduleFrameTick();
    EXPECT_EQ(third->queued(), 2u);
}

TEST_F(TimerCallback, NoHostNoTick) {
    scheduleFrameTick();
    EXPECT_EQ(fakechoice::createCalls, 0);
}

}  // namespace
