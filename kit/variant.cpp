#include "variant.h"

#include "JSObject.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

// Conversion rules of FB::variant, as page script expects them:
// - bool:    numbers are true when non-zero (a number outside the 32-bit
//            integer range is a numeric_range_error); texts "true", "yes",
//            "1" / "false", "no", "0", "" (any case) and number texts.
// - integer: bools give 0 or 1; doubles are truncated toward zero and must
//            fit the target (else numeric_range_error); texts are parsed as
//            numbers.
// - double:  bools give 0 or 1, integers widen, texts are parsed.
// - text:    bools give "true"/"false", numbers their shortest decimal form.
// - list:    from a list, or from a page object that is an array (its
//            "length" and its indexed elements).
// - map:     from a map, or from any page object (its enumerable properties).
// - page object: only from a value of that kind.
// Every conversion of an empty value, and every other combination, throws
// bad_variant_cast.

namespace FB {

const char* variant::typeName() const {
    switch (kind()) {
    case Kind::Empty: return "empty";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::UInt: return "unsigned int";
    case Kind::Double: return "double";
    case Kind::String: return "string";
    case Kind::List: return "list";
    case Kind::Map: return "map";
    case Kind::Object: return "object";
    }
    return "unknown";
}

namespace detail {

namespace {

std::string lower(const std::string& text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

std::string trimmed(const std::string& text) {
    const char* space = " \t\r\n\f\v";
    size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

// A number text read as a double; false when the text is not a number.
bool parseNumber(const std::string& text, double& out) {
    std::string number = trimmed(text);
    if (number.empty()) return false;
    char* end = nullptr;
    out = std::strtod(number.c_str(), &end);
    return end == number.c_str() + number.size();
}

double numberOf(const variant& v, const char* target) {
    switch (v.kind()) {
    case variant::Kind::Bool: return v.cast<bool>() ? 1.0 : 0.0;
    case variant::Kind::Int: return v.cast<int32_t>();
    case variant::Kind::UInt: return v.cast<uint32_t>();
    case variant::Kind::Double: return v.cast<double>();
    case variant::Kind::String: {
        double parsed = 0;
        if (parseNumber(v.cast<std::string>(), parsed)) return parsed;
        break;
    }
    default: break;
    }
    throw bad_variant_cast(v.typeName(), target);
}

template <class Int>
Int toInteger(const variant& v, const char* target) {
    if (v.is_of_type<int32_t>() || v.is_of_type<uint32_t>()) {
        long long held = v.is_of_type<int32_t>() ? static_cast<long long>(v.cast<int32_t>())
                                                 : static_cast<long long>(v.cast<uint32_t>());
        if (held < static_cast<long long>(std::numeric_limits<Int>::min()) ||
            held > static_cast<long long>(std::numeric_limits<Int>::max()))
            throw numeric_range_error(std::string("number out of range for ") + target);
        return static_cast<Int>(held);
    }
    double number = std::trunc(numberOf(v, target));
    if (!(number >= static_cast<double>(std::numeric_limits<Int>::min()) &&
          number <= static_cast<double>(std::numeric_limits<Int>::max())))
        throw numeric_range_error(std::string("number out of range for ") + target);
    return static_cast<Int>(number);
}

}  // namespace

bool toBool(const variant& v) {
    switch (v.kind()) {
    case variant::Kind::Bool: return v.cast<bool>();
    case variant::Kind::Int: return v.cast<int32_t>() != 0;
    case variant::Kind::UInt: return v.cast<uint32_t>() != 0;
    case variant::Kind::Double: {
        double number = v.cast<double>();
        if (std::isnan(number)) return false;
        toInteger<int32_t>(v, "bool");  // range check only: 0.5 is still true
        return number != 0.0;
    }
    case variant::Kind::String: {
        std::string text = lower(trimmed(v.cast<std::string>()));
        if (text == "true" || text == "yes" || text == "1") return true;
        if (text == "false" || text == "no" || text == "0" || text.empty()) return false;
        double number = 0;
        if (parseNumber(text, number)) return toBool(variant(number));
        break;
    }
    default: break;
    }
    throw bad_variant_cast(v.typeName(), "bool");
}

int32_t toInt32(const variant& v) { return toInteger<int32_t>(v, "int"); }

uint32_t toUInt32(const variant& v) { return toInteger<uint32_t>(v, "unsigned int"); }

double toDouble(const variant& v) { return numberOf(v, "double"); }

std::string toString(const variant& v) {
    switch (v.kind()) {
    case variant::Kind::Bool: return v.cast<bool>() ? "true" : "false";
    case variant::Kind::Int: return std::to_string(v.cast<int32_t>());
    case variant::Kind::UInt: return std::to_string(v.cast<uint32_t>());
    case variant::Kind::Double: {
        double number = v.cast<double>();
        if (std::isnan(number)) return "NaN";
        if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
        char buffer[32];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
        return std::string(buffer, result.ptr);
    }
    case variant::Kind::String: return v.cast<std::string>();
    default: break;
    }
    throw bad_variant_cast(v.typeName(), "string");
}

VariantList toList(const variant& v) {
    if (v.is_of_type<VariantList>()) return v.cast<VariantList>();
    if (v.is_of_type<JSObjectPtr>()) {
        const JSObjectPtr& object = v.cast<JSObjectPtr>();
        if (object->isArray()) return object->toList();
    }
    throw bad_variant_cast(v.typeName(), "list");
}

VariantMap toMap(const variant& v) {
    if (v.is_of_type<VariantMap>()) return v.cast<VariantMap>();
    if (v.is_of_type<JSObjectPtr>()) return v.cast<JSObjectPtr>()->toMap();
    throw bad_variant_cast(v.typeName(), "map");
}

JSObjectPtr toObject(const variant& v) {
    if (v.is_of_type<JSObjectPtr>()) return v.cast<JSObjectPtr>();
    throw bad_variant_cast(v.typeName(), "object");
}

}  // namespace detail
}  // namespace FB
