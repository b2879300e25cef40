#include "Timer.h"

#include <atomic>
#include <mutex>
#include <thread>

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "logging.h"

namespace FB {

namespace {

// The timer thread: started with the first timer, ended (and joined) when
// the last timer goes, so that no kit thread outlives the plug-in's use.
class TimerThread {
public:
    // Never destroyed: timers held by other statics may go after exit
    // handling has begun. At exit the thread is stopped (see ExitStop).
    static TimerThread& instance() {
        static TimerThread* thread = new TimerThread();
        static ExitStop stopAtExit(*thread);
        return *thread;
    }

    boost::asio::io_context& context() { return io; }

    void addTimer() {
        std::lock_guard<std::mutex> lock(mutex);
        if (timers++ == 0 && !thread.joinable()) {
            io.restart();
            work.emplace(io.get_executor());
            thread = std::thread([this] { io.run(); });
            threadId = thread.get_id();
        }
    }

    void removeTimer() {
        std::thread finished;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (--timers != 0) return;
            // From a callback the thread cannot join itself: it keeps running
            // for the next timer.
            if (std::this_thread::get_id() == threadId.load()) return;
            work.reset();
            finished.swap(thread);
        }
        if (finished.joinable()) finished.join();
    }

    bool onTimerThread() const { return std::this_thread::get_id() == threadId.load(); }

private:
    // Made after the statics of the code that first used a timer, so it goes
    // before them: the thread stops calling into them before they are gone.
    struct ExitStop {
        explicit ExitStop(TimerThread& owner) : owner(owner) {}
        ~ExitStop() { owner.stopAtExit(); }
        TimerThread& owner;
    };

    void stopAtExit() {
        std::thread finished;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (std::this_thread::get_id() == threadId.load()) return;
            io.stop();
            finished.swap(thread);
        }
        if (finished.joinable()) finished.join();
    }

    TimerThread() = default;
    boost::asio::io_context io;
    struct OptionalWork {
        std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard;
        void emplace(boost::asio::io_context::executor_type executor) {
            guard.reset(new boost::asio::executor_work_guard<boost::asio::io_context::executor_type>(executor));
        }
        void reset() { guard.reset(); }
    } work;
    std::mutex mutex;
    std::thread thread;
    std::atomic<std::thread::id> threadId{};
    int timers = 0;
};

}  // namespace

struct Timer::State {
    State(int periodMs, bool repeating, const boost::function<void()>& callback)
        : period(periodMs), repeating(repeating), callback(callback), timer(TimerThread::instance().context()) {}

    void arm(const std::shared_ptr<State>& self) {
        // Caller holds mutex.
        ++generation;
        unsigned armed = generation;
        timer.expires_from_now(boost::posix_time::milliseconds(period));
        timer.async_wait([self, armed](const boost::system::error_code& error) { self->expired(self, armed, error); });
    }

    void expired(const std::shared_ptr<State>& self, unsigned armed, const boost::system::error_code& error) {
        if (error) return;
        // Held while the callback runs, so stop() from another thread waits for it.
        std::lock_guard<std::recursive_mutex> calling(callMutex);
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!running || armed != generation) return;
            if (repeating)
                arm(self);
            else
                running = false;
        }
        try {
            callback();
        } catch (const std::exception& e) {
            FBLOG_ERROR("FB::Timer", "timer callback failed: " << e.what());
        }
    }

    const int period;
    const bool repeating;
    const boost::function<void()> callback;
    std::recursive_mutex callMutex;
    std::mutex mutex;  // guards timer, running, generation
    boost::asio::deadline_timer timer;
    bool running = false;
    unsigned generation = 0;  // a wait that was re-armed or stopped is stale
};

boost::shared_ptr<Timer> Timer::getTimer(int periodMs, bool repeating, const boost::function<void()>& callback) {
    return boost::shared_ptr<Timer>(new Timer(periodMs, repeating, callback));
}

Timer::Timer(int periodMs, bool repeating, const boost::function<void()>& callback) {
    TimerThread::instance().addTimer();
    state = std::make_shared<State>(periodMs < 0 ? 0 : periodMs, repeating, callback);
}

Timer::~Timer() {
    stop();
    state.reset();
    TimerThread::instance().removeTimer();
}

void Timer::start() {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->running = true;
    state->arm(state);
}

void Timer::stop() {
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->running = false;
        ++state->generation;
        state->timer.cancel();
    }
    // Wait for a callback in progress, unless this is that callback.
    if (!TimerThread::instance().onTimerThread()) std::lock_guard<std::recursive_mutex> waiting(state->callMutex);
}

bool Timer::isRunning() const {
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->running;
}

int Timer::periodMs() const { return state->period; }

bool Timer::isRepeating() const { return state->repeating; }

}  // namespace FB
