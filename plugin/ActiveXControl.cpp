// The plug-in's ActiveX side: the COM identity that the kit's ActiveX shell
// is made with (control, COM script object, type library, AppID) and the
// module's one object map entry, the control.

#include <windows.h>

#include <string>

#include "ActiveXModule.h"
#include "ComText.h"
#include "FBControl.h"
#include "PluginGuids.h"
#include "PluginIdentity.h"

namespace FB {
namespace ActiveX {
extern const char* const FBCONTROL0_MIMETYPE;
const char* const FBCONTROL0_MIMETYPE = tov::kMimeType;
}  // namespace ActiveX
}  // namespace FB

namespace {

using FB::ActiveX::ComIdentity;

constexpr UINT kAppIdScript = 101;
constexpr UINT kControlScript = 103;

GUID guid(const char* braced) {
    std::wstring text = FB::ActiveX::utf8ToWide(braced);
    GUID out = GUID_NULL;
    IIDFromString(text.c_str(), &out);
    return out;
}

const ComIdentity& controlIdentity() {
    static const ComIdentity identity{guid(tov::guids::CLSID_FBControl0), guid(tov::guids::IID_IFBControl),
                                      guid(tov::guids::DIID_IFBComEventSource), guid(tov::guids::LIBID_TovJSLib),
                                      FB::ActiveX::FBCONTROL0_MIMETYPE};
    return identity;
}

const ComIdentity& javascriptObjectIdentity() {
    static const ComIdentity identity{guid(tov::guids::CLSID_FBComJavascriptObject),
                                      guid(tov::guids::IID_IFBComJavascriptObject),
                                      guid(tov::guids::DIID_IFBComEventSource), guid(tov::guids::LIBID_TovJSLib),
                                      FB::ActiveX::FBCONTROL0_MIMETYPE};
    return identity;
}

HRESULT createControl(REFIID iid, void** object) {
    return FB::ActiveX::CFBControl::create(controlIdentity(), javascriptObjectIdentity(), iid, object);
}

// "%LIBID%": the type library's GUID formatted into 40 wide characters, the
// empty text when that fails; with "%THREADING%", built once.
const FB::ActiveX::Replacements& controlReplacements() {
    static const FB::ActiveX::Replacements replacements{{L"LIBID", FB::ActiveX::guidText(controlIdentity().libid)},
                                                        {L"THREADING", L"Apartment"}};
    return replacements;
}

HRESULT updateControlRegistry(bool install) {
    return FB::ActiveX::runRegistryScript(kControlScript, install, controlReplacements());
}

}  // namespace

const FB::ActiveX::ModuleIdentity& FB::ActiveX::activeXModule() {
    static const ModuleIdentity module{controlIdentity().libid, guid(tov::guids::AppID), kAppIdScript,
                                       ObjectMapEntry{&controlIdentity().clsid, &updateControlRegistry, &createControl},
                                       javascriptObjectIdentity()};
    return module;
}
