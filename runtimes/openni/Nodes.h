#pragma once
// The module's production nodes: a device, depth and image generators over
// the shared scene, and the middleware the sensor layer needs (a user
// generator with the Skeleton and PoseDetection capabilities, a gesture and
// a hands generator). The runtime calls them on the thread that calls its
// update functions; every event is raised there, inside UpdateData.

#include <XnModuleCppInterface.h>

namespace openni_module {

// A new node of the type, or null for a type the module does not make.
xn::ModuleProductionNode* createNode(XnProductionNodeType type);

}  // namespace openni_module
