// The module's entry points for the OpenNI runtime: one exported node of each
// type, made by Nodes.cpp, and the test controls.
#include <XnModuleCppRegistratration.h>

#include <cstring>

#include "ModuleScene.h"
#include "Nodes.h"
#include "OpenNIModuleControls.h"

using openni_module::ModuleScene;

// The module object the registration code talks to, on the heap: the runtime
// may call it from the process's exit handlers, after static objects are gone.
xn::Module* _XN_MODULE_INST = new xn::Module();

namespace {

// Describes, offers, makes and deletes nodes of one type. The type is a template argument, so the
// subclasses below add only a name and a default constructor. Whether a node is offered is asked
// of the scene at each enumeration, so the controls can change the answer while the module stays
// loaded.
template <XnProductionNodeType Type>
class Exporter : public xn::ModuleExportedProductionNode {
public:
    // Only the pointer is kept, so the name must outlive the exporter; the string literals passed
    // below do.
    explicit Exporter(const char* nodeName) : name(nodeName) {}

    void GetDescription(XnProductionNodeDescription* description) override {
        description->Type = Type;
        // strcpy does not check lengths: the vendor and node names must fit the fixed arrays of
        // the description.
        std::strcpy(description->strVendor, "TovJS");
        std::strcpy(description->strName, name);
        description->Version = XnVersion{1, 0, 1, 0};
    }
    XnStatus EnumerateProductionTrees(xn::Context&, xn::NodeInfoList& trees, xn::EnumerationErrors*) override {
        // A type that was set missing, or that needs the unplugged sensor, is reported as absent
        // here, before anything is added to the list.
        if (!ModuleScene::get().offers(Type)) return XN_STATUS_NO_NODE_PRESENT;
        XnProductionNodeDescription description;
        GetDescription(&description);
        return trees.Add(description, nullptr, nullptr);
    }
    XnStatus Create(xn::Context&, const XnChar*, const XnChar*, xn::NodeInfoList*, const XnChar*,
                    xn::ModuleProductionNode** instance) override {
        *instance = openni_module::createNode(Type);
        // createNode signals a type it does not make with null. Create does not ask offers again,
        // so a type hidden after enumeration can still be created.
        return *instance ? XnStatus(XN_STATUS_OK) : XnStatus(XN_STATUS_NOT_IMPLEMENTED);
    }
    // Takes back a node that Create handed out; it is deleted through its base class.
    void Destroy(xn::ModuleProductionNode* instance) override { delete instance; }

private:
    const char* name;
};

// The registration macros want plain class names.
class DeviceExporter : public Exporter<XN_NODE_TYPE_DEVICE> {
public:
    DeviceExporter() : Exporter("SyntheticDevice") {}
};
class DepthExporter : public Exporter<XN_NODE_TYPE_DEPTH> {
public:
    DepthExporter() : Exporter("SyntheticDepth") {}
};
class ImageExporter : public Exporter<XN_NODE_TYPE_IMAGE> {
public:
    ImageExporter() : Exporter("SyntheticImage") {}
};
class UserExporter : public Exporter<XN_NODE_TYPE_USER> {
public:
    UserExporter() : Exporter("SyntheticUser") {}
};
class GestureExporter : public Exporter<XN_NODE_TYPE_GESTURE> {
public:
    GestureExporter() : Exporter("SyntheticGesture") {}
};
class HandsExporter : public Exporter<XN_NODE_TYPE_HANDS> {
public:
    HandsExporter() : Exporter("SyntheticHands") {}
};

}  // namespace

XN_EXPORT_DEVICE(DeviceExporter)
XN_EXPORT_DEPTH(DepthExporter)
XN_EXPORT_IMAGE(ImageExporter)
XN_EXPORT_USER(UserExporter)
XN_EXPORT_GESTURE(GestureExporter)
XN_EXPORT_HANDS(HandsExporter)

OPENNI_MODULE_CONTROL void openniModule_reset() { ModuleScene::get().reset(); }
OPENNI_MODULE_CONTROL void openniModule_setPeople(int32_t people) { ModuleScene::get().setPeople(people); }
// The name must match exactly, in lower case. A null or unknown name matches no entry and leaves
// the current motion as it was.
OPENNI_MODULE_CONTROL void openniModule_setMotion(const char* motion) {
    using standin::Motion;
    const struct {
        const char* name;
        Motion motion;
    } motions[] = {{"wave", Motion::Wave}, {"still", Motion::Still}, {"raise", Motion::Raise}, {"push", Motion::Push}};
    for (const auto& entry : motions)
        if (motion && std::strcmp(motion, entry.name) == 0) ModuleScene::get().setMotion(entry.motion);
}
OPENNI_MODULE_CONTROL void openniModule_failCalibrations(int32_t count) { ModuleScene::get().failCalibrations(count); }
OPENNI_MODULE_CONTROL void openniModule_setNeedPose(int32_t needed) { ModuleScene::get().setNeedPose(needed != 0); }
// The type is an XnProductionNodeType value passed as a plain integer, the same value that offers
// looks up.
OPENNI_MODULE_CONTROL void openniModule_setNodeMissing(int32_t type, int32_t missing) {
    ModuleScene::get().setNodeMissing(type, missing != 0);
}
// Unplugging stops new frames and hides the device, depth and image nodes from enumeration; user,
// gesture and hands nodes stay on offer.
OPENNI_MODULE_CONTROL void openniModule_setPlugged(int32_t plugged) { ModuleScene::get().setPlugged(plugged != 0); }
// Stalling stops new frames too, but leaves the list of offered nodes unchanged.
OPENNI_MODULE_CONTROL void openniModule_setStalled(int32_t stalled) { ModuleScene::get().setStalled(stalled != 0); }
// Returns the full length of the log without the terminator, even when less was copied, so a
// caller can ask with a null buffer first. With ten characters and a capacity of 4, three are
// copied, out[3] ends the text and the result is 10.
OPENNI_MODULE_CONTROL int32_t openniModule_copyLog(char* out, int32_t capacity) {
    const std::string text = ModuleScene::get().copyLog();
    if (out && capacity > 0) {
        // The capacity is above zero here, so subtracting one for the terminator cannot wrap
        // around.
        const size_t n = std::min(text.size(), static_cast<size_t>(capacity) - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    return static_cast<int32_t>(text.size());
}
OPENNI_MODULE_CONTROL void openniModule_clearLog() { ModuleScene::get().clearLog(); }
OPENNI_MODULE_CONTROL int32_t openniModule_liveNodes() { return ModuleScene::get().liveNodes(); }
OPENNI_MODULE_CONTROL int32_t openniModule_frameThreadRunning() { return ModuleScene::get().frameThreadRunning(); }
