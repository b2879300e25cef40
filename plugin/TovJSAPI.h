#pragma once
// TovJSAPI: the scriptable object that page script gets from one embedded
// instance. It keeps no sensor state: its members read and write the frame
// pump's stream flags and forward to the active sensor; the frame pump calls
// the notify and set members on every tick.

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "BrowserHost.h"
#include "JSAPIAuto.h"

class TovJS;

class TovJSAPI : public FB::JSAPIAuto {
public:
    TovJSAPI(const boost::shared_ptr<TovJS>& plugin, const FB::BrowserHostPtr& host);
    ~TovJSAPI() override;

    // Script members.
    void requestStreams(FB::VariantMap streams);
    bool getFiringEvents() const;
    void setFiringEvents(bool firing);
    bool getSensorConnected() const;
    std::vector<FB::variant> convertImageToWorldSpace(const std::vector<double>& points);
    std::vector<FB::variant> convertWorldToImageSpace(const std::vector<double>& points);
    void stopTrackingPoint(int id);
    void setHandRaise(bool enable);

    // Called by the frame pump. The frame text and the maps come as shared
    // texts, so that a tick hands every object the same characters.
    void notifyStatusChange(bool connected);
    void notifyNewFrame(const FB::variant& frameJson);
    void setImageMapAttribute(const FB::variant& map);
    void setDepthMapAttribute(const FB::variant& map);
    void setLabelMapAttribute(const FB::variant& map);

private:
    boost::weak_ptr<TovJS> plugin;
    FB::BrowserHostPtr host;  // keeps the host alive as long as this object
    bool firingEvents;
    // The three map attributes' stored values: every frame replaces them.
    FB::variant* imageMapSlot;
    FB::variant* depthMapSlot;
    FB::variant* labelMapSlot;
};
