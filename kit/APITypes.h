#pragma once
// Shared pointer names of the kit's types.

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "variant.h"

namespace FB {

class JSAPI;
class BrowserHost;
class PluginCore;
class FactoryBase;
class Timer;

typedef boost::shared_ptr<JSAPI> JSAPIPtr;
typedef boost::weak_ptr<JSAPI> JSAPIWeakPtr;
typedef boost::shared_ptr<BrowserHost> BrowserHostPtr;
typedef boost::weak_ptr<BrowserHost> BrowserHostWeakPtr;
typedef boost::shared_ptr<PluginCore> PluginCorePtr;
typedef boost::shared_ptr<FactoryBase> FactoryBasePtr;
typedef boost::shared_ptr<Timer> TimerPtr;

// A script method: the argument list in, the result out.
typedef boost::function<variant(const VariantList&)> CallMethodFunctor;
// A script property's getter and setter.
typedef boost::function<variant()> GetPropFunctor;
typedef boost::function<void(const variant&)> SetPropFunctor;

struct PropertyFunctors {
    GetPropFunctor get;
    SetPropFunctor set;
};

}  // namespace FB
