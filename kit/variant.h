#pragma once
// FB::variant: a dynamically typed script value.
//
// It is empty, or holds a bool, a 32-bit signed or unsigned integer, a double,
// a UTF-8 text, a list (FB::VariantList), a map (FB::VariantMap, text keys) or
// a handle to an object of the page (FB::JSObjectPtr, kept alive while held).
// A text is immutable and shared by every copy of the value, so handing one
// map text to many script objects copies no characters. It reads as a
// std::string all the same: is_of_type<std::string>(), cast<std::string>()
// (the shared text itself) and convert_cast<std::string>().
// convert_cast<T>() reads it as T the way a script user would expect, and
// throws FB::bad_variant_cast when the value has no reading as T and
// FB::numeric_range_error when a number does not fit the target integer.

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "FBExceptions.h"

namespace FB {

class variant;
class JSObject;
typedef boost::shared_ptr<JSObject> JSObjectPtr;
typedef std::vector<variant> VariantList;
typedef std::map<std::string, variant> VariantMap;
namespace detail {
// The held form of a text: one string, never null, shared by every value that
// holds it. Safe to share between threads: nothing writes to it once made.
struct Text {
    boost::shared_ptr<const std::string> text;
    bool operator==(const Text& other) const { return text == other.text || *text == *other.text; }
};
}  // namespace detail

class variant {
public:
    enum class Kind { Empty, Bool, Int, UInt, Double, String, List, Map, Object };

    variant() noexcept = default;
    variant(bool v) : value(v) {}
    variant(int32_t v) : value(v) {}
    variant(uint32_t v) : value(v) {}
    variant(double v) : value(v) {}
    variant(float v) : value(static_cast<double>(v)) {}
    variant(const char* v) : variant(std::string(v)) {}
    variant(std::string v) : value(detail::Text{boost::make_shared<const std::string>(std::move(v))}) {}
    variant(VariantList v) : value(std::move(v)) {}
    variant(VariantMap v) : value(std::move(v)) {}
    // An empty handle makes an empty value.
    variant(JSObjectPtr v) {
        if (v) value = std::move(v);
    }
    // Other integer types: kept as a 32-bit integer where they fit, else a double.
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                            !std::is_same_v<T, int32_t> && !std::is_same_v<T, uint32_t>,
                                        int> = 0>
    variant(T v) {
        long double wide = static_cast<long double>(v);
        if (wide >= std::numeric_limits<int32_t>::min() && wide <= std::numeric_limits<int32_t>::max())
            value = static_cast<int32_t>(v);
        else if (wide >= 0 && wide <= std::numeric_limits<uint32_t>::max())
            value = static_cast<uint32_t>(v);
        else
            value = static_cast<double>(v);
    }
    // A pointer would silently become a bool.
    variant(const void*) = delete;

    Kind kind() const { return static_cast<Kind>(value.index()); }
    bool empty() const { return value.index() == 0; }
    void reset() { value = std::monostate(); }
    // Name of the kind held, for messages.
    const char* typeName() const;

    // True when the value holds exactly a T.
    template <class T>
    bool is_of_type() const {
        return std::holds_alternative<Held<T>>(value);
    }

    // The held T itself; bad_variant_cast when the value holds another kind.
    template <class T>
    const T& cast() const {
        if (const Held<T>* held = std::get_if<Held<T>>(&value)) {
            if constexpr (std::is_same_v<T, std::string>)
                return *held->text;
            else
                return *held;
        }
        throw bad_variant_cast(typeName(), "the held type");
    }

    // The value read as T (see the rules in variant.cpp).
    template <class T>
    T convert_cast() const;

    bool operator==(const variant& other) const { return value == other.value; }
    bool operator!=(const variant& other) const { return !(*this == other); }

private:
    // How a T is held: a text as its shared buffer, everything else as itself.
    template <class T>
    using Held = std::conditional_t<std::is_same_v<T, std::string>, detail::Text, T>;

    std::variant<std::monostate, bool, int32_t, uint32_t, double, detail::Text, VariantList, VariantMap, JSObjectPtr>
        value;
};

namespace detail {
bool toBool(const variant& v);
int32_t toInt32(const variant& v);
uint32_t toUInt32(const variant& v);
double toDouble(const variant& v);
std::string toString(const variant& v);
VariantList toList(const variant& v);
VariantMap toMap(const variant& v);
JSObjectPtr toObject(const variant& v);

template <class T>
struct converter;
template <> struct converter<bool> { static bool get(const variant& v) { return toBool(v); } };
template <> struct converter<int32_t> { static int32_t get(const variant& v) { return toInt32(v); } };
template <> struct converter<uint32_t> { static uint32_t get(const variant& v) { return toUInt32(v); } };
template <> struct converter<double> { static double get(const variant& v) { return toDouble(v); } };
template <> struct converter<float> { static float get(const variant& v) { return static_cast<float>(toDouble(v)); } };
template <> struct converter<std::string> { static std::string get(const variant& v) { return toString(v); } };
template <> struct converter<VariantList> { static VariantList get(const variant& v) { return toList(v); } };
template <> struct converter<VariantMap> { static VariantMap get(const variant& v) { return toMap(v); } };
template <> struct converter<JSObjectPtr> { static JSObjectPtr get(const variant& v) { return toObject(v); } };
template <> struct converter<variant> { static variant get(const variant& v) { return v; } };
// A list of T: each element converted to T.
template <class T>
struct converter<std::vector<T>> {
    static std::vector<T> get(const variant& v) {
        VariantList list = toList(v);
        std::vector<T> out;
        out.reserve(list.size());
        for (const variant& item : list) out.push_back(converter<T>::get(item));
        return out;
    }
};
}  // namespace detail

template <class T>
T variant::convert_cast() const {
    return detail::converter<std::decay_t<T>>::get(*this);
}

// The kit's spelling: FB::convert_cast<T>(value).
template <class T>
T convert_cast(const variant& v) {
    return v.convert_cast<T>();
}

}  // namespace FB
