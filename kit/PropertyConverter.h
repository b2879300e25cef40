#pragma once
// FB::make_property: binds a getter (and a setter) member function of a
// scriptable object as a script property. A written value must convert to
// the setter's parameter type, else FB::invalid_arguments and the setter is
// not called. With a getter alone, a script write is accepted and does nothing.

#include <boost/bind/bind.hpp>

#include "MethodConverter.h"

namespace FB {
namespace detail {
namespace properties {

template <class C, class R, class F>
struct getter_wrapper {
    F f;
    typedef variant result_type;
    explicit getter_wrapper(F f) : f(f) {}
    variant operator()(C* instance) const { return toResult((instance->*f)()); }
};

template <class C, class T, class F>
struct setter_wrapper {
    typedef void result_type;
    F f;
    explicit setter_wrapper(F f) : f(f) {}
    void operator()(C* instance, const variant& value) const { (instance->*f)(convertArgument<T>(value)); }
};

inline void ignoreWrite(const variant&) {}

}  // namespace properties
}  // namespace detail

template <class C, class R>
GetPropFunctor make_getter(C* instance, R (C::*getter)()) {
    return boost::bind(detail::properties::getter_wrapper<C, R, R (C::*)()>(getter), instance);
}
template <class C, class R>
GetPropFunctor make_getter(C* instance, R (C::*getter)() const) {
    return boost::bind(detail::properties::getter_wrapper<C, R, R (C::*)() const>(getter), instance);
}
template <class C, class T>
SetPropFunctor make_setter(C* instance, void (C::*setter)(T)) {
    using namespace boost::placeholders;
    return boost::bind(detail::properties::setter_wrapper<C, T, void (C::*)(T)>(setter), instance, _1);
}

template <class C, class G>
PropertyFunctors make_property(C* instance, G getter) {
    return PropertyFunctors{make_getter(instance, getter), &detail::properties::ignoreWrite};
}
template <class C, class G, class T>
PropertyFunctors make_property(C* instance, G getter, void (C::*setter)(T)) {
    return PropertyFunctors{make_getter(instance, getter), make_setter(instance, setter)};
}

}  // namespace FB
