#pragma once
// FB::make_method: binds a member function of a scriptable object as a
// script method. The script's arguments must match the member's parameters in
// number, and each must convert to its parameter's type; otherwise the call
// fails with FB::invalid_arguments before the member runs. The member's result
// goes back to script as an FB::variant (nothing for void, an array for a
// std::vector).

#include <type_traits>
#include <vector>

#include <boost/bind/bind.hpp>

#include "APITypes.h"
#include "FBExceptions.h"
#include "variant.h"

namespace FB {
namespace detail {

// A script argument read as the parameter type T (by value or reference).
template <class T>
std::decay_t<T> convertArgument(const variant& argument) {
    try {
        return argument.convert_cast<std::decay_t<T>>();
    } catch (const bad_variant_cast&) {
        throw invalid_arguments();
    } catch (const numeric_range_error&) {
        throw invalid_arguments();
    }
}

template <class R>
struct resultToVariant {
    static variant get(const R& result) { return variant(result); }
};
template <class T>
struct resultToVariant<std::vector<T>> {
    static variant get(const std::vector<T>& result) {
        VariantList out;
        out.reserve(result.size());
        for (const T& item : result) out.push_back(resultToVariant<T>::get(item));
        return variant(std::move(out));
    }
};
template <>
struct resultToVariant<variant> {
    static variant get(const variant& result) { return result; }
};

template <class R>
variant toResult(R&& result) {
    return resultToVariant<std::decay_t<R>>::get(result);
}

namespace methods {

// Adapters over a member function pointer F of class C, called with the
// object and the script's argument list.
template <class C, class R, class F>
struct method_wrapper0 {
    F f;
    typedef variant result_type;
    explicit method_wrapper0(F f) : f(f) {}
    variant operator()(C* instance, const VariantList& in) const {
        if (!in.empty()) throw invalid_arguments();
        if constexpr (std::is_void_v<R>) {
            (instance->*f)();
            return variant();
        } else {
            return toResult((instance->*f)());
        }
    }
};

template <class C, class R, class T1, class F>
struct method_wrapper1 {
    F f;
    typedef variant result_type;
    explicit method_wrapper1(F f) : f(f) {}
    variant operator()(C* instance, const VariantList& in) const {
        if (in.size() != 1) throw invalid_arguments();
        if constexpr (std::is_void_v<R>) {
            (instance->*f)(convertArgument<T1>(in[0]));
            return variant();
        } else {
            return toResult((instance->*f)(convertArgument<T1>(in[0])));
        }
    }
};

template <class C, class R, class T1, class T2, class F>
struct method_wrapper2 {
    F f;
    typedef variant result_type;
    explicit method_wrapper2(F f) : f(f) {}
    variant operator()(C* instance, const VariantList& in) const {
        if (in.size() != 2) throw invalid_arguments();
        // Both converted before the call, so a bad second argument changes nothing.
        std::decay_t<T1> a1 = convertArgument<T1>(in[0]);
        std::decay_t<T2> a2 = convertArgument<T2>(in[1]);
        if constexpr (std::is_void_v<R>) {
            (instance->*f)(a1, a2);
            return variant();
        } else {
            return toResult((instance->*f)(a1, a2));
        }
    }
};

}  // namespace methods
}  // namespace detail

template <class C, class R>
CallMethodFunctor make_method(C* instance, R (C::*function)()) {
    using namespace boost::placeholders;
    return boost::bind(detail::methods::method_wrapper0<C, R, R (C::*)()>(function), instance, _1);
}
template <class C, class R>
CallMethodFunctor make_method(C* instance, R (C::*function)() const) {
    using namespace boost::placeholders;
    return boost::bind(detail::methods::method_wrapper0<C, R, R (C::*)() const>(function), instance, _1);
}
template <class C, class R, class T1>
CallMethodFunctor make_method(C* instance, R (C::*function)(T1)) {
    using namespace boost::placeholders;
    return boost::bind(detail::methods::method_wrapper1<C, R, T1, R (C::*)(T1)>(function), instance, _1);
}
template <class C, class R, class T1>
CallMethodFunctor make_method(C* instance, R (C::*function)(T1) const) {
    using namespace boost::placeholders;
    return boost::bind(detail::methods::method_wrapper1<C, R, T1, R (C::*)(T1) const>(function), instance, _1);
}
template <class C, class R, class T1, class T2>
CallMethodFunctor make_method(C* instance, R (C::*function)(T1, T2)) {
    using namespace boost::placeholders;
    return boost::bind(detail::methods::method_wrapper2<C, R, T1, T2, R (C::*)(T1, T2)>(function), instance, _1);
}

}  // namespace FB
