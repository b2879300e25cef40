// The plug-in's objects at their edges of life: a script object or a
// description lookup that runs out of memory half-way, and the order in which
// the process-wide state goes at exit. Allocation failures are made on demand
// by this program's own operator new.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <boost/make_shared.hpp>

#include "FactoryBase.h"
#include "FramePump.h"
#include "KitTestDoubles.h"
#include "PluginTestSupport.h"
#include "PluginIdentity.h"
#include "SensorInstances.h"
#include "SensorKinectSDK.h"
#include "SensorOpenNI.h"
#include "TovJS.h"
#include "TovJSAPI.h"

namespace {

// -1: allocations succeed; n >= 0: the allocation after the next n fails.
std::atomic<long> allocationsBeforeFailure{-1};

void failAllocationAfter(long allocations) { allocationsBeforeFailure = allocations; }
void allocateFreely() { allocationsBeforeFailure = -1; }

}  // namespace

void* operator new(std::size_t size) {
    long left = allocationsBeforeFailure.load();
    if (left == 0) {
        allocationsBeforeFailure = -1;
        throw std::bad_alloc();
    }
    if (left > 0) allocationsBeforeFailure = left - 1;
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
// Not inlined: the compiler would take the free of a block from operator new
// for a mismatch, not knowing that this operator new is malloc underneath.
__attribute__((noinline)) void operator delete(void* block) noexcept { std::free(block); }
__attribute__((noinline)) void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

TEST(Lifetime, AScriptObjectThatCannotBeMadeLeavesNothingRegistered) {
    auto host = boost::make_shared<TestBrowserHost>();
    auto plugin = boost::make_shared<TovJS>();
    plugin->SetHost(host);
    resetFramePump();
    // Every allocation of the creation fails in turn, until one creation
    // goes through.
    long failing = 0;
    for (;; ++failing) {
        ASSERT_LT(failing, 10000) << "the creation never succeeded";
        FB::JSAPIPtr made;
        failAllocationAfter(failing);
        try {
            made = plugin->createScriptObject();
        } catch (const std::bad_alloc&) {
        }
        allocateFreely();
        if (made) break;
        ASSERT_TRUE(scriptObjects.empty()) << "allocation " << failing;
    }
    EXPECT_GT(failing, 0);
    ASSERT_EQ(scriptObjects.size(), 1u);
    resetFramePump();
}

TEST(Lifetime, ADescriptionLookupThatRunsOutOfMemoryAnswersUnknownDescription) {
    ASSERT_EQ(pluginDescription("application/x-tov"), "Motion control in the browser");  // the table is built
    std::string description;
    failAllocationAfter(0);
    description = pluginDescription("image/x-new");
    allocateFreely();
    EXPECT_EQ(description, "Unknown Description");
    EXPECT_EQ(mimeDescriptionTable.count("image/x-new"), 0u);
    EXPECT_EQ(pluginDescription("image/x-new"), "");
}

// Static destruction, observed through deleters that note when each holder
// lets go: the factory first, then the frame pump's state, then the sensor
// holders (OpenNI, then Kinect). Destruction runs in the reverse order of
// construction, so this is also the construction order turned round.
const int kMaxNotes = 8;
const char* notes[kMaxNotes];  // trivially destructible: still there at the very end
int noteCount = 0;
bool watching = false;
boost::weak_ptr<FB::FactoryBase>* factoryWatch = nullptr;  // never freed

struct Note {
    const char* what;
    template <class T>
    void operator()(T*) const {
        if (noteCount + 2 > kMaxNotes) return;
        if (std::strcmp(what, "frame pump's sensor") == 0)
            notes[noteCount++] = factoryWatch->expired() ? "factory released" : "factory still held";
        notes[noteCount++] = what;
    }
};

void checkNotesAtTheVeryEnd() {
    if (!watching) return;
    const char* expected[] = {"factory released", "frame pump's sensor", "OpenNI holder", "Kinect holder"};
    bool same = noteCount == 4;
    for (int i = 0; same && i < 4; ++i) same = std::strcmp(notes[i], expected[i]) == 0;
    if (same) return;
    std::fprintf(stderr, "static destruction order:");
    for (int i = 0; i < noteCount; ++i) std::fprintf(stderr, " [%s]", notes[i]);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    std::_Exit(1);
}

// Made before every other static object of the program, the plug-in's
// included, so the check registered here runs after all their destructors.
struct RegisterCheck {
    RegisterCheck() { std::atexit(&checkNotesAtTheVeryEnd); }
};
RegisterCheck registerCheck __attribute__((init_priority(101)));

TEST(Lifetime, AtExitTheFactoryGoesFirstThenThePumpThenTheSensorHolders) {
    factoryWatch = new boost::weak_ptr<FB::FactoryBase>(factoryInstance());
    activeSensor = boost::shared_ptr<Sensor>(static_cast<Sensor*>(nullptr), Note{"frame pump's sensor"});
    openNIInstance = boost::shared_ptr<SensorOpenNI>(static_cast<SensorOpenNI*>(nullptr), Note{"OpenNI holder"});
    storeKinectInstance(boost::shared_ptr<SensorKinectSDK>(static_cast<SensorKinectSDK*>(nullptr), Note{"Kinect holder"}));
    EXPECT_FALSE(factoryWatch->expired());
    EXPECT_EQ(noteCount, 0);
    watching = true;  // checked once every static object is gone
}

}  // namespace
