// The kit in a real browser engine: QtWebKit loads the test plug-in, the
// page calls its members and listens to its events, three loads in one
// browser process.

#include "BrowserRun.h"

namespace {

class KitInBrowser : public PageRunTest<KitInBrowser> {
public:
    static Json::Value run() { return runPage(TOV_TEST_PLUGIN_DIR, TOV_KIT_PAGE, 3); }
};

TEST_F(KitInBrowser, EveryLoadCompletes) {
    EXPECT_TRUE((*pageRun)["error"].isNull()) << (*pageRun)["error"].asString();
    ASSERT_EQ((*pageRun)["loads"].size(), 3u);
}

TEST_F(KitInBrowser, MethodsConvertArgumentsAndRejectBadCalls) {
    for (int i = 0; i < 3; ++i) {
        const Json::Value& r = load(i);
        SCOPED_TRACE("load " + std::to_string(i + 1));
        EXPECT_TRUE(r["add"]["ok"].asBool());
        EXPECT_EQ(r["add"]["value"].asDouble(), 2.5);
        // No argument, two arguments, a text and an object that are no numbers:
        // each a script exception with the kit's message, and nothing changed.
        for (const char* bad : {"addNone", "addTwo", "addText", "addObject", "sumNotArray"}) {
            EXPECT_FALSE(r[bad]["ok"].asBool()) << bad;
            EXPECT_EQ(r[bad]["error"].asString(), "Invalid Arguments") << bad;
        }
        EXPECT_EQ(r["totalAfterErrors"]["value"].asDouble(), 2.5);
        EXPECT_EQ(r["addNumberText"]["value"].asDouble(), 4.0);
        EXPECT_EQ(r["sum"]["value"].asDouble(), 6.5);
        ASSERT_EQ(r["keys"]["value"].size(), 2u);
        EXPECT_EQ(r["keys"]["value"][0].asString(), "a=x");
        EXPECT_EQ(r["keys"]["value"][1].asString(), "b=2");
        EXPECT_TRUE(r["keysArrayResultIsArray"]["value"].asBool());
        EXPECT_FALSE(r["fail"]["ok"].asBool());
        EXPECT_EQ(r["fail"]["error"].asString(), "plug-in says no");
        EXPECT_FALSE(r["unknown"]["ok"].asBool());
    }
}

TEST_F(KitInBrowser, PropertiesAndAttributes) {
    const Json::Value& r = load(0);
    EXPECT_FALSE(r["flagStart"]["value"].asBool());
    EXPECT_TRUE(r["flagSet"]["value"].asBool());
    EXPECT_FALSE(r["flagBad"]["ok"].asBool());
    EXPECT_EQ(r["flagBad"]["error"].asString(), "Invalid Arguments");
    EXPECT_TRUE(r["flagAfterBad"]["value"].asBool());
    // A getter-only property takes a write without effect or error.
    EXPECT_TRUE(r["totalWrite"]["ok"].asBool());
    EXPECT_EQ(r["totalWrite"]["value"].asDouble(), 4.0);
    EXPECT_EQ(r["version"]["value"].asString(), "1.0.1");
    EXPECT_FALSE(r["versionWrite"]["ok"].asBool());
    EXPECT_EQ(r["versionAfter"]["value"].asString(), "1.0.1");
    EXPECT_EQ(r["labelWrite"]["value"].asString(), "hello");
    EXPECT_TRUE(r["valid"]["value"].asBool());
}

TEST_F(KitInBrowser, TimerEventsReachBothInstancesInOrderOnTheMainThread) {
    int previousLast = 0;
    for (int i = 0; i < 3; ++i) {
        const Json::Value& events = load(i)["events"];
        SCOPED_TRACE("load " + std::to_string(i + 1));
        EXPECT_TRUE(events["mainThread"].asBool());
        EXPECT_EQ(events["removedCalls"].asInt(), 0);
        const Json::Value& first = events["first"];
        const Json::Value& second = events["second"];
        ASSERT_GE(first.size(), 8u);
        ASSERT_GE(second.size(), 8u);
        // One timer serves both: the same tick numbers, each one after the other.
        for (Json::ArrayIndex k = 0; k < second.size(); ++k) {
            EXPECT_EQ(second[k].asInt(), first[k].asInt());
            if (k > 0) {
                EXPECT_EQ(first[k].asInt(), first[k - 1].asInt() + 1);
            }
        }
        EXPECT_EQ(events["firstOther"].asUInt(), first.size());
        // Ticks go on across reloads: the process-wide timer keeps running.
        EXPECT_GT(first[0].asInt(), previousLast);
        previousLast = first[first.size() - 1].asInt();
    }
}

TEST_F(KitInBrowser, AnEventFiredOnAnotherThreadIsCarriedToThePage) {
    for (int i = 0; i < 3; ++i) {
        const Json::Value& remote = load(i)["remote"];
        SCOPED_TRACE("load " + std::to_string(i + 1));
        EXPECT_EQ(remote["heardDuringCall"].asInt(), 0);
        ASSERT_EQ(remote["heard"].size(), 1u);
        EXPECT_EQ(remote["heard"][0].asInt(), 7);
    }
}

TEST_F(KitInBrowser, TheOnloadParameterNamesAFunctionCalledWithTheScriptableObject) {
    for (int i = 0; i < 3; ++i) {
        const Json::Value& seen = load(i)["onloadSeen"];
        ASSERT_EQ(seen.size(), 1u) << "load " << i + 1;
        EXPECT_EQ(seen[0].asString(), "1.0.1");
    }
}

TEST_F(KitInBrowser, ReloadsLeaveNothingOfTheDestroyedInstances) {
    for (int i = 0; i < 3; ++i) {
        const Json::Value& census = load(i)["censusAtEnd"];
        SCOPED_TRACE("load " + std::to_string(i + 1));
        EXPECT_EQ(census["cores"].asInt(), 2);
        EXPECT_EQ(census["hosts"].asInt(), 2);
        EXPECT_EQ(census["apis"].asInt(), 2);
    }
}

}  // namespace
