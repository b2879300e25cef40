/*
 * Checks how the browser host queues, refuses and drops main-thread calls, and how timers start,
 * repeat, stop and end. The host tests post calls and pump them by hand, so their order is fixed.
 * The timer tests run against a real thread: they wait with eventually for something to happen,
 * then sleep for several periods to show that nothing more does.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "KitTestDoubles.h"
#include "LogCapture.h"
#include "Timer.h"

namespace {

using namespace std::chrono_literals;

// A plain int is enough, since the calls run inside pump on the test's own thread.
void countCall(void* counter) { ++*static_cast<int*>(counter); }

TEST(BrowserHost, AsyncCallsRunOnceOnTheMainThreadWhenPumped) {
    auto host = boost::make_shared<TestBrowserHost>();
    int count = 0;
    EXPECT_TRUE(host->ScheduleAsyncCall(&countCall, &count));
    bool fromOtherThread = false;
    // The join comes before the flag is read, so the flag needs no lock of its own.
    std::thread([&] { fromOtherThread = host->ScheduleAsyncCall(&countCall, &count); }).join();
    EXPECT_TRUE(fromOtherThread);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(host->pump(), 2);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(host->pump(), 0);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(host->isMainThread());
    bool otherIsMain = true;
    std::thread([&] { otherIsMain = host->isMainThread(); }).join();
    EXPECT_FALSE(otherIsMain);
}

TEST(BrowserHost, AShutDownHostRefusesCallsAndDropsPendingOnes) {
    auto host = boost::make_shared<TestBrowserHost>();
    int count = 0;
    ASSERT_TRUE(host->ScheduleAsyncCall(&countCall, &count));
    EXPECT_FALSE(host->isShutDown());
    host->shutdown();
    EXPECT_TRUE(host->isShutDown());
    EXPECT_EQ(host->freed, 1);
    EXPECT_FALSE(host->ScheduleAsyncCall(&countCall, &count));
    EXPECT_EQ(host->queued(), 1u);  // the browser still holds the first call...
    host->pump();
    EXPECT_EQ(count, 0);  // ...which does nothing now
    // freed stays at 1 below: a second shutdown does not release the retained objects again.
    host->shutdown();
    EXPECT_EQ(host->freed, 1);
}

TEST(BrowserHost, ARefusedCallIsDroppedAtOnce) {
    auto host = boost::make_shared<TestBrowserHost>();
    host->refuse = true;
    auto held = boost::make_shared<int>(0);
    // The lambda holds a second reference to the int. A count back at 1 shows that the refused
    // call was destroyed and not left waiting.
    EXPECT_FALSE(host->ScheduleOnMainThread([held] { ++*held; }));
    EXPECT_EQ(held.use_count(), 1);  // the record went with the refusal
    EXPECT_FALSE(host->ScheduleAsyncCall(nullptr, nullptr));
}

// The browser runs the calls from C: whatever a call throws stops in the
// kit, as an error record, and the calls after it still run.
TEST(BrowserHost, WhatACallThrowsIsLoggedAndGoesNoFurther) {
    LogCapture log;
    auto host = boost::make_shared<TestBrowserHost>();
    int count = 0;
    host->ScheduleOnMainThread([] { throw std::logic_error("broken listener"); });
    // An int carries no message, so its record is the bare "async call failed", while the
    // logic_error adds its text.
    host->ScheduleOnMainThread([] { throw 7; });
    host->ScheduleAsyncCall(&countCall, &count);
    EXPECT_NO_THROW(host->pump());
    EXPECT_EQ(count, 1);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"async call failed: broken listener", "async call failed"}));
    std::vector<CapturedRecord> records = log.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, log4cplus::ERROR_LOG_LEVEL);
    EXPECT_EQ(records[1].level, log4cplus::ERROR_LOG_LEVEL);
}

// Both hosts count into one variable, so a final 1 means that the second host's call ran and the
// first one's did not.
TEST(BrowserHost, CallsPendingWhenTheHostGoesNeverRun) {
    auto host = boost::make_shared<TestBrowserHost>();
    auto other = boost::make_shared<TestBrowserHost>();
    int count = 0;
    ASSERT_TRUE(host->ScheduleAsyncCall(&countCall, &count));
    ASSERT_TRUE(other->ScheduleAsyncCall(&countCall, &count));
    // The first host's queue is run through the second one's trampoline
    // records: tokens stay valid, only the dropped host's calls vanish.
    host->shutdown();
    host->pump();
    other->pump();
    EXPECT_EQ(count, 1);
}

// Waits until pred holds, at most a few seconds.
template <class Pred>
bool eventually(Pred pred) {
    // At most 500 waits of 10 ms, about five seconds. The condition is asked once more at the end,
    // so one that comes true during the last wait still counts.
    for (int i = 0; i < 500 && !pred(); ++i) std::this_thread::sleep_for(10ms);
    return pred();
}

TEST(Timer, RepeatsOnTheKitThreadUntilStopped) {
    std::atomic<int> calls{0};
    // The callback runs on another thread, so it only sets atomics; the test's thread checks them
    // afterwards.
    std::atomic<bool> onCallerThread{false};
    std::thread::id caller = std::this_thread::get_id();
    FB::TimerPtr timer = FB::Timer::getTimer(5, true, [&] {
        if (std::this_thread::get_id() == caller) onCallerThread = true;
        ++calls;
    });
    EXPECT_EQ(calls, 0);
    timer->start();
    EXPECT_TRUE(timer->isRunning());
    ASSERT_TRUE(eventually([&] { return calls >= 3; }));
    timer->stop();
    EXPECT_FALSE(timer->isRunning());
    int atStop = calls;
    // Twelve periods of 5 ms, long enough for a timer still running to show itself.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(calls, atStop);
    EXPECT_FALSE(onCallerThread);
    // Started again, it goes on.
    timer->start();
    // Counted from atStop, so the calls made before the stop cannot satisfy the wait.
    ASSERT_TRUE(eventually([&] { return calls >= atStop + 2; }));
}

TEST(Timer, AOneShotTimerCallsOnce) {
    std::atomic<int> calls{0};
    FB::TimerPtr timer = FB::Timer::getTimer(5, false, [&] { ++calls; });
    timer->start();
    ASSERT_TRUE(eventually([&] { return calls == 1; }));
    // Eight periods, in which a repeating timer would have called again.
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(timer->isRunning());
}

TEST(Timer, StopWaitsForACallbackInProgressAndCanComeFromIt) {
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false}, finished{false};
    FB::TimerPtr slow = FB::Timer::getTimer(1, true, [&] {
        inside = true;
        std::this_thread::sleep_for(50ms);
        ++calls;
        finished = true;
    });
    slow->start();
    // Waits until the callback is in its 50 ms sleep, so that stop arrives while it is running.
    ASSERT_TRUE(eventually([&] { return inside.load(); }));
    slow->stop();
    EXPECT_TRUE(finished);  // stop returned after the running callback ended
    int atStop = calls;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls, atStop);

    std::atomic<int> selfStopped{0};
    FB::TimerPtr self;
    // The callback needs the timer that getTimer has yet to return, so it captures the variable by
    // reference and the timer starts only after the assignment. Here stop runs on the timer's own
    // thread, where waiting for the callback to end would mean waiting for itself.
    self = FB::Timer::getTimer(1, true, [&] {
        ++selfStopped;
        self->stop();
    });
    self->start();
    ASSERT_TRUE(eventually([&] { return selfStopped == 1; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(selfStopped, 1);
}

TEST(Timer, ADestroyedTimerCallsNothingMore) {
    // Declared outside the block so that it outlives the timer whose callback writes to it.
    std::atomic<int> calls{0};
    {
        FB::TimerPtr timer = FB::Timer::getTimer(2, true, [&] { ++calls; });
        timer->start();
        ASSERT_TRUE(eventually([&] { return calls >= 1; }));
    }
    int atEnd = calls;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls, atEnd);
}

}  // namespace
