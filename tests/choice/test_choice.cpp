#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "DoubleFixture.h"
#include "Library.h"
#include "SensorChoice.h"
#include "SensorInstances.h"
#include "SensorKinectSDK.h"
#include "SensorOpenNI.h"
#include "StandInControls.h"

namespace {

// The tests depend on this being a lookup that does not load the library itself; otherwise the
// checks for absence would defeat themselves.
bool loaded(const wchar_t* library) { return platform::findLoadedLibrary(library) != nullptr; }

// The plug-in probe, loaded and unloaded as a browser does with a plug-in.
#ifdef _WIN32
void* openPlugin() { return LoadLibraryA(PLUGIN_PROBE_PATH); }
void* findPlugin() { return GetModuleHandleA(PLUGIN_PROBE_PATH); }
void closePlugin(void* plugin) { FreeLibrary(static_cast<HMODULE>(plugin)); }
void* pluginSymbol(void* plugin, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(plugin), name));
}
std::string loaderError() { return "error " + std::to_string(GetLastError()); }
#else
// RTLD_NOW resolves every function at once, so a missing one fails here and not in a later call.
// RTLD_LOCAL keeps the probe's symbols out of the lookup for other libraries.
void* openPlugin() { return dlopen(PLUGIN_PROBE_PATH, RTLD_NOW | RTLD_LOCAL); }
// RTLD_NOLOAD returns a handle only if the library is still mapped. A handle that is returned
// counts as one more reference, which the caller has to close.
void* findPlugin() { return dlopen(PLUGIN_PROBE_PATH, RTLD_NOW | RTLD_NOLOAD); }
void closePlugin(void* plugin) { dlclose(plugin); }
void* pluginSymbol(void* plugin, const char* name) { return dlsym(plugin, name); }
// Call this only straight after a failed dl call: dlerror() returns null when no error is pending,
// and a std::string cannot be built from null.
std::string loaderError() { return dlerror(); }
#endif

const StandIn& standIn() {
    const StandIn* controls = StandIn::get();
    // Throwing makes the test fail with a readable message where a null dereference would end the
    // whole run.
    if (!controls) throw std::runtime_error("the Kinect stand-in is not on the library path");
    return *controls;
}

// The OpenNI double back at its defaults: every node, so its sensor connects.
void resetOpenNIDouble() {
    // Needs the OpenNI double on the library path, so only the BothRuntimes and OpenNIOnly suites
    // call this.
    platform::LibraryHandle library = platform::probeLibrary(L"OpenNI.dll");
    ASSERT_NE(library, nullptr);
    auto reset = reinterpret_cast<OpenNIDoubleReset>(platform::resolveExport(library, kResetName));
    ASSERT_NE(reset, nullptr) << "the library found is not the OpenNI stand-in";
    reset();
}

}  // namespace

TEST(BothRuntimes, ConnectedKinectSensorWinsAndOpenNIIsNotProbed) {
    standIn().reset();
    boost::shared_ptr<Sensor> sensor = createSensor();
    ASSERT_TRUE(sensor);
    EXPECT_TRUE(sensor->IsConnected());
    // The very object in the Kinect holder, not merely one of the same kind.
    EXPECT_EQ(sensor, boost::shared_ptr<Sensor>(loadKinectInstance()));
    EXPECT_FALSE(loaded(L"OpenNI.dll"));
    EXPECT_FALSE(openNIInstance);
    // The callback is registered on every attempt, and the connected
    // instance is kept.
    EXPECT_EQ(createSensor(), sensor);
    EXPECT_FALSE(loaded(L"OpenNI.dll"));
}

TEST(BothRuntimes, WithoutAKinectSensorTheOpenNISensorIsReturned) {
    standIn().reset();
    // The runtime is present but reports no device, which is a different case from a missing
    // library.
    standIn().setSensorCount(0);
    resetOpenNIDouble();

    boost::shared_ptr<Sensor> first = createSensor();
    ASSERT_TRUE(first);
    EXPECT_TRUE(dynamic_cast<SensorOpenNI*>(first.get()));
    EXPECT_TRUE(first->IsConnected());
    EXPECT_EQ(first, boost::shared_ptr<Sensor>(openNIInstance));
    // Holding this pointer through the second createSensor() keeps the old sensor's memory in use,
    // so the later inequality cannot be upset by a new sensor at the same address.
    boost::shared_ptr<SensorKinectSDK> firstKinect = loadKinectInstance();
    ASSERT_TRUE(firstKinect);
    EXPECT_FALSE(firstKinect->IsConnected());

    // Each attempt makes a new Kinect sensor that does not connect, then
    // hands out the OpenNI sensor again.
    boost::shared_ptr<Sensor> second = createSensor();
    EXPECT_EQ(second, first);
    boost::shared_ptr<SensorKinectSDK> secondKinect = loadKinectInstance();
    ASSERT_TRUE(secondKinect);
    EXPECT_NE(secondKinect, firstKinect);
    EXPECT_FALSE(secondKinect->IsConnected());
}

TEST(BothRuntimes, ReleaseEmptiesOnlyTheKinectHolder) {
    standIn().reset();
    standIn().setSensorCount(0);
    resetOpenNIDouble();
    boost::shared_ptr<Sensor> sensor = createSensor();
    ASSERT_TRUE(sensor);
    ASSERT_TRUE(loadKinectInstance());
    // A copy taken before the release, to show afterwards that the OpenNI holder still has the
    // same object.
    boost::shared_ptr<SensorOpenNI> openNI = openNIInstance;
    ASSERT_TRUE(openNI);

    releaseSensorSdks();
    EXPECT_FALSE(loadKinectInstance());
    EXPECT_EQ(openNIInstance, openNI);
}

TEST(KinectOnly, ConnectedSensorIsReturned) {
    standIn().reset();
    boost::shared_ptr<Sensor> sensor = createSensor();
    ASSERT_TRUE(sensor);
    EXPECT_TRUE(dynamic_cast<SensorKinectSDK*>(sensor.get()));
    EXPECT_TRUE(sensor->IsConnected());
    EXPECT_FALSE(loaded(L"OpenNI.dll"));
}

TEST(KinectOnly, UnpluggedSensorIsReturnedThenReplacedByADeviceEvent) {
    standIn().reset();
    standIn().setSensorCount(0);
    boost::shared_ptr<Sensor> unplugged = createSensor();
    ASSERT_TRUE(unplugged);
    EXPECT_TRUE(dynamic_cast<SensorKinectSDK*>(unplugged.get()));
    EXPECT_FALSE(unplugged->IsConnected());
    EXPECT_FALSE(loaded(L"OpenNI.dll"));

    // The sensor is plugged in: the runtime reports it on its own thread.
    standIn().setSensorCount(1);
    standIn().raiseStatus(0, L"sensor-1");
    standIn().waitForStatusEvents();
    boost::shared_ptr<SensorKinectSDK> stored = loadKinectInstance();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->IsConnected());
    EXPECT_NE(boost::shared_ptr<Sensor>(stored), unplugged);

    EXPECT_EQ(createSensor(), boost::shared_ptr<Sensor>(stored));
}

TEST(KinectOnly, CallbackOutlivesTheUnloadedPlugin) {
    standIn().reset();
    void* plugin = openPlugin();
    ASSERT_NE(plugin, nullptr) << loaderError();
    auto create = reinterpret_cast<int (*)()>(pluginSymbol(plugin, "probeCreateSensor"));
    auto release = reinterpret_cast<void (*)()>(pluginSymbol(plugin, "probeRelease"));
    ASSERT_TRUE(create && release);
    EXPECT_EQ(create(), 1);  // registers the plug-in's callback with the runtime
    // A result of 1 means a connected sensor. Both function pointers were fetched while the
    // library was open, and the release comes before the close, as in a plug-in's shutdown.
    release();
    closePlugin(plugin);

    // The runtime still holds the callback; it must find its code in place.
    standIn().raiseStatus(0, L"sensor-1");
    standIn().waitForStatusEvents();
    void* still = findPlugin();
    EXPECT_NE(still, nullptr) << "the plug-in library was unmapped while the runtime holds its callback";
#ifndef _WIN32
    if (still) closePlugin(still);  // dlopen counted a reference; GetModuleHandle does not
#endif
}

TEST(OpenNIOnly, OpenNISensorIsReturnedAndKinectIsNotLoaded) {
    resetOpenNIDouble();
    boost::shared_ptr<Sensor> sensor = createSensor();
    ASSERT_TRUE(sensor);
    EXPECT_TRUE(dynamic_cast<SensorOpenNI*>(sensor.get()));
    EXPECT_TRUE(sensor->IsConnected());
    EXPECT_FALSE(loaded(L"Kinect10.dll"));
    // The Kinect holder stays empty too: without the runtime, not even an unconnected sensor is
    // stored.
    EXPECT_FALSE(loadKinectInstance());
}

TEST(OpenNIOnly, ReleaseLeavesEverythingAsItWas) {
    resetOpenNIDouble();
    boost::shared_ptr<Sensor> sensor = createSensor();
    ASSERT_TRUE(sensor);
    releaseSensorSdks();
    EXPECT_EQ(boost::shared_ptr<Sensor>(openNIInstance), sensor);
    EXPECT_TRUE(sensor->IsConnected());
    EXPECT_FALSE(loaded(L"Kinect10.dll"));
}

TEST(Neither, NothingIsReturnedAndNothingLoaded) {
    EXPECT_FALSE(createSensor());
    EXPECT_FALSE(loaded(L"Kinect10.dll"));
    EXPECT_FALSE(loaded(L"OpenNI.dll"));
    // Releasing with nothing held must do nothing, and in particular must not load the Kinect
    // library in order to shut it down.
    releaseSensorSdks();
    EXPECT_FALSE(loaded(L"Kinect10.dll"));
    EXPECT_FALSE(loadKinectInstance());
    EXPECT_FALSE(openNIInstance);
}

