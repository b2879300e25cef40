// TovJSAPI's script members, called the way the kit calls them on behalf of
// page script: Invoke, GetProperty and SetProperty by script name.

#include "PluginFixture.h"

namespace {

// Calls the script object by member name with variant arguments, as page script reaches it, and
// looks at the result, the exception, the shared stream flags and what the fake sensor recorded.
// Arguments are converted before a member runs; the member then works on process-wide state, the
// stream flags and the active sensor, while firingEvents belongs to one object. A queued sensor is
// taken up by a tick, so tests that need one queue it and then tick. Page A is made before each
// test, and a second page joins where sharing matters.
class ScriptObject : public PluginFixture {
protected:
    void SetUp() override {
        PluginFixture::SetUp();
        page = addPage("A");
    }
    FB::variant call(const std::string& name, const FB::VariantList& args) { return page.api->Invoke(name, args); }
    // One script argument that is itself a list (braces alone would copy it).
    static FB::VariantList array(const FB::VariantList& items) { return FB::VariantList(1, FB::variant(items)); }
    std::array<bool, 3> flags() const { return {updateDepth, updateImage, updateLabelMap}; }
    Page page;
};

TEST_F(ScriptObject, MembersAndTheirInitialValues) {
    FB::VariantMap resolution{{"width", 160}, {"height", 120}};
    EXPECT_EQ(page.api->getDescription(), "<JSAPI-Auto Javascript Object>");
    EXPECT_EQ(page.api->GetProperty("version"), FB::variant("1.0.1"));
    for (const char* name : {"depthMapResolution", "imageMapResolution", "labelMapResolution"})
        EXPECT_EQ(page.api->GetProperty(name), FB::variant(resolution)) << name;
    for (const char* name : {"imageMap", "depthMap", "labelMap"}) EXPECT_EQ(page.api->GetProperty(name), FB::variant(""));
    EXPECT_EQ(page.api->GetProperty("isTov"), FB::variant(true));
    EXPECT_EQ(page.api->GetProperty("firingEvents"), FB::variant(true));
    for (const char* method : {"requestStreams", "convertImageToWorldSpace", "convertWorldToImageSpace",
                               "stopTrackingPoint", "setHandRaise"})
        EXPECT_TRUE(page.api->HasMethod(method)) << method;
    // Read-only ones refuse a write; the map attributes take one until the
    // next frame replaces it.
    for (const char* name : {"version", "isTov", "depthMapResolution"})
        EXPECT_THROW(page.api->SetProperty(name, FB::variant("x")), FB::script_error) << name;
    page.api->SetProperty("imageMap", FB::variant("written"));
    EXPECT_EQ(page.api->GetProperty("imageMap"), FB::variant("written"));
    queueSensor();
    // With the image stream on, the first frame's image replaces the text written above.
    updateImage = true;
    ticks(1);
    EXPECT_EQ(page.api->GetProperty("imageMap"), FB::variant("image 1"));
}

TEST_F(ScriptObject, RequestStreamsSetsAllThreeFlagsOrFailsWithoutChangingAny) {
    auto pageObject = boost::make_shared<PageListener>(log, [](const FB::VariantList&) { return ""; });
    // A key left out counts as false, so the empty map clears all three. All values are converted
    // before a flag is set: updateDepth false with updateImage 1e12 throws, and updateDepth is
    // still true afterwards.
    struct Case {
        const char* name;
        FB::VariantList args;
        bool fails;
        std::array<bool, 3> after;  // depth, image, label map
    } cases[] = {
        {"empty map: all off", {FB::VariantMap{}}, false, {false, false, false}},
        {"depth alone", {FB::VariantMap{{"updateDepth", true}}}, false, {true, false, false}},
        {"all, in script's own spellings",
         {FB::VariantMap{{"updateDepth", 1}, {"updateImage", "yes"}, {"updateLabelMap", 2.5}}}, false, {true, true, true}},
        {"an object value reads as off, the others count",
         {FB::VariantMap{{"updateDepth", true}, {"updateImage", FB::JSObjectPtr(pageObject)}, {"updateLabelMap", true}}},
         false, {true, false, true}},
        {"other keys are ignored", {FB::VariantMap{{"depth", true}, {"updateImage", false}}}, false, {false, false, false}},
        {"a number beyond 32 bits", {FB::VariantMap{{"updateDepth", false}, {"updateImage", 1e12}}}, true, {true, false, true}},
        {"no argument", {}, true, {true, false, true}},
        {"two arguments", {FB::VariantMap{}, FB::VariantMap{}}, true, {true, false, true}},
        {"not a map", {FB::variant(5)}, true, {true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A mixed start shows both setting and clearing, and is what the failing rows must find
        // again.
        updateDepth = true, updateImage = false, updateLabelMap = true;
        if (c.fails)
            EXPECT_ANY_THROW(call("requestStreams", c.args));
        else
            EXPECT_EQ(call("requestStreams", c.args), FB::variant());
        EXPECT_EQ(flags(), c.after);
    }
    // The argument errors are the kit's invalid-arguments script error.
    EXPECT_THROW(call("requestStreams", {}), FB::invalid_arguments);
    // The map is a valid argument, so the error of the number inside it comes out as it is; the
    // same size passed straight to stopTrackingPoint gives invalid_arguments.
    EXPECT_THROW(call("requestStreams", {FB::VariantMap{{"updateDepth", -1e12}}}), FB::numeric_range_error);
}

TEST_F(ScriptObject, WithoutASensorTheSensorMembersAnswerEmpty) {
    EXPECT_EQ(page.api->GetProperty("sensorConnected"), FB::variant(false));
    FB::VariantList points = array({1.0, 2.0, 3.0});
    // The answer is an empty list and not a void value, unlike the two calls below that return
    // nothing.
    EXPECT_EQ(call("convertImageToWorldSpace", points), FB::variant(FB::VariantList{}));
    EXPECT_EQ(call("convertWorldToImageSpace", points), FB::variant(FB::VariantList{}));
    EXPECT_EQ(call("stopTrackingPoint", {3}), FB::variant());
    EXPECT_EQ(call("setHandRaise", {true}), FB::variant());
    // Accepted without an error, where a write to version or isTov throws, yet the getter's answer
    // stays the same.
    EXPECT_NO_THROW(page.api->SetProperty("sensorConnected", FB::variant(true)));
    EXPECT_EQ(page.api->GetProperty("sensorConnected"), FB::variant(false));
}

TEST_F(ScriptObject, WithASensorTheSensorMembersForwardUnchanged) {
    auto sensor = queueSensor();
    ticks(1);
    EXPECT_EQ(page.api->GetProperty("sensorConnected"), FB::variant(true));
    // Any length: the back end reads triples.
    EXPECT_EQ(call("convertImageToWorldSpace", array({1, 2.5, 3, 4})),
              FB::variant(FB::VariantList{2.0, 5.0, 6.0, 8.0}));
    // The fake halves here and doubles in the other direction, so the string 8 becomes the number
    // 8 and then 4, as 2.5 above became 5.
    EXPECT_EQ(call("convertWorldToImageSpace", array({"8"})), FB::variant(FB::VariantList{4.0}));
    EXPECT_EQ(sensor->converted, (std::vector<std::vector<double>>{{1, 2.5, 3, 4}, {8}}));
    call("stopTrackingPoint", {7});
    call("setHandRaise", {false});
    call("setHandRaise", {"true"});
    EXPECT_EQ(sensor->stopped, std::vector<int>{7});
    EXPECT_EQ(sensor->handRaise, (std::vector<bool>{false, true}));
    // A write does nothing; the getter asks the sensor each time.
    page.api->SetProperty("sensorConnected", FB::variant(false));
    EXPECT_EQ(page.api->GetProperty("sensorConnected"), FB::variant(true));
    sensor->connected = false;
    EXPECT_EQ(page.api->GetProperty("sensorConnected"), FB::variant(false));
}

TEST_F(ScriptObject, BadArgumentsFailBeforeTheMemberRuns) {
    // A sensor must be active here: without one the members forward nothing, and the empty records
    // at the end would prove nothing.
    auto sensor = queueSensor();
    ticks(1);
    // Wrong counts, elements or values of the wrong kind, and 1e12, which does not fit an int: a
    // list can fail through a single element, as with x.
    struct Case {
        const char* method;
        FB::VariantList args;
    } cases[] = {
        {"convertImageToWorldSpace", {}},
        {"convertImageToWorldSpace", {FB::VariantList{1}, FB::VariantList{2}}},
        {"convertWorldToImageSpace", array({"x"})},
        {"convertWorldToImageSpace", {FB::variant(FB::VariantMap{{"a", 1}})}},
        {"stopTrackingPoint", {}},
        {"stopTrackingPoint", {"seven"}},
        {"stopTrackingPoint", {1e12}},
        {"setHandRaise", {true, false}},
        {"setHandRaise", {FB::VariantMap{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_THROW(call(c.method, c.args), FB::invalid_arguments);
    }
    EXPECT_TRUE(sensor->converted.empty());
    EXPECT_TRUE(sensor->stopped.empty());
    EXPECT_TRUE(sensor->handRaise.empty());
}

TEST_F(ScriptObject, FiringEventsIsPerObjectWhileTheStreamFlagsAreShared) {
    Page other = addPage("B");
    // The string is read by its word, so false turns the events off although it is not empty.
    page.api->SetProperty("firingEvents", FB::variant("false"));
    EXPECT_EQ(page.api->GetProperty("firingEvents"), FB::variant(false));
    // A failed conversion leaves the old value, here false.
    EXPECT_THROW(page.api->SetProperty("firingEvents", FB::variant(FB::VariantMap{})), FB::invalid_arguments);
    EXPECT_EQ(page.api->GetProperty("firingEvents"), FB::variant(false));
    EXPECT_EQ(other.api->GetProperty("firingEvents"), FB::variant(true));
    // Requested through B, yet the flag is shared, so A's labelMap is filled too.
    other.api->Invoke("requestStreams", {FB::VariantMap{{"updateLabelMap", true}}});
    queueSensor();
    ticks(1);
    EXPECT_EQ(takeLog(), (Lines{"B status true", "B frame {\"frameId\":1} image= depth= label=label 1"}));
    // A logged nothing, but its map was updated: firingEvents holds back the events and not the
    // attributes.
    EXPECT_EQ(page.api->GetProperty("labelMap"), FB::variant("label 1"));
}

}  // namespace
