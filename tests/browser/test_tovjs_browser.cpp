// TovJS in a real browser engine: QtWebKit loads npTovJSv1.0.1.so, the Kinect
// stand-in's synthetic scene (one person waving) feeds it, and the page reads
// frames, maps and members; two loads in one browser process.

#include "BrowserRun.h"

#include <fstream>
#include <sstream>

namespace {

class TovJSInBrowser : public PageRunTest<TovJSInBrowser> {
public:
    static Json::Value run() {
        return runPage(TOV_PLUGIN_DIR, TOV_PLUGIN_PAGE, 2, "LD_LIBRARY_PATH='" TOV_KINECT_STANDIN_DIR "'");
    }
};

TEST_F(TovJSInBrowser, BothLoadsComplete) {
    EXPECT_TRUE((*pageRun)["error"].isNull()) << (*pageRun)["error"].asString();
    ASSERT_EQ((*pageRun)["loads"].size(), 2u);
}

TEST_F(TovJSInBrowser, TheSensorConnectsOnceAndFramesFlowAcrossReloads) {
    // Connected at the first tick of the process: the first page hears it;
    // the second page's object comes while the sensor stays connected.
    ASSERT_EQ(load(0)["statusEvents"].size(), 1u);
    EXPECT_TRUE(load(0)["statusEvents"][0].asBool());
    EXPECT_EQ(load(1)["statusEvents"].size(), 0u);
    for (int i = 0; i < 2; ++i) {
        const Json::Value& r = load(i);
        SCOPED_TRACE("load " + std::to_string(i + 1));
        EXPECT_GE(r["frames"].asInt(), 7);
        EXPECT_EQ(r["badFrames"].asInt(), 0);
        const Json::Value& first = r["firstFrame"];
        Json::Value keys(Json::arrayValue);
        for (const char* key : {"frameId", "hands", "timestamp", "users"}) keys.append(key);
        EXPECT_EQ(first["keys"], keys);
        EXPECT_EQ(first["users"].asInt(), 1);
        EXPECT_GE(first["joints"].asInt(), 15);
        EXPECT_EQ(first["jointKeys"].size(), 5u);  // id, position, rotation and two confidences
        EXPECT_TRUE(r["sensorConnected"]["value"].asBool());
        EXPECT_TRUE(r["sensorConnectedWrite"]["ok"].asBool());
        EXPECT_TRUE(r["sensorConnectedWrite"]["value"].asBool());
    }
}

TEST_F(TovJSInBrowser, MapAttributesFollowTheRequestedStreams) {
    for (int i = 0; i < 2; ++i) {
        const Json::Value& r = load(i);
        SCOPED_TRACE("load " + std::to_string(i + 1));
        EXPECT_TRUE(r["requestAll"]["ok"].asBool());
        EXPECT_EQ(r["mapsBeforeRequest"]["image"].asInt(), 0);
        EXPECT_EQ(r["mapsBeforeRequest"]["depth"].asInt(), 0);
        EXPECT_EQ(r["mapsBeforeRequest"]["label"].asInt(), 0);
        EXPECT_EQ(r["mapsAll"]["image"].asInt(), 76800);
        EXPECT_EQ(r["mapsAll"]["depth"].asInt(), 51200);
        EXPECT_EQ(r["mapsAll"]["label"].asInt(), 51200);
        // Depth alone: the page's write into "imageMap" stays.
        EXPECT_EQ(r["imageAfterWrite"].asString(), "written");
        EXPECT_EQ(r["mapsDepth"]["depth"].asInt(), 51200);
    }
}

TEST_F(TovJSInBrowser, MembersAndConversions) {
    const Json::Value& r = load(0);
    EXPECT_EQ(r["version"]["value"].asString(), "1.0.1");
    EXPECT_FALSE(r["versionWrite"]["ok"].asBool());
    EXPECT_TRUE(r["isTov"]["value"].asBool());
    EXPECT_TRUE(r["firingEvents"]["value"].asBool());
    ASSERT_EQ(r["resolutions"]["value"].size(), 3u);
    for (const Json::Value& resolution : r["resolutions"]["value"]) {
        EXPECT_EQ(resolution["width"].asInt(), 160);
        EXPECT_EQ(resolution["height"].asInt(), 120);
    }
    for (const char* conversion : {"toWorld", "toImage"}) {
        SCOPED_TRACE(conversion);
        EXPECT_TRUE(r[conversion]["value"]["isArray"].asBool());
    }
    const Json::Value& world = r["toWorld"]["value"]["values"];
    ASSERT_EQ(world.size(), 6u);
    EXPECT_NEAR(world[2].asDouble(), 2000.0, 1.0);  // the depth stays the depth
    // The centre of the map lies on the sensor's axis.
    EXPECT_NEAR(world[0].asDouble(), 0.0, 20.0);
    const Json::Value& image = r["toImage"]["value"]["values"];
    ASSERT_EQ(image.size(), 3u);
    EXPECT_NEAR(image[0].asDouble(), 80.0, 1.0);
    EXPECT_NEAR(image[1].asDouble(), 60.0, 1.0);
    EXPECT_TRUE(r["stopTrackingPoint"]["ok"].asBool());
    EXPECT_TRUE(r["setHandRaise"]["ok"].asBool());
}

TEST_F(TovJSInBrowser, BadArgumentsAreScriptErrors) {
    const Json::Value& r = load(0);
    for (const char* bad : {"noArgument", "twoArguments", "notAMap", "pointText", "convertNone", "convertNotArray"}) {
        EXPECT_FALSE(r[bad]["ok"].asBool()) << bad;
        EXPECT_EQ(r[bad]["error"].asString(), "Invalid Arguments") << bad;
    }
    // A number beyond 32 bits is the kit's range error, not an argument error.
    EXPECT_FALSE(r["outOfRange"]["ok"].asBool());
    EXPECT_NE(r["outOfRange"]["error"].asString(), "Invalid Arguments");
}

// Two objects on one page and, beside it, a second page with one object, in
// one browser process: every object hears the frames, and the streams that
// one object asks for reach them all.
class TovJSInstances : public PageRunTest<TovJSInstances> {
public:
    static Json::Value run() {
        return runPages(TOV_PLUGIN_DIR, {TOV_PAIR_PAGE "?role=pair", TOV_PAIR_PAGE "?role=listener"}, 1,
                        "LD_LIBRARY_PATH='" TOV_KINECT_STANDIN_DIR "'");
    }
};

TEST_F(TovJSInstances, EveryObjectHearsFramesAndTheStreamsAreShared) {
    ASSERT_TRUE((*pageRun)["error"].isNull()) << (*pageRun)["error"].asString();
    ASSERT_EQ((*pageRun)["loads"].size(), 2u);
    const Json::Value& pair = load(0)["objects"];
    const Json::Value& listener = load(1)["objects"];
    const Json::Value* objects[] = {&pair["a"], &pair["b"], &listener["a"]};
    for (const Json::Value* object : objects) {
        EXPECT_GE((*object)["frames"].asInt(), 3);
        EXPECT_EQ((*object)["badFrames"].asInt(), 0);
        EXPECT_TRUE((*object)["sensorConnected"].asBool());
        // Each hears at most the one change to connected, if it was there for it.
        EXPECT_LE((*object)["statusEvents"].size(), 1u);
        EXPECT_EQ((*object)["depthLength"].asInt(), 51200);
    }
    EXPECT_TRUE(pair["a"]["requested"].asBool());
    EXPECT_FALSE(pair["b"]["requested"].asBool());
    EXPECT_FALSE(listener["a"]["requested"].asBool());
    EXPECT_GE(pair["b"]["frames"].asInt(), pair["b"]["framesAtRequest"].asInt() + 3);
}

// The reference's snippet, framed in a page that reads its canvas back: it
// draws the depth map and the skeleton's limbs over it.
class SkeletonSnippet : public PageRunTest<SkeletonSnippet> {
public:
    static Json::Value run() {
        return runPage(TOV_PLUGIN_DIR, TOV_SKELETON_CHECK_PAGE, 1, "LD_LIBRARY_PATH='" TOV_KINECT_STANDIN_DIR "'");
    }
};

std::string fileText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(SkeletonSnippet, DrawsTheSkeletonOverTheDepthMapAndIsTheReferencesOwn) {
    ASSERT_TRUE((*pageRun)["error"].isNull()) << (*pageRun)["error"].asString();
    EXPECT_GT(load(0)["depth"].asInt(), 10000);  // grey depth pixels of 76800
    EXPECT_GT(load(0)["bone"].asInt(), 200);     // the limbs' green
    std::string snippet = fileText(TOV_SKELETON_SNIPPET);
    ASSERT_FALSE(snippet.empty());
    EXPECT_NE(fileText(TOV_SCRIPT_REFERENCE).find("```html\n" + snippet + "```\n"), std::string::npos)
        << "docs/script-reference.md no longer quotes examples/skeleton.html as it is";
}

}  // namespace

#ifdef TOV_OPENNI_INSTALL_DIR
namespace {

// The OpenNI road: no Kinect stand-in on the library path, so the plug-in
// takes Debian's OpenNI runtime, whose module list names the synthetic module.
class TovJSOnTheOpenNIRuntime : public PageRunTest<TovJSOnTheOpenNIRuntime> {
public:
    static Json::Value run() {
        return runPage(TOV_PLUGIN_DIR, TOV_OPENNI_PAGE, 1, "OPEN_NI_INSTALL_PATH='" TOV_OPENNI_INSTALL_DIR "'");
    }
};

TEST_F(TovJSOnTheOpenNIRuntime, FramesFlowAtAboutThirtyASecondWithTheTrackedUserAndMaps) {
    ASSERT_TRUE((*pageRun)["error"].isNull()) << (*pageRun)["error"].asString();
    const Json::Value& r = load(0);
    ASSERT_EQ(r["statusEvents"].size(), 1u);
    EXPECT_TRUE(r["statusEvents"][0].asBool());
    EXPECT_EQ(r["badFrames"].asInt(), 0);
    const double seconds = (r["lastAt"].asDouble() - r["firstAt"].asDouble()) / 1000.0;
    ASSERT_GT(seconds, 1.0);
    // The sensor's 30 frames a second, seen through the 30 ms tick; fewer on a
    // busy machine, never more than the sensor makes.
    const double rate = (r["frames"].asInt() - 1) / seconds;
    EXPECT_GT(rate, 20.0);
    EXPECT_LT(rate, 32.0);
    EXPECT_EQ(r["tracked"]["users"].asInt(), 1);
    EXPECT_EQ(r["tracked"]["flag"].asInt(), 1);
    EXPECT_EQ(r["tracked"]["joints"].asInt(), 20);
    EXPECT_EQ(r["maps"]["image"].asInt(), 76800);
    EXPECT_EQ(r["maps"]["depth"].asInt(), 51200);
    EXPECT_EQ(r["maps"]["label"].asInt(), 51200);
    EXPECT_GT(r["maps"]["userSamples"].asInt(), 300);  // the user's silhouette in the label map
}

TEST_F(TovJSOnTheOpenNIRuntime, AWaveGivesAHandInTheFrameUntilStopTrackingPoint) {
    const Json::Value& r = load(0);
    ASSERT_TRUE(r["hand"].isObject()) << "no hand point in any frame";
    Json::Value keys(Json::arrayValue);
    for (const char* key : {"focusposition", "id", "position", "userid"}) keys.append(key);
    EXPECT_EQ(r["hand"]["keys"], keys);
    EXPECT_EQ(r["hand"]["userid"].asInt(), 1);
    ASSERT_TRUE(r["released"].isObject()) << "the hand stayed after stopTrackingPoint";
    EXPECT_GT(r["released"]["frameId"].asInt(), r["hand"]["frameId"].asInt());
}

}  // namespace
#endif
