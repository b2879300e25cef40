#pragma once
// The process-wide frame pump: one repeating 30 ms timer asks a browser host
// to run frameTick on the browser's main thread; the tick owns the active
// sensor and feeds every live script object of the process.
//
// Threads: browserHosts is shared with the kit's timer thread and is touched
// only under browserHostsMutex. Everything else here belongs to the browser's
// main thread and is not locked.

#include <cstdint>
#include <list>

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/weak_ptr.hpp>

#include "APITypes.h"
#include "Sensor.h"

class TovJSAPI;

// The stream flags, set by "requestStreams", passed to ReadFrame.
extern bool updateDepth;
extern bool updateImage;
extern bool updateLabelMap;

extern boost::shared_ptr<Sensor> activeSensor;
// Oldest registration first.
extern std::list<boost::weak_ptr<TovJSAPI>> scriptObjects;
extern FB::TimerPtr frameTimer;
extern boost::mutex browserHostsMutex;
// Most recent registration first.
extern std::list<FB::BrowserHostWeakPtr> browserHosts;
// The connection state that the last completed walk dispatched against.
extern bool lastConnected;
// Ticks begun without a sensor since the last creation attempt.
extern int32_t sensorRetryCounter;

// Ticks that begin without a sensor between two creation attempts, and the
// timer's period.
constexpr int32_t kSensorRetryTicks = 450;
constexpr int kFrameTimerPeriodMs = 30;

void startFramePump();
void stopFramePump();
// The timer's callback (kit's timer thread).
void scheduleFrameTick();
// One tick (browser's main thread); the argument is ignored.
void frameTick(void* userData);
void registerScriptObject(boost::weak_ptr<TovJSAPI> object);
void resetActiveSensor();
