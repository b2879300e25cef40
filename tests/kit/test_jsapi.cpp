/*
 * Checks how a scriptable object binds C++ members to names, converts script arguments, guards its
 * properties and delivers events. Probe supplies the bound members and counts the calls of those
 * that change or process something, so a test can tell a rejected call from one that ran.
 * RecordingFunction plays the page's part, as an object, an array or a listener. Calls go in
 * through Invoke, GetProperty and SetProperty as from script, while events go out through
 * FireEvent.
 */
#include <gtest/gtest.h>

#include <thread>

#include "JSAPIAuto.h"
#include "KitTestDoubles.h"

namespace {

// A scriptable object with one member of each bound kind.
class Probe : public FB::JSAPIAuto {
public:
    // Each binding style appears once or more: methods with differing parameters, a property with
    // a setter and one without, and a read-only and a writable attribute. The true passed with
    // "version" is the read-only flag. setEnabled serves both as a method and as the setter of
    // "enabled".
    Probe() : FB::JSAPIAuto("<probe>") {
        registerMethod("setNumber", FB::make_method(this, &Probe::setNumber));
        registerMethod("setEnabled", FB::make_method(this, &Probe::setEnabled));
        registerMethod("keep", FB::make_method(this, &Probe::keep));
        registerMethod("twice", FB::make_method(this, &Probe::twice));
        registerMethod("pair", FB::make_method(this, &Probe::pair));
        registerMethod("count", FB::make_method(this, &Probe::count));
        registerProperty("enabled", FB::make_property(this, &Probe::getEnabled, &Probe::setEnabled));
        registerProperty("number", FB::make_property(this, &Probe::getNumber));
        registerAttribute("version", "1.0.1", true);
        registerAttribute("map", "", false);
    }
    // The setters, keep and twice add to calls; pair, count and the getters do not. Tests rely on
    // this when they compare the count, so a new member that should prove it was not reached has
    // to add to it too.
    void setNumber(int value) { number = value, ++calls; }
    void setEnabled(bool value) { enabled = value, ++calls; }
    void keep(FB::VariantMap value) { kept = value, ++calls; }
    std::vector<FB::variant> twice(const std::vector<double>& values) {
        ++calls;
        std::vector<FB::variant> out;
        for (double value : values) out.emplace_back(value * 2);
        return out;
    }
    std::string pair(const std::string& a, int b) { return a + std::to_string(b); }
    int count() const { return calls; }
    bool getEnabled() const { return enabled; }
    int getNumber() const { return number; }

    int number = 0;
    bool enabled = false;
    FB::VariantMap kept;
    int calls = 0;
};

// Builds an array the way script shows one: a length and members named by index. {1, 2.5, "3"}
// becomes length 3 with members "0", "1" and "2".
boost::shared_ptr<RecordingFunction> pageArray(std::vector<FB::variant> items) {
    auto array = RecordingFunction::make();
    array->members["length"] = static_cast<int>(items.size());
    for (size_t i = 0; i < items.size(); ++i) array->members[std::to_string(i)] = items[i];
    return array;
}

TEST(JSAPIAuto, OneArgumentMembersConvertTheirArgument) {
    Probe probe;
    // A method returning void gives script an empty variant. The text "42" is read as a number.
    EXPECT_TRUE(probe.Invoke("setNumber", {"42"}).empty());
    EXPECT_EQ(probe.number, 42);
    // The fraction is cut off, not rounded: 7.9 becomes 7.
    probe.Invoke("setNumber", {7.9});
    EXPECT_EQ(probe.number, 7);
    probe.Invoke("setEnabled", {"yes"});
    EXPECT_TRUE(probe.enabled);

    auto object = RecordingFunction::make();
    object->members = {{"updateDepth", true}, {"nested", FB::variant(RecordingFunction::make())}};
    probe.Invoke("keep", {FB::variant(object)});
    EXPECT_EQ(probe.kept.size(), 2u);
    EXPECT_TRUE(probe.kept["updateDepth"].convert_cast<bool>());
    // A nested page object stays an object: it has no boolean reading.
    EXPECT_THROW(probe.kept["nested"].convert_cast<bool>(), FB::bad_variant_cast);

    // The elements convert one by one, text included: 1, 2.5 and "3" arrive as 1, 2.5 and 3 and
    // come back doubled as 2, 5 and 6. The next line shows that a native list, here an empty one,
    // serves as well as a page array.
    FB::variant doubled = probe.Invoke("twice", {FB::variant(pageArray({1, 2.5, "3"}))});
    EXPECT_EQ(doubled, FB::variant(FB::VariantList{2.0, 5.0, 6.0}));
    EXPECT_EQ(probe.Invoke("twice", {FB::variant(FB::VariantList{})}), FB::variant(FB::VariantList{}));
    EXPECT_EQ(probe.Invoke("pair", {"a", 3}), FB::variant("a3"));
    // Two calls of setNumber, one of setEnabled, one of keep and two of twice make 6; pair adds
    // nothing.
    EXPECT_EQ(probe.Invoke("count", {}), FB::variant(6));  // the members called above
}

TEST(JSAPIAuto, WrongArgumentsFailBeforeTheMemberRuns) {
    // Covers too few and too many arguments, text that is no number, a number out of range, an
    // empty value, and values of the wrong kind, including a bad element inside a list.
    struct Case { const char* method; FB::VariantList args; } cases[] = {
        {"setNumber", {}},
        {"setNumber", {1, 2}},
        {"setNumber", {"seven"}},
        {"setNumber", {1e10}},  // outside the 32-bit range
        {"setNumber", {FB::variant()}},
        {"setEnabled", {FB::VariantMap{}}},
        {"keep", {5}},
        {"keep", {}},
        {"twice", {FB::variant(RecordingFunction::make())}},  // an object that is no array
        {"twice", {FB::variant(FB::VariantList{1, "x"})}},
        {"pair", {"a", "b"}},
        {"count", {1}},
    };
    for (const Case& c : cases) {
        // A fresh object for each case, so that calls at 0 and number still at 9 speak for that
        // case alone.
        Probe probe;
        probe.number = 9;
        EXPECT_THROW(probe.Invoke(c.method, c.args), FB::invalid_arguments) << c.method << " " << c.args.size();
        EXPECT_EQ(probe.calls, 0) << c.method;
        EXPECT_EQ(probe.number, 9);
    }
    Probe probe;
    // An unknown name raises its own error type, distinct from that of bad arguments.
    EXPECT_THROW(probe.Invoke("missing", {}), FB::invalid_member);
}

TEST(JSAPIAuto, PropertiesAndAttributes) {
    Probe probe;
    probe.SetProperty("enabled", "true");
    EXPECT_EQ(probe.GetProperty("enabled"), FB::variant(true));
    // A map has no boolean reading. The value set two lines earlier survives, so the conversion
    // fails before the setter runs.
    EXPECT_THROW(probe.SetProperty("enabled", FB::VariantMap{}), FB::invalid_arguments);
    EXPECT_TRUE(probe.enabled);
    // A getter-only property ignores writes.
    probe.number = 3;
    EXPECT_NO_THROW(probe.SetProperty("number", 100));
    EXPECT_EQ(probe.GetProperty("number"), FB::variant(3));

    // A read-only attribute reports a script write as an error, unlike the getter-only property
    // above, which drops it silently.
    EXPECT_THROW(probe.SetProperty("version", "2"), FB::script_error);
    EXPECT_EQ(probe.GetProperty("version"), FB::variant("1.0.1"));
    probe.setAttribute("version", "1.0.2");  // the flag binds script only
    EXPECT_EQ(probe.getAttribute("version"), FB::variant("1.0.2"));
    probe.SetProperty("map", "from script");
    EXPECT_EQ(probe.GetProperty("map"), FB::variant("from script"));
    probe.setAttribute("map", "abc");
    EXPECT_EQ(probe.GetProperty("map"), FB::variant("abc"));
    EXPECT_THROW(probe.GetProperty("nothing"), FB::invalid_member);
    EXPECT_THROW(probe.SetProperty("nothing", 1), FB::invalid_member);
    // Methods and properties are looked up apart: "keep" is no property and "version" is no
    // method.
    EXPECT_TRUE(probe.HasProperty("version") && probe.HasProperty("enabled") && !probe.HasProperty("keep"));
    EXPECT_TRUE(probe.HasMethod("keep") && !probe.HasMethod("version"));
}

TEST(JSAPIAuto, StandardMembersAndInvalidation) {
    Probe probe;
    EXPECT_EQ(probe.GetProperty("valid"), FB::variant(true));
    EXPECT_EQ(probe.Invoke("toString", {}), FB::variant("<probe>"));
    EXPECT_EQ(FB::JSAPIAuto().getDescription(), "<JSAPI-Auto Javascript Object>");
    auto listener = RecordingFunction::make();
    // Added while the object is still valid, so the empty record at the end comes from the
    // invalidation and not from a missing listener.
    probe.Invoke("addEventListener", {"tick", FB::variant(listener), false});
    probe.invalidate();
    // "valid" stays readable after invalidation, so script can ask before using the object; the
    // other members tried here throw.
    EXPECT_EQ(probe.GetProperty("valid"), FB::variant(false));
    EXPECT_THROW(probe.Invoke("setNumber", {1}), FB::object_invalidated);
    EXPECT_THROW(probe.GetProperty("version"), FB::object_invalidated);
    probe.FireEvent("ontick", {1});
    EXPECT_TRUE(listener->recorded().empty());
}

TEST(JSAPIEvents, ListenersGetEventsInTheOrderTheyWereAdded) {
    Probe probe;
    auto first = RecordingFunction::make(), second = RecordingFunction::make(), other = RecordingFunction::make();
    first->throws = true;  // its error does not keep the others from the event
    probe.Invoke("addEventListener", {"newFrame", FB::variant(first)});
    // attachEvent takes the name with "on" and in another case, yet reaches the event
    // addEventListener calls "newFrame". The second listener is therefore already there when it is
    // added again below, and gets each frame once.
    probe.Invoke("attachEvent", {"onnewframe", FB::variant(second)});
    probe.Invoke("addEventListener", {"newFrame", FB::variant(second)});  // already listening
    // The third argument is optional: the calls above leave it out.
    probe.Invoke("addEventListener", {"statusChange", FB::variant(other), true});

    probe.FireEvent("onNewFrame", {"frame 1"});
    probe.FireEvent("onNewFrame", {"frame 2"});
    EXPECT_EQ(first->recorded(), (std::vector<FB::VariantList>{{"frame 1"}, {"frame 2"}}));
    EXPECT_EQ(second->recorded(), (std::vector<FB::VariantList>{{"frame 1"}, {"frame 2"}}));
    EXPECT_TRUE(other->recorded().empty());

    probe.Invoke("removeEventListener", {"newFrame", FB::variant(first), false});
    // Added with addEventListener and removed with detachEvent, which shows that both pairs of
    // methods work on the same listeners.
    probe.Invoke("detachEvent", {"onstatuschange", FB::variant(other)});
    probe.FireEvent("onNewFrame", {"frame 3"});
    probe.FireEvent("onStatusChange", {true});
    // The first listener stays at two events after its removal, while the second goes on to a
    // third.
    EXPECT_EQ(first->recorded().size(), 2u);
    EXPECT_EQ(second->recorded().size(), 3u);
    EXPECT_TRUE(other->recorded().empty());

    // A listener is required, and it has to be an object: the number 5 is turned down like a
    // missing argument.
    EXPECT_THROW(probe.Invoke("addEventListener", {"x"}), FB::invalid_arguments);
    EXPECT_THROW(probe.Invoke("addEventListener", {"x", 5}), FB::invalid_arguments);
}

TEST(JSAPIEvents, EventsFiredOffTheMainThreadArriveOnIt) {
    auto host = boost::make_shared<TestBrowserHost>();
    Probe probe;
    // Given the host, the listener queues calls that come from another thread; without one it
    // would record them at once, on that thread.
    auto listener = RecordingFunction::make(host);
    probe.registerEventMethod("onTick", listener);
    std::thread([&] {
        for (int i = 1; i <= 3; ++i) probe.FireEvent("onTick", {i});
    }).join();
    // The firing thread has ended by now, so an empty record means that the events are waiting in
    // the queue, not that they are still to be fired.
    EXPECT_TRUE(listener->recorded().empty());
    EXPECT_EQ(host->pump(), 3);
    // Three events give three queued calls, run in the order they were fired.
    EXPECT_EQ(listener->recorded(), (std::vector<FB::VariantList>{{1}, {2}, {3}}));
    EXPECT_EQ(listener->onMainThread, (std::vector<bool>{true, true, true}));
}

}  // namespace
