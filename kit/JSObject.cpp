#include "JSObject.h"

#include <cmath>

namespace FB {

void JSObject::InvokeMethodAsync(const std::string& method, const VariantList& args) {
    try {
        Invoke(method, args);
    } catch (const script_error&) {
        // A listener's error stays with the page.
    }
}

bool JSObject::isArray() {
    // A handle that can ask the page's Array.isArray overrides this.
    variant length = GetProperty("length");
    return length.kind() == variant::Kind::Int || length.kind() == variant::Kind::UInt ||
           length.kind() == variant::Kind::Double;
}

VariantList JSObject::toList() {
    variant lengthValue = GetProperty("length");
    double length = lengthValue.convert_cast<double>();
    if (!(length >= 0) || length != std::floor(length) || length > 1e7)
        throw bad_variant_cast("object", "list");
    VariantList out;
    out.reserve(static_cast<size_t>(length));
    for (int i = 0; i < static_cast<int>(length); ++i) out.push_back(GetProperty(i));
    return out;
}

VariantMap JSObject::toMap() {
    VariantMap out;
    for (const std::string& name : getMemberNames()) out[name] = GetProperty(name);
    return out;
}

}  // namespace FB
