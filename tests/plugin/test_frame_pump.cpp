// The frame tick with scripted sensors, and the timer callback's choice of
// browser host, driven by hand on the test's thread.

#include "PluginFixture.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include <boost/thread/lock_guard.hpp>

#include "LogCapture.h"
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

TEST_F(FrameTick, EveryObjectGetsTheSensorsMapTextsAndOneFrameTextWithoutCopies) {
    std::vector<FB::variant> frameTexts;
    std::vector<Page> pages;
    for (const char* name : {"A", "B", "C"}) {
        pages.push_back(addPage(name));
        pages.back().api->registerEventMethod(
            "onNewFrame", PageListener::make(log, [&frameTexts](const FB::VariantList& args) {
                frameTexts.push_back(args.at(0));
                return std::string();
            }));
    }
    auto sensor = queueSensor();
    updateDepth = updateImage = updateLabelMap = true;
    ticks(1);
    for (const Page& page : pages) {
        EXPECT_EQ(&page.api->getAttribute("imageMap").cast<std::string>(), &sensor->imageMap.cast<std::string>());
        EXPECT_EQ(&page.api->getAttribute("depthMap").cast<std::string>(), &sensor->depthMap.cast<std::string>());
        EXPECT_EQ(&page.api->getAttribute("labelMap").cast<std::string>(), &sensor->labelMap.cast<std::string>());
    }
    ASSERT_EQ(frameTexts.size(), 3u);
    for (const FB::variant& text : frameTexts) EXPECT_EQ(&text.cast<std::string>(), &frameTexts[0].cast<std::string>());
    EXPECT_EQ(frameTexts[0].cast<std::string>(), sensor->json);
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

// Its dispatch of one event fails with Error, the way a script object's can:
// the kit's script error or a runtime error out of the event machinery, or
// anything else a listener throws.
template <class Error>
class FailingAPI : public TovJSAPI {
public:
    FailingAPI(const Page& page, std::string failingEvent)
        : TovJSAPI(page.plugin, page.host), failingEvent(std::move(failingEvent)) {}
    void FireEvent(const std::string& event, const FB::VariantList& args) override {
        if (event != failingEvent) return TovJSAPI::FireEvent(event, args);
        ++fired;
        throw Error("dispatch failed");
    }
    const std::string failingEvent;
    int fired = 0;
};

// Registered between two good objects, failing at the status step or at the
// frame step: the one after it is still served, and it never hears again.
template <class Error>
void checkFailingObjectIsDropped(const Page& good, const std::string& failingEvent) {
    auto failing = boost::make_shared<FailingAPI<Error>>(good, failingEvent);
    registerScriptObject(failing);
    auto after = boost::make_shared<TovJSAPI>(good.plugin, good.host);
    registerScriptObject(after);
    std::vector<std::string> afterLog;
    after->registerEventMethod("onNewFrame", PageListener::make(afterLog, [](const FB::VariantList&) { return "frame"; }));
    frameTicks(1);
    EXPECT_EQ(failing->fired, 1);
    EXPECT_EQ(scriptObjects.size(), 2u);
    frameTicks(2);
    EXPECT_EQ(failing->fired, 1);
    EXPECT_EQ(afterLog, (Lines{"frame", "frame", "frame"}));
}

TEST_F(FrameTick, AnObjectWhoseDispatchThrowsIsDroppedForGood) {
    for (const char* failingEvent : {"onStatusChange", "onNewFrame"}) {
        for (bool scriptError : {true, false}) {
            SCOPED_TRACE(std::string(failingEvent) + (scriptError ? " script error" : " runtime error"));
            resetFramePump();
            log.clear();
            Page page = addPage("A");
            queueSensor();
            if (scriptError)
                checkFailingObjectIsDropped<FB::script_error>(page, failingEvent);
            else
                checkFailingObjectIsDropped<std::runtime_error>(page, failingEvent);
            EXPECT_EQ(log.size(), 4u);  // A: status and three frames
        }
    }
}

// Any other exception is not the tick's to catch: it ends the tick, and the
// kit's async-call trampoline stops it short of the browser, with a record.
TEST_F(FrameTick, AnyOtherExceptionEndsTheTickAndStopsInTheKit) {
    Page page = addPage("A");
    queueSensor();
    auto failing = boost::make_shared<FailingAPI<std::logic_error>>(page, "onNewFrame");
    registerScriptObject(failing);
    Page later = addPage("B");
    EXPECT_THROW(frameTick(nullptr), std::logic_error);
    EXPECT_EQ(takeLog(), (Lines{"A status true", "A frame {\"frameId\":1} image= depth= label="}));
    EXPECT_EQ(scriptObjects.size(), 3u);
    EXPECT_FALSE(lastConnected);  // the walk did not complete

    LogCapture records;
    ASSERT_TRUE(page.host->ScheduleAsyncCall(&frameTick, nullptr));
    EXPECT_NO_THROW(page.host->pump());
    EXPECT_EQ(failing->fired, 2);
    EXPECT_EQ(records.messages(), Lines{"async call failed: dispatch failed"});
}

// An earlier object's listener may change what a later object of the same
// tick gets: the stream flags and the sensor are read at each object's turn.
TEST_F(FrameTick, EachObjectGetsTheFlagsAndSensorAsTheyAreAtItsTurn) {
    Page a = addPage("A");
    Page b = addPage("B");
    Page c = addPage("C");
    auto first = queueSensor();
    first->depthMap = "earlier depth";  // not read into on this tick
    auto second = boost::make_shared<FakeSensor>();
    second->json = "{\"frameId\":77}";
    second->depthMap = "depth of the second";
    std::vector<std::string> unused;
    a.api->registerEventMethod("onNewFrame", PageListener::make(unused, [&](const FB::VariantList&) {
        a.api->Invoke("requestStreams", FB::VariantList{FB::VariantMap{{"updateDepth", true}}});
        return "";
    }));
    b.api->registerEventMethod("onNewFrame", PageListener::make(unused, [&](const FB::VariantList&) {
        activeSensor = second;
        return "";
    }));
    ticks(1);
    EXPECT_EQ(takeLog(), (Lines{"A status true", "A frame {\"frameId\":1} image= depth= label=", "B status true",
                                "B frame {\"frameId\":1} image= depth=earlier depth label=", "C status true",
                                "C frame {\"frameId\":77} image= depth=depth of the second label="}));
    EXPECT_EQ(first->reads.size(), 1u);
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

// The one pump timer repeats every 30 ms and each expiry asks a host for a tick.
TEST_F(TimerCallback, ThePumpTimerRepeatsEvery30Milliseconds) {
    auto host = boost::make_shared<TestBrowserHost>();
    addHost(host);
    startFramePump();
    ASSERT_TRUE(frameTimer);
    EXPECT_EQ(frameTimer->periodMs(), 30);
    EXPECT_TRUE(frameTimer->isRepeating());
    for (int i = 0; i < 500 && host->queued() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stopFramePump();
    EXPECT_GE(host->queued(), 2u);
    host->pump();
    EXPECT_EQ(fakechoice::createCalls, 1);  // frame ticks: the first tries to make a sensor
}

TEST_F(TimerCallback, NoHostNoTick) {
    scheduleFrameTick();
    EXPECT_EQ(fakechoice::createCalls, 0);
}

}  // namespace
