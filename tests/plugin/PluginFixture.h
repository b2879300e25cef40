#pragma once
// A fixture with pages: each page is one embedded instance (a TovJS on a
// hand-pumped test browser host, ready, with its TovJSAPI made the way the
// kit makes it) whose event listeners write into the fixture's log.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "FramePump.h"
#include "KitTestDoubles.h"
#include "PluginTestSupport.h"
#include "TovJS.h"
#include "TovJSAPI.h"

struct Page {
    boost::shared_ptr<TestBrowserHost> host;
    boost::shared_ptr<TovJS> plugin;
    boost::shared_ptr<TovJSAPI> api;
};

class PluginFixture : public ::testing::Test {
protected:
    void SetUp() override {
        resetFramePump();
        fakechoice::reset();
    }
    void TearDown() override {
        resetFramePump();
        fakechoice::reset();
    }

    Page addPage(const std::string& name) {
        Page page;
        page.host = boost::make_shared<TestBrowserHost>();
        page.plugin = boost::make_shared<TovJS>();
        page.plugin->SetHost(page.host);
        page.plugin->setReady();
        page.api = boost::dynamic_pointer_cast<TovJSAPI>(page.plugin->getRootJSAPI());
        listen(*page.api, name);
        return page;
    }

    // "<name> status true" and "<name> frame <json> image=<..> depth=<..>
    // label=<..>", the map attributes as they are when the frame event fires.
    void listen(TovJSAPI& api, const std::string& name) {
        api.registerEventMethod("onStatusChange", PageListener::make(log, [name](const FB::VariantList& args) {
            return name + " status " + (args.at(0).convert_cast<bool>() ? "true" : "false");
        }));
        TovJSAPI* target = &api;
        api.registerEventMethod("onNewFrame", PageListener::make(log, [name, target](const FB::VariantList& args) {
            return name + " frame " + args.at(0).convert_cast<std::string>() + " " + maps(*target);
        }));
    }

    static std::string maps(TovJSAPI& api) {
        return "image=" + api.getAttribute("imageMap").convert_cast<std::string>() +
               " depth=" + api.getAttribute("depthMap").convert_cast<std::string>() +
               " label=" + api.getAttribute("labelMap").convert_cast<std::string>();
    }

    boost::shared_ptr<FakeSensor> queueSensor(bool connected = true) {
        auto sensor = boost::make_shared<FakeSensor>();
        sensor->connected = connected;
        fakechoice::sensors.push_back(sensor);
        return sensor;
    }

    static void ticks(int count);

    std::vector<std::string> takeLog() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    std::vector<std::string> log;
};

typedef std::vector<std::string> Lines;

inline void frameTicks(int count) {
    for (int i = 0; i < count; ++i) frameTick(nullptr);
}

inline void PluginFixture::ticks(int count) { frameTicks(count); }
