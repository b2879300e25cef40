#pragma once
// FB::Timer: calls a function after a period, once or repeatedly, on the
// kit's timer thread (one thread for all timers, running while any timer
// exists).

#include <memory>

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

namespace FB {

class Timer : boost::noncopyable {
public:
    // periodMs: milliseconds from start (and, when repeating, from each call)
    // to the next call.
    static boost::shared_ptr<Timer> getTimer(int periodMs, bool repeating, const boost::function<void()>& callback);
    ~Timer();

    // Begins the first wait; a running timer starts its wait again.
    void start();
    // Cancels the pending wait. Once stop returns, the callback is not running
    // (unless stop is called from the callback itself) and is called no more,
    // until start is called again.
    void stop();
    bool isRunning() const;
    // As made: what the owner of a timer asked for.
    int periodMs() const;
    bool isRepeating() const;

    struct State;

private:
    Timer(int periodMs, bool repeating, const boost::function<void()>& callback);
    std::shared_ptr<State> state;
};

}  // namespace FB
