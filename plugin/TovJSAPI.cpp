/*
 * Publishes the script members by name in the constructor, then carries data both ways between
 * page script and the frame pump's process-wide state. Calls from script store the shared stream
 * flags or go to the sensor that is active at that moment, with a neutral result when there is
 * none. In the other direction, the notify members fire script events, and the set members
 * overwrite the stored map attributes through pointers taken once in the constructor.
 */
#include "TovJSAPI.h"

#include "FramePump.h"
#include "TovJS.h"

namespace {

// A missing key reads as an empty value, which has no boolean reading: the
// stream is off. Any other conversion failure ends the call.
bool streamFlag(FB::VariantMap& streams, const std::string& key) {
    try {
        // Indexing adds a missing key to the map; that touches only the copy that requestStreams
        // received by value.
        return streams[key].convert_cast<bool>();
    } catch (const FB::bad_variant_cast&) {
        return false;
    }
}

}  // namespace

TovJSAPI::TovJSAPI(const boost::shared_ptr<TovJS>& plugin, const FB::BrowserHostPtr& host)
    : FB::JSAPIAuto("<JSAPI-Auto Javascript Object>"), plugin(plugin), host(host), firingEvents(true) {
    registerMethod("requestStreams", FB::make_method(this, &TovJSAPI::requestStreams));
    registerProperty("firingEvents",
                     FB::make_property(this, &TovJSAPI::getFiringEvents, &TovJSAPI::setFiringEvents));
    registerAttribute("version", std::string("1.0.1"), true);
    {
        // One size is published for all three maps.
        FB::VariantMap resolution{{"width", tov::kMapWidth}, {"height", tov::kMapHeight}};
        registerAttribute("depthMapResolution", resolution, true);
        registerAttribute("imageMapResolution", resolution, true);
        registerAttribute("labelMapResolution", resolution, true);
    }
    registerAttribute("imageMap", std::string(), false);
    registerAttribute("depthMap", std::string(), false);
    registerAttribute("labelMap", std::string(), false);
    registerAttribute("isTov", true, true);
    registerProperty("sensorConnected", FB::make_property(this, &TovJSAPI::getSensorConnected));
    registerMethod("convertImageToWorldSpace", FB::make_method(this, &TovJSAPI::convertImageToWorldSpace));
    registerMethod("convertWorldToImageSpace", FB::make_method(this, &TovJSAPI::convertWorldToImageSpace));
    registerMethod("stopTrackingPoint", FB::make_method(this, &TovJSAPI::stopTrackingPoint));
    registerMethod("setHandRaise", FB::make_method(this, &TovJSAPI::setHandRaise));
    // The slots are fetched only after the three attributes have been registered, since they point
    // at those stored values. The set members write through them without a lookup by name.
    imageMapSlot = attributeSlot("imageMap");
    depthMapSlot = attributeSlot("depthMap");
    labelMapSlot = attributeSlot("labelMap");
}

TovJSAPI::~TovJSAPI() {
    host.reset();
    plugin.reset();
}

void TovJSAPI::requestStreams(FB::VariantMap streams) {
    // All three are read before any is stored, so a failing key changes nothing.
    bool depth = streamFlag(streams, "updateDepth");
    bool image = streamFlag(streams, "updateImage");
    bool labelMap = streamFlag(streams, "updateLabelMap");
    // These flags belong to the process, not to this object: the latest call from any instance
    // decides for all of them.
    updateDepth = depth;
    updateImage = image;
    updateLabelMap = labelMap;
}

bool TovJSAPI::getFiringEvents() const { return firingEvents; }

void TovJSAPI::setFiringEvents(bool firing) { firingEvents = firing; }

bool TovJSAPI::getSensorConnected() const { return activeSensor ? activeSensor->IsConnected() : false; }

std::vector<FB::variant> TovJSAPI::convertImageToWorldSpace(const std::vector<double>& points) {
    // Without a sensor, script gets an empty list rather than an error.
    if (!activeSensor) return {};
    return activeSensor->ConvertImageToWorldSpace(points);
}

std::vector<FB::variant> TovJSAPI::convertWorldToImageSpace(const std::vector<double>& points) {
    if (!activeSensor) return {};
    return activeSensor->ConvertWorldToImageSpace(points);
}

void TovJSAPI::stopTrackingPoint(int id) {
    if (activeSensor) activeSensor->StopTrackingPoint(id);
}

void TovJSAPI::setHandRaise(bool enable) {
    if (activeSensor) activeSensor->SetHandRaise(enable);
}

void TovJSAPI::notifyStatusChange(bool connected) {
    // firingEvents holds back events only; the map attributes are still replaced while it is
    // false.
    if (firingEvents) FireEvent("onStatusChange", FB::VariantList{connected});
}

void TovJSAPI::notifyNewFrame(const FB::variant& frameJson) {
    if (firingEvents) FireEvent("onNewFrame", FB::VariantList{frameJson});
}

// Through the stored values: the three run for every object on every frame.
void TovJSAPI::setImageMapAttribute(const FB::variant& map) { *imageMapSlot = map; }

void TovJSAPI::setDepthMapAttribute(const FB::variant& map) { *depthMapSlot = map; }

void TovJSAPI::setLabelMapAttribute(const FB::variant& map) { *labelMapSlot = map; }
