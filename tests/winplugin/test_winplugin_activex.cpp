// npTovJSv1.0.1.dll as a COM server: its exports, registration per user and
// machine-wide (regsvr32, and a copy of it named heat.exe) read back with
// `reg export`, and the control in an OLE container of our own that pumps
// messages: identity operations, windowless activation, <param> values,
// script access and frames from the Kinect stand-in, the same reaching
// listeners of JScript hosted with the control as a named item, and the library's
// activation ending and starting again.

#include <gtest/gtest.h>

#include <windows.h>
#include <activscp.h>
#include <dispex.h>
#include <mshtml.h>
#include <objsafe.h>
#include <ocidl.h>
#include <olectl.h>

#include <memory>
#include <utility>
#include <set>
#include <string>

#include "ComTestSupport.h"
#include "PluginGuids.h"

namespace {

using comtest::exportKey;
using comtest::run;

// A bare file name, so the loader's search path decides which copy is tested. The registration
// test expects the same name as a key under AppID.
const wchar_t* const kLibraryName = L"npTovJSv1.0.1.dll";

// The static local loads the library on the first call and keeps that handle for the whole run. It
// is null if loading failed, which the first test reports. As it is never freed, the unload test
// can only ask DllCanUnloadNow and count threads.
HMODULE library() {
    static HMODULE loaded = LoadLibraryW(kLibraryName);
    return loaded;
}

// Asks the loaded module for its path, so what is registered is the very file under test and not
// another copy of the same name.
std::wstring libraryPath() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(library(), path, MAX_PATH);
    return std::wstring(path, length);
}

std::wstring widen(const char* text) { return std::wstring(text, text + strlen(text)); }
std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Takes the registry form of an id, with braces, which is how PluginGuids.h supplies the ones used
// here.
GUID guid(const char* braced) {
    GUID out = GUID_NULL;
    IIDFromString(widen(braced).c_str(), &out);
    return out;
}

// The control's id is held in two forms: binary for COM calls and comparisons, and the braced text
// below for building registry paths.
const CLSID kControl = guid(tov::guids::CLSID_FBControl0);
const std::wstring kClsid = widen(tov::guids::CLSID_FBControl0);

std::wstring regsvr32() { return comtest::systemFolder() + L"\\regsvr32.exe"; }

// A copy of regsvr32 under the name that registers machine-wide.
std::wstring heat() {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring dir = std::wstring(folder) + L"tovheat";
    // An existing folder makes this call fail without consequence, and CopyFileW with FALSE
    // overwrites an older copy. The function can therefore be called again for each registration
    // and removal.
    CreateDirectoryW(dir.c_str(), nullptr);
    std::wstring copy = dir + L"\\heat.exe";
    CopyFileW(regsvr32().c_str(), copy.c_str(), FALSE);
    return copy;
}

// /s suppresses regsvr32's message boxes, which would otherwise wait for a click until the time
// limit. The options are "" to register or "/u" to unregister, and both paths are quoted because
// they may contain spaces. Returns the program's exit code, 0 for success, or -1 when it did not
// start or ran out of time.
int registerWith(const std::wstring& program, const std::wstring& options) {
    return run(L"\"" + program + L"\" /s " + options + L" \"" + libraryPath() + L"\"");
}

template <class F>
F entry(const char* name) {
    // The step through void* keeps compilers from warning about a cast between unrelated function
    // types. The result is null for a name that is not exported, so callers check it before use. F
    // must match the export's signature and calling convention, since nothing verifies it.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library(), name)));
}

TEST(ActiveXImage, ExportsTheFiveComEntryPointsByName) {
    ASSERT_NE(library(), nullptr) << "npTovJSv1.0.1.dll not found on the library path";
    for (const char* name : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer",
                             "DllInstall"})
        EXPECT_NE(GetProcAddress(library(), name), nullptr) << name;
}

// The library's path as `reg export` writes a text value: backslashes doubled.
std::string exportedPath() {
    // A path such as C:\a\b.dll becomes C:\\a\\b.dll, the spelling found inside the quotes of an
    // exported value.
    std::string out;
    for (char c : narrow(libraryPath())) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

// Adds what surrounds the keys in an export: the header with its blank line and one more line end
// at the close. A body that ends in "\n" therefore yields the blank line found at the end of the
// file. exportKey has already removed the byte-order mark and carriage returns.
std::string exported(const std::string& body) { return "Windows Registry Editor Version 5.00\n\n" + body + "\n"; }

TEST(ActiveXRegistration, PerUserWritesBothScriptsUnderTheUserAndUnregistersToTheNoRemoveKeys) {
    // Whatever an earlier run left.
    registerWith(regsvr32(), L"/u");
    // Both removals have their exit codes ignored, because after a clean run there may be nothing
    // to remove. The machine-wide one matters as well: leftovers there would break the checks
    // further down that HKEY_LOCAL_MACHINE holds nothing.
    registerWith(heat(), L"/u");
    ASSERT_EQ(registerWith(regsvr32(), L""), 0);
    const std::string clsid = tov::guids::CLSID_FBControl0, appid = tov::guids::AppID;
    const std::string libid = tov::guids::LIBID_TovJSLib, path = exportedPath();
    // Searches for the doubled backslash because path is already in export spelling: C:\\t\\x.dll
    // gives C:\\t. The result is what the type library's HELPDIR value must hold.
    const std::string folder = path.substr(0, path.rfind("\\\\"));
    const std::string classes = "HKEY_CURRENT_USER\\Software\\Classes\\";
    const std::string ext = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Ext";
    const std::string mozilla = "HKEY_CURRENT_USER\\Software\\MozillaPlugins";
    const std::string control = classes + "CLSID\\" + clsid;
    // name is the key handed to reg.exe and text the expected export of that key with its whole
    // subtree. The order of subkeys and values in text is the order in which reg.exe lists them,
    // so a new entry has to be inserted at the right place.
    struct Key {
        std::string name, text;
    } keys[] = {
        {classes + "AppID", "[" + classes + "AppID]\n\n[" + classes + "AppID\\npTovJSv1.0.1.dll]\n\"AppID\"=\"" + appid +
                                "\"\n\n[" + classes + "AppID\\" + appid + "]\n@=\"FireBreathWin\"\n"},
        {classes + "Pemlo.TovJS.1", "[" + classes + "Pemlo.TovJS.1]\n@=\"Motion control in the browser\"\n\n[" + classes +
                                        "Pemlo.TovJS.1\\CLSID]\n@=\"" + clsid + "\"\n"},
        {classes + "Pemlo.TovJS", "[" + classes + "Pemlo.TovJS]\n@=\"Motion control in the browser\"\n\n[" + classes +
                                      "Pemlo.TovJS\\CLSID]\n@=\"" + clsid + "\"\n\n[" + classes +
                                      "Pemlo.TovJS\\CurVer]\n@=\"Pemlo.TovJS.1\"\n"},
        {control, "[" + control + "]\n@=\"Motion control in the browser\"\n\"AppID\"=\"" + appid + "\"\n\n[" + control +
                      "\\Control]\n\n[" + control + "\\InprocServer32]\n@=\"" + path +
                      "\"\n\"ThreadingModel\"=\"Apartment\"\n\n[" + control + "\\MiscStatus]\n@=\"0\"\n\n[" + control +
                      "\\MiscStatus\\1]\n@=\"131473\"\n\n[" + control + "\\ProgID]\n@=\"Pemlo.TovJS.1\"\n\n[" + control +
                      "\\Programmable]\n\n[" + control + "\\TypeLib]\n@=\"" + libid + "\"\n\n[" + control +
                      "\\Version]\n@=\"1\"\n\n[" + control + "\\VersionIndependentProgID]\n@=\"Pemlo.TovJS\"\n"},
        {classes + "MIME\\Database\\Content Type\\application/x-tov",
         "[" + classes + "MIME\\Database\\Content Type\\application/x-tov]\n@=\"Motion control in the browser\"\n\"CLSID\"=\"" +
             clsid + "\"\n\"Extension\"=\"\"\n"},
        {ext, "[" + ext + "]\n\n[" + ext + "\\PreApproved]\n\n[" + ext + "\\PreApproved\\" + clsid + "]\n\n[" + ext +
                  "\\Stats]\n\n[" + ext + "\\Stats\\" + clsid + "]\n\n[" + ext + "\\Stats\\" + clsid +
                  "\\iexplore]\n\"Count\"=dword:00000000\n\n[" + ext + "\\Stats\\" + clsid + "\\iexplore\\AllowedDomains]\n\n[" +
                  ext + "\\Stats\\" + clsid + "\\iexplore\\AllowedDomains\\*]\n"},
        {mozilla, "[" + mozilla + "]\n\n[" + mozilla + "\\pemlo.com/TovJS]\n\"Path\"=\"" + path + "\"\n"},
        // The type library, for the user.
        {classes + "TypeLib\\" + libid, "[" + classes + "TypeLib\\" + libid + "]\n\n[" + classes + "TypeLib\\" + libid +
                                            "\\1.0]\n@=\"TovJS 1.0 Type Library\"\n\n[" + classes + "TypeLib\\" + libid +
                                            "\\1.0\\0]\n\n[" + classes + "TypeLib\\" + libid + "\\1.0\\0\\win32]\n@=\"" +
                                            path + "\"\n\n[" + classes + "TypeLib\\" + libid +
                                            "\\1.0\\FLAGS]\n@=\"8\"\n\n[" + classes + "TypeLib\\" + libid +
                                            "\\1.0\\HELPDIR]\n@=\"" + folder + "\"\n"},
    };
    // The complete text is compared, so an additional subkey or value fails just as a missing one
    // does. Widening character by character is enough because the key names are ASCII.
    for (const Key& key : keys) EXPECT_EQ(exportKey(std::wstring(key.name.begin(), key.name.end())), exported(key.text));
    // Nothing for the machine.
    EXPECT_EQ(exportKey(L"HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\" + kClsid), "");
    EXPECT_EQ(exportKey(L"HKEY_LOCAL_MACHINE\\Software\\Classes\\Pemlo.TovJS"), "");

    ASSERT_EQ(registerWith(regsvr32(), L"/u"), 0);
    // Only the NoRemove keys stay (and the empty folders of type library
    // registration, which the system leaves).
    const std::string root = classes.substr(0, classes.size() - 1);
    // Exact equality over the user's whole Classes key means the account must hold no other
    // classes: one foreign key there fails the test. It therefore suits a fresh user profile, such
    // as a new Wine prefix.
    EXPECT_EQ(exportKey(std::wstring(root.begin(), root.end())),
              exported("[" + root + "]\n\n[" + classes + "AppID]\n\n[" + classes + "CLSID]\n\n[" + classes +
                       "Interface]\n\n[" + classes + "MIME]\n\n[" + classes + "MIME\\Database]\n\n[" + classes +
                       "MIME\\Database\\Content Type]\n\n[" + classes + "Typelib]\n"));
    EXPECT_EQ(exportKey(std::wstring(ext.begin(), ext.end())),
              exported("[" + ext + "]\n\n[" + ext + "\\PreApproved]\n\n[" + ext + "\\Stats]\n"));
    EXPECT_EQ(exportKey(std::wstring(mozilla.begin(), mozilla.end())), exported("[" + mozilla + "]\n"));
}

TEST(ActiveXRegistration, DllInstallTakesTheUserCommandLineAndRefusesOthers) {
    // Calls the export in this process instead of through regsvr32, so the exact HRESULT is seen
    // and not just an exit code.
    auto install = entry<HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR)>("DllInstall");
    ASSERT_NE(install, nullptr);
    // The unknown command line comes first, and the empty export after it shows that the refusal
    // wrote nothing. The pair with L"user" then proves that one export both creates the key and
    // removes it, depending on the first argument.
    EXPECT_EQ(install(TRUE, L"machine"), E_INVALIDARG);
    EXPECT_EQ(exportKey(L"HKEY_CURRENT_USER\\Software\\Classes\\Pemlo.TovJS"), "");
    ASSERT_EQ(install(TRUE, L"user"), S_OK);
    EXPECT_NE(exportKey(L"HKEY_CURRENT_USER\\Software\\Classes\\Pemlo.TovJS"), "");
    EXPECT_EQ(exportKey(L"HKEY_LOCAL_MACHINE\\Software\\Classes\\Pemlo.TovJS"), "");
    ASSERT_EQ(install(FALSE, L"user"), S_OK);
    EXPECT_EQ(exportKey(L"HKEY_CURRENT_USER\\Software\\Classes\\Pemlo.TovJS"), "");
}

// Machine-wide, through the heat.exe path: Wine's COM finds classes only
// there. The tests after this one create the control through it; the
// registration goes when the program ends.
class MachineWide : public ::testing::Environment {
public:
    // GoogleTest calls this once after the last test, when the controls no longer need the
    // registration. The flag is set only after a successful registration, so a filtered run that
    // skipped it does not start a pointless removal that would count as a failure.
    void TearDown() override {
        if (registered) {
            EXPECT_EQ(registerWith(heat(), L"/u"), 0);
        }
    }
    bool registered = false;
};
// Runs during static initialization, before the tests start. GoogleTest takes ownership and
// returns the same pointer, so the object must not be deleted here; the pointer is kept only to
// let a test set the flag.
MachineWide* const machineWide = static_cast<MachineWide*>(::testing::AddGlobalTestEnvironment(new MachineWide));

TEST(ActiveXRegistration, MachineWideThroughHeatAndTheProgIdsResolveThroughCurVerToTheControl) {
    // The Container tests depend on this step: running them alone with a filter leaves
    // CoCreateInstance without a registration unless one already exists. The flag follows at once,
    // before the later checks, so the removal happens even when one of them ends the test.
    ASSERT_EQ(registerWith(heat(), L""), 0);
    machineWide->registered = true;
    EXPECT_EQ(exportKey(L"HKEY_CURRENT_USER\\Software\\Classes\\Pemlo.TovJS"), "");
    EXPECT_NE(exportKey(L"HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\" + kClsid), "");
    const std::string curVer = exportKey(L"HKEY_LOCAL_MACHINE\\Software\\Classes\\Pemlo.TovJS\\CurVer");
    EXPECT_NE(curVer.find("@=\"Pemlo.TovJS.1\""), std::string::npos) << curVer;
    // Reset before each lookup, so that the second cannot pass on the id left by the first. The
    // unversioned name is looked up first, the versioned one second.
    CLSID found = GUID_NULL;
    ASSERT_EQ(CLSIDFromProgID(L"Pemlo.TovJS", &found), S_OK);
    EXPECT_TRUE(IsEqualCLSID(found, kControl));
    found = GUID_NULL;
    ASSERT_EQ(CLSIDFromProgID(L"Pemlo.TovJS.1", &found), S_OK);
    EXPECT_TRUE(IsEqualCLSID(found, kControl));
    // The reverse lookup gives the versioned name, matching the ProgID value written under the
    // class. The string is allocated by COM and belongs to the caller, hence CoTaskMemFree.
    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(kControl, &progId), S_OK);
    EXPECT_EQ(std::wstring(progId), L"Pemlo.TovJS.1");
    CoTaskMemFree(progId);
}

// The container's side of one embedded control: client site, windowless
// in-place site, and the document whose script holds the page's functions.
class Site : public IOleClientSite, public IOleInPlaceSiteWindowless, public IOleContainer, public IHTMLDocument {
public:
    // The script is borrowed without AddRef, so whoever creates the site must keep it alive while
    // a control may still ask for it.
    explicit Site(IDispatch* script) : script(script) {}
    // What the in-place callbacks last reported. Tests read these to learn whether the control
    // activated and whether it did so without a window.
    bool active = false, windowless = false;
    // Left, top, right and bottom: 170 - 10 by 140 - 20 gives an area of 160 x 120, placed off the
    // origin.
    RECT position{10, 20, 170, 140};

    // The four bases each bring their own IUnknown, so a cast has to name the one to go through.
    // IUnknown is answered through IOleClientSite whichever interface was asked, which keeps the
    // COM identity stable. IDispatch goes through IHTMLDocument, the base that derives from it. No
    // reference is counted, in line with the constant AddRef and Release.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite))
            *object = static_cast<IOleClientSite*>(this);
        else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceSite) ||
                 IsEqualIID(iid, IID_IOleInPlaceSiteEx) || IsEqualIID(iid, IID_IOleInPlaceSiteWindowless))
            *object = static_cast<IOleInPlaceSiteWindowless*>(this);
        else if (IsEqualIID(iid, IID_IOleContainer) || IsEqualIID(iid, IID_IParseDisplayName))
            *object = static_cast<IOleContainer*>(this);
        else if (IsEqualIID(iid, IID_IHTMLDocument) || IsEqualIID(iid, IID_IDispatch))
            *object = static_cast<IHTMLDocument*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    // On the test's stack: it outlives the control's references.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // IOleClientSite
    STDMETHODIMP SaveObject() override { return S_OK; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    // Hands out the site itself. From the container a caller can query for IHTMLDocument and then
    // reach the page's script with get_Script, so this is the first step from the control to the
    // page's functions.
    STDMETHODIMP GetContainer(IOleContainer** container) override {
        *container = this;
        return S_OK;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
    // IOleWindow and the in-place sites
    STDMETHODIMP GetWindow(HWND* window) override {
        *window = GetDesktopWindow();
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    // The older entry point cannot tell how the control activated. Forwarding with flags 0 leaves
    // windowless false, so the flag becomes true only through the extended call.
    STDMETHODIMP OnInPlaceActivate() override { return OnInPlaceActivateEx(nullptr, 0); }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    // Reports no frame and no document window. Position and clip are the same rectangle, so the
    // control is told that its whole area is visible.
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT pos, LPRECT clip,
                                  LPOLEINPLACEFRAMEINFO) override {
        *frame = nullptr;
        *document = nullptr;
        *pos = *clip = position;
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return OnInPlaceDeactivateEx(TRUE); }
    STDMETHODIMP DiscardUndoState() override { return S_OK; }
    STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }
    // Records the activation, taking windowless from the flag the control passes. noRedraw may be
    // null, as when OnInPlaceActivate forwards here, so it is checked before writing.
    STDMETHODIMP OnInPlaceActivateEx(BOOL* noRedraw, DWORD flags) override {
        if (noRedraw) *noRedraw = FALSE;
        active = true;
        windowless = (flags & ACTIVATE_WINDOWLESS) != 0;
        return S_OK;
    }
    STDMETHODIMP OnInPlaceDeactivateEx(BOOL) override {
        active = windowless = false;
        return S_OK;
    }
    STDMETHODIMP RequestUIActivate() override { return S_OK; }
    // Together with CanInPlaceActivate this allows windowless activation. Whether the control uses
    // it shows in the flags of OnInPlaceActivateEx.
    STDMETHODIMP CanWindowlessActivate() override { return S_OK; }
    STDMETHODIMP GetCapture() override { return S_FALSE; }
    STDMETHODIMP SetCapture(BOOL) override { return S_OK; }
    STDMETHODIMP GetFocus() override { return S_FALSE; }
    STDMETHODIMP SetFocus(BOOL) override { return S_OK; }
    STDMETHODIMP GetDC(LPCRECT, DWORD, HDC*) override { return E_NOTIMPL; }
    STDMETHODIMP ReleaseDC(HDC) override { return E_NOTIMPL; }
    STDMETHODIMP InvalidateRect(LPCRECT, BOOL) override { return S_OK; }
    STDMETHODIMP InvalidateRgn(HRGN, BOOL) override { return S_OK; }
    STDMETHODIMP ScrollRect(INT, INT, LPCRECT, LPCRECT) override { return S_OK; }
    STDMETHODIMP AdjustRect(LPRECT) override { return S_OK; }
    STDMETHODIMP OnDefWindowMessage(UINT, WPARAM, LPARAM, LRESULT*) override { return S_OK; }
    // IOleContainer
    STDMETHODIMP ParseDisplayName(IBindCtx*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP EnumObjects(DWORD, IEnumUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP LockContainer(BOOL) override { return S_OK; }
    // IHTMLDocument: the page's script
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // The document has no members that can be called by name; the page's functions are reached
    // through the object that get_Script returns.
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP get_Script(IDispatch** out) override {
        *out = script;
        // Unlike the site, the script is truly reference counted, so the caller receives a
        // reference that it must release.
        script->AddRef();
        return S_OK;
    }

private:
    IDispatch* script;
};

// A member of a dispatch object, called the way script calls.
HRESULT call(IDispatch* object, const wchar_t* name, WORD flags, std::vector<VARIANT> args, VARIANT* result,
             std::string* error = nullptr) {
    DISPID id;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    // DISPPARAMS expects the last argument first. A call with {"newframe", frames} therefore sends
    // frames in rgvarg[0] and the event name in rgvarg[1]. Callers of this helper write arguments
    // in script order.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    // Automation requires the new value of a property put to be a named argument with the id
    // DISPID_PROPERTYPUT. The value is the single entry of args, so one id covers it. Gets and
    // method calls have no named arguments.
    if (flags == DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &put;
        params.cNamedArgs = 1;
    }
    EXCEPINFO exception{};
    VariantInit(result);
    hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &exception, nullptr);
    // When the member threw, its description becomes the text a script would see as the message;
    // otherwise error is emptied, so an older message cannot linger. The three strings belong to
    // the caller after Invoke, and SysFreeString accepts the null ones.
    if (error) *error = exception.bstrDescription ? narrow(exception.bstrDescription) : "";
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return hr;
}

VARIANT text(const wchar_t* value) {
    VARIANT out;
    V_VT(&out) = VT_BSTR;
    V_BSTR(&out) = SysAllocString(value);
    return out;
}

// Borrows the pointer without AddRef. The variant serves as an argument for one call and must not
// be cleared, since that would release a reference it never took.
VARIANT object(IDispatch* value) {
    VARIANT out;
    V_VT(&out) = VT_DISPATCH;
    V_DISPATCH(&out) = value;
    return out;
}

// Reduces a property to text, so a check can compare a number, a bool or a string with one
// literal. A failing HRESULT gives "failed", which is what the test of a closed control looks for.
std::string get(IDispatch* object, const wchar_t* name) {
    VARIANT result;
    HRESULT hr = call(object, name, DISPATCH_PROPERTYGET, {}, &result);
    std::string out = SUCCEEDED(hr) ? comtest::describe(result) : "failed";
    VariantClear(&result);
    return out;
}


class Container : public ::testing::Test {
protected:
    // Makes this thread a single-threaded apartment, matching the control's registered threading
    // model, "Apartment". Calls into the control then stay on this thread, and callbacks queued as
    // messages arrive only while a test pumps.
    static void SetUpTestSuite() { OleInitialize(nullptr); }
    void SetUp() override {
        script = comtest::PageFunction::create();
        // The site keeps a plain pointer to script, so script is created first. TearDown releases
        // the script while the site still exists, which is why tests detach or release their
        // controls before they end.
        site.reset(new Site(script));
    }
    void TearDown() override { script->Release(); }
    // Returns one reference, owned by the test. A failure is recorded but does not stop the test,
    // so callers assert that the pointer is not null.
    IUnknown* create() {
        IUnknown* control = nullptr;
        EXPECT_EQ(CoCreateInstance(kControl, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&control)),
                  S_OK);
        return control;
    }
    template <class I>
    I* as(IUnknown* control, REFIID iid) {
        I* out = nullptr;
        EXPECT_EQ(control->QueryInterface(iid, reinterpret_cast<void**>(&out)), S_OK);
        return out;
    }
    comtest::PageFunction* script = nullptr;
    std::unique_ptr<Site> site;
};

TEST_F(Container, IdentityOperationsAnswerFromTheRegistrationWithTheirNullAndWrongInterfaceCases) {
    IUnknown* control = create();
    ASSERT_NE(control, nullptr);
    auto* ole = as<IOleObject>(control, IID_IOleObject);
    auto* persist = as<IPersist>(control, IID_IPersist);
    auto* points = as<IConnectionPointContainer>(control, IID_IConnectionPointContainer);
    // The control itself answers for IConnectionPoint. The lookup through the container further
    // down has to return this same pointer.
    auto* point = as<IConnectionPoint>(control, IID_IConnectionPoint);
    ASSERT_TRUE(ole && persist && points && point);

    CLSID clsid = GUID_NULL;
    EXPECT_EQ(persist->GetClassID(nullptr), E_POINTER);
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, kControl));
    clsid = GUID_NULL;
    EXPECT_EQ(ole->GetUserClassID(nullptr), E_POINTER);
    EXPECT_EQ(ole->GetUserClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, kControl));

    EXPECT_EQ(ole->EnumVerbs(nullptr), E_POINTER);
    IEnumOLEVERB* verbs = nullptr;
    // The scripts register no verbs: the registry's answer.
    EXPECT_EQ(ole->EnumVerbs(&verbs), OleRegEnumVerbs(kControl, &verbs));
    LPOLESTR type = nullptr;
    ASSERT_EQ(ole->GetUserType(USERCLASSTYPE_FULL, &type), S_OK);
    EXPECT_EQ(std::wstring(type), L"Motion control in the browser");
    CoTaskMemFree(type);

    // The preset 7 shows that the call really writes its output. The content aspect is 1, so its
    // answer matches the MiscStatus\1 value the registration wrote, 131473; the icon aspect has no
    // subkey and gets the default value, 0.
    DWORD status = 7;
    EXPECT_EQ(ole->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
    EXPECT_EQ(status, 131473u);
    status = 7;
    EXPECT_EQ(ole->GetMiscStatus(DVASPECT_ICON, &status), S_OK);
    EXPECT_EQ(status, 0u);

    // Extents are in hundredths of a millimetre: 5080 is 50.8 mm, or two inches, which makes 192
    // pixels at 96 per inch.
    SIZEL extent{};
    EXPECT_EQ(ole->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
    EXPECT_EQ(extent.cx, 5080);
    EXPECT_EQ(extent.cy, 5080);

    IID events = GUID_NULL;
    EXPECT_EQ(point->GetConnectionInterface(nullptr), E_POINTER);
    EXPECT_EQ(point->GetConnectionInterface(&events), S_OK);
    EXPECT_TRUE(IsEqualIID(events, guid(tov::guids::DIID_IFBComEventSource)));
    EXPECT_EQ(points->FindConnectionPoint(events, nullptr), E_POINTER);
    // Starts as a non-null dummy so the next lines can prove that a failed lookup clears the
    // output. The dummy is never dereferenced.
    IConnectionPoint* found = reinterpret_cast<IConnectionPoint*>(1);
    EXPECT_EQ(points->FindConnectionPoint(IID_IDispatch, &found), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(found, nullptr);
    ASSERT_EQ(points->FindConnectionPoint(events, &found), S_OK);
    EXPECT_EQ(found, point);
    found->Release();

    // A host that reads type information must reach the same event interface as one that asks the
    // connection point, so both ids are compared. The type information itself has to describe the
    // control's coclass. The attributes go back through ReleaseTypeAttr before the type
    // information is released, because it owns them.
    auto* info = as<IProvideClassInfo2>(control, IID_IProvideClassInfo2);
    GUID source = GUID_NULL;
    EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
    EXPECT_TRUE(IsEqualIID(source, events));
    ITypeInfo* typeInfo = nullptr;
    ASSERT_EQ(info->GetClassInfo(&typeInfo), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(typeInfo->GetTypeAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualCLSID(attributes->guid, kControl));
    EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
    typeInfo->ReleaseTypeAttr(attributes);
    typeInfo->Release();

    auto* safety = as<IObjectSafety>(control, IID_IObjectSafety);
    DWORD supported = 0, enabled = 0;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, DWORD(INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA));
    // The second argument selects the options to change and the third gives their new values. Only
    // the caller option is selected and switched on, so the following read must show that bit
    // alone.
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                                INTERFACESAFE_FOR_UNTRUSTED_CALLER),
              S_OK);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(enabled, DWORD(INTERFACESAFE_FOR_UNTRUSTED_CALLER));

    // Drops the interface references before the final Release. Only then does a count of 0 show
    // that neither the control nor the calls above kept an extra reference.
    for (IUnknown* held : std::initializer_list<IUnknown*>{ole, persist, points, point, info, safety}) held->Release();
    EXPECT_EQ(control->Release(), 0u);
}

TEST_F(Container, WindowlessActivationParamsScriptAndFramesWhileMessagesArePumped) {
    IUnknown* control = create();
    ASSERT_NE(control, nullptr);
    auto* ole = as<IOleObject>(control, IID_IOleObject);
    auto* bagLoader = as<IPersistPropertyBag>(control, IID_IPersistPropertyBag);
    auto* dispatch = as<IDispatch>(control, IID_IDispatch);
    ASSERT_TRUE(ole && bagLoader && dispatch);
    // The site comes first so that the control can find the page's script by the time it loads its
    // parameters. Load then supplies those, and DoVerb activates the control in place.
    ASSERT_EQ(ole->SetClientSite(site.get()), S_OK);
    // Asks for a windowed control on purpose, to show that activation is windowless all the same.
    // The bag is on the stack and ignores reference counts, so it must outlive any use of it by
    // the control.
    comtest::PropertyBag bag({{L"onload", L"pluginLoaded"}, {L"windowless", L"false"}});
    ASSERT_EQ(bagLoader->Load(static_cast<IPropertyBag*>(&bag), nullptr), S_OK);
    RECT rect{0, 0, 160, 120};
    ASSERT_EQ(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site.get(), 0, nullptr, &rect), S_OK);
    EXPECT_TRUE(site->active);
    EXPECT_TRUE(site->windowless) << "windowless despite the page's parameter";
    auto* inPlace = as<IOleInPlaceObjectWindowless>(control, IID_IOleInPlaceObjectWindowless);
    // A non-null start value shows that the refusal also clears the handle: a windowless control
    // has no window to report.
    HWND window = reinterpret_cast<HWND>(1);
    EXPECT_EQ(inPlace->GetWindow(&window), E_FAIL);
    EXPECT_EQ(window, nullptr);

    // "onload" names the page's function, called with the control once
    // messages run.
    ASSERT_TRUE(comtest::pumpUntil([&] { return !script->calls.empty(); }));
    ASSERT_EQ(script->calls[0].member, "pluginLoaded");
    ASSERT_EQ(script->calls[0].args, std::vector<std::string>{"object"});
    // COM identity holds only for IUnknown pointers: two interfaces of one object may have
    // different addresses. The argument is therefore queried for IUnknown before it is compared
    // with the control.
    IUnknown* loadedWith = nullptr;
    script->objectArgs.at(0)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&loadedWith));
    EXPECT_EQ(loadedWith, control);
    loadedWith->Release();
    // Gives back the reference PageFunction took for its record. Clearing the list next prevents
    // its destructor from releasing it again, and without the release the control's last count
    // could not be 0.
    script->objectArgs.at(0)->Release();
    script->objectArgs.clear();

    EXPECT_EQ(get(dispatch, L"version"), "1.0.1");
    EXPECT_EQ(get(dispatch, L"isTov"), "true");
    EXPECT_EQ(get(dispatch, L"valid"), "true");
    VARIANT result;
    std::string error;
    // Errors reach script as exceptions with a message: missing arguments here, then a write to a
    // read-only property. Reading version again afterwards proves that the refused write changed
    // nothing. An unknown member fails earlier, at the name lookup, and so carries no message.
    EXPECT_EQ(call(dispatch, L"requestStreams", DISPATCH_METHOD, {}, &result, &error), DISP_E_EXCEPTION);
    EXPECT_EQ(error, "Invalid Arguments");
    EXPECT_EQ(call(dispatch, L"version", DISPATCH_PROPERTYPUT, {text(L"2")}, &result, &error), DISP_E_EXCEPTION);
    EXPECT_EQ(error, "Property version is read-only");
    EXPECT_EQ(get(dispatch, L"version"), "1.0.1");
    LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"noSuchMember")};
    DISPID id;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, unknown, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
    VARIANT resolution;
    ASSERT_EQ(call(dispatch, L"depthMapResolution", DISPATCH_PROPERTYGET, {}, &resolution), S_OK);
    ASSERT_EQ(V_VT(&resolution), VT_DISPATCH);
    EXPECT_EQ(get(V_DISPATCH(&resolution), L"width"), "160");
    EXPECT_EQ(get(V_DISPATCH(&resolution), L"height"), "120");
    // The map reached script as a COM script object: its members listed,
    // its identity that of FBComJavascriptObject.
    IDispatchEx* members = nullptr;
    ASSERT_EQ(V_DISPATCH(&resolution)->QueryInterface(__uuidof(IDispatchEx), reinterpret_cast<void**>(&members)), S_OK);
    std::vector<std::string> names;
    // There is no step expression because GetNextDispID writes the next id into the variable it
    // was given. The walk starts at DISPID_STARTENUM and ends when the call stops returning S_OK.
    // Each name is a BSTR owned by the caller.
    for (DISPID member = DISPID_STARTENUM; members->GetNextDispID(fdexEnumAll, member, &member) == S_OK;) {
        BSTR name = nullptr;
        ASSERT_EQ(members->GetMemberName(member, &name), S_OK);
        names.push_back(narrow(name));
        SysFreeString(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"height", "width"}));
    members->Release();
    auto* mapPoints = as<IConnectionPointContainer>(V_DISPATCH(&resolution), IID_IConnectionPointContainer);
    // Repeats the control's connection point checks on the returned object: an unknown interface
    // fails and clears the output, while the event interface is found and names itself.
    IConnectionPoint* mapPoint = reinterpret_cast<IConnectionPoint*>(1);
    EXPECT_EQ(mapPoints->FindConnectionPoint(IID_IDispatch, &mapPoint), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(mapPoint, nullptr);
    ASSERT_EQ(mapPoints->FindConnectionPoint(guid(tov::guids::DIID_IFBComEventSource), &mapPoint), S_OK);
    IID mapEvents = GUID_NULL;
    EXPECT_EQ(mapPoint->GetConnectionInterface(nullptr), E_POINTER);
    EXPECT_EQ(mapPoint->GetConnectionInterface(&mapEvents), S_OK);
    EXPECT_TRUE(IsEqualIID(mapEvents, guid(tov::guids::DIID_IFBComEventSource)));
    mapPoint->Release();
    mapPoints->Release();
    auto* mapInfo = as<IProvideClassInfo2>(V_DISPATCH(&resolution), IID_IProvideClassInfo2);
    ITypeInfo* mapType = nullptr;
    ASSERT_EQ(mapInfo->GetClassInfo(&mapType), S_OK);
    TYPEATTR* mapAttributes = nullptr;
    ASSERT_EQ(mapType->GetTypeAttr(&mapAttributes), S_OK);
    EXPECT_TRUE(IsEqualCLSID(mapAttributes->guid, guid(tov::guids::CLSID_FBComJavascriptObject)));
    mapType->ReleaseTypeAttr(mapAttributes);
    mapType->Release();
    mapInfo->Release();
    // Comes after the last use of V_DISPATCH(&resolution), because it releases the reference
    // through which the object was reached.
    VariantClear(&resolution);

    // Page functions as listeners, and a sink on the connection point.
    comtest::PageFunction* frames = comtest::PageFunction::create();
    comtest::PageFunction* status = comtest::PageFunction::create();
    comtest::PageFunction* sink = comtest::PageFunction::create();
    VARIANT ignored;
    // Three routes for events are joined: addEventListener with the bare name, attachEvent with
    // the "on" form, and a sink on the connection point. The first two call the function itself,
    // while the sink is called through named members such as onNewFrame.
    ASSERT_EQ(call(dispatch, L"addEventListener", DISPATCH_METHOD, {text(L"newframe"), object(frames)}, &ignored), S_OK);
    ASSERT_EQ(call(dispatch, L"attachEvent", DISPATCH_METHOD, {text(L"onstatuschange"), object(status)}, &ignored), S_OK);
    auto* point = as<IConnectionPoint>(control, IID_IConnectionPoint);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
    DWORD start = GetTickCount();
    // Three frames show that the timer repeats and does not fire just once. The status listener
    // must have been called too, since its first argument is read next.
    ASSERT_TRUE(comtest::pumpUntil([&] { return frames->calls.size() >= 3 && !status->calls.empty(); }))
        << "no frames from the Kinect stand-in";
    // Every callback came on this thread, from the messages it pumped.
    EXPECT_LT(GetTickCount() - start, 10000u);
    EXPECT_EQ(status->calls[0].args, std::vector<std::string>{"true"});
    EXPECT_NE(frames->calls.back().args.at(0).find("\"users\""), std::string::npos);
    // A set, because the number of frames and their order relative to the status change vary
    // between runs. What matters is that both names were used.
    std::set<std::string> heard;
    for (const auto& event : sink->calls) heard.insert(event.member);
    EXPECT_TRUE(heard.count("onNewFrame")) << "the sink heard no frame";
    EXPECT_TRUE(heard.count("onStatusChange"));
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    // The cookie is good for one removal, so the second attempt must report that no such
    // connection exists.
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(get(dispatch, L"sensorConnected"), "true");

    // Deactivation comes before Close, so the cleared site flag can be credited to this call.
    EXPECT_EQ(inPlace->InPlaceDeactivate(), S_OK);
    EXPECT_FALSE(site->active);
    ASSERT_EQ(ole->Close(OLECLOSE_NOSAVE), S_OK);
    // Closed: the host is shut down and script finds the object gone.
    EXPECT_EQ(get(dispatch, L"version"), "failed");
    ole->SetClientSite(nullptr);
    size_t heardFrames = frames->calls.size();
    // The condition is never true, so this simply pumps messages for 200 ms. At about 30 ms a tick
    // that leaves room for some six frames, so an unchanged count means the listener is no longer
    // called.
    comtest::pumpUntil([] { return false; }, 200);
    EXPECT_EQ(frames->calls.size(), heardFrames);
    for (IUnknown* held : std::initializer_list<IUnknown*>{ole, bagLoader, dispatch, inPlace, point}) held->Release();
    EXPECT_EQ(control->Release(), 0u);
    // The listeners are released last: they must stay valid for as long as the control could call
    // them.
    for (comtest::PageFunction* function : {frames, status, sink}) function->Release();
}

// Both controls get a listener and must first be heard. The first is then closed while its
// dispatch is still held, and the counts taken at that moment are the baseline: the second must
// rise by five and the first must not move.
TEST_F(Container, AClosedControlWhoseDispatchIsStillHeldDoesNotStopTheFramesOfAnother) {
    IUnknown* first = create();
    IUnknown* second = create();
    ASSERT_TRUE(first && second);
    // Shares the fixture's script but records its own activation state. It lives on this test's
    // stack, so the second control has to be released before the function ends.
    Site otherSite(script);
    comtest::PageFunction* firstFrames = comtest::PageFunction::create();
    comtest::PageFunction* secondFrames = comtest::PageFunction::create();
    IDispatch* firstDispatch = as<IDispatch>(first, IID_IDispatch);
    IDispatch* secondDispatch = as<IDispatch>(second, IID_IDispatch);
    // The first becomes ready first: its host is the earliest registered.
    for (auto entry : {std::make_pair(first, site.get()), std::make_pair(second, &otherSite)}) {
        auto* ole = as<IOleObject>(entry.first, IID_IOleObject);
        auto* bag = as<IPersistPropertyBag>(entry.first, IID_IPersistPropertyBag);
        ASSERT_EQ(ole->SetClientSite(entry.second), S_OK);
        // InitNew takes the place of Load for a control without parameters, so no "onload"
        // function is named and the page's script is not called for it.
        ASSERT_EQ(bag->InitNew(), S_OK);
        bag->Release();
        ole->Release();
    }
    VARIANT ignored;
    ASSERT_EQ(call(firstDispatch, L"addEventListener", DISPATCH_METHOD, {text(L"newframe"), object(firstFrames)}, &ignored),
              S_OK);
    ASSERT_EQ(call(secondDispatch, L"addEventListener", DISPATCH_METHOD, {text(L"newframe"), object(secondFrames)},
                   &ignored),
              S_OK);
    ASSERT_TRUE(comtest::pumpUntil([&] { return !firstFrames->calls.empty() && !secondFrames->calls.empty(); }));

    // The page lets the first go: closed and released by its site, while
    // script still holds its dispatch (and with it its host).
    auto* ole = as<IOleObject>(first, IID_IOleObject);
    ASSERT_EQ(ole->Close(OLECLOSE_NOSAVE), S_OK);
    ole->SetClientSite(nullptr);
    ole->Release();
    first->Release();
    // Read after the last release, so frames delivered before the first control was closed do not
    // count against it.
    size_t firstHeard = firstFrames->calls.size(), secondHeard = secondFrames->calls.size();
    EXPECT_TRUE(comtest::pumpUntil([&] { return secondFrames->calls.size() >= secondHeard + 5; }))
        << "the second control's frames stopped with the first";
    EXPECT_EQ(firstFrames->calls.size(), firstHeard);

    // The dispatch must be the last reference to the first control. A count of 0 shows that
    // neither its listener nor the running second control keeps it alive.
    EXPECT_EQ(firstDispatch->Release(), 0u);
    secondDispatch->Release();
    auto* secondOle = as<IOleObject>(second, IID_IOleObject);
    secondOle->Close(OLECLOSE_NOSAVE);
    secondOle->Release();
    EXPECT_EQ(second->Release(), 0u);
    firstFrames->Release();
    secondFrames->Release();
}

// JScript hosted by the container, as a browser hosts page script: the
// control and a log object are named items.
class ScriptSite : public IActiveScriptSite {
public:
    // Both pointers are borrowed without AddRef. The test must hold the control and the log until
    // the engine is closed, because the engine may ask for the items again.
    ScriptSite(IUnknown* control, IDispatch* log) : control(control), log(log) {}
    std::string error;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IActiveScriptSite)) return E_NOINTERFACE;
        *object = static_cast<IActiveScriptSite*>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetLCID(LCID*) override { return E_NOTIMPL; }
    // The engine calls this to resolve a named item. Only the object itself is offered: a request
    // for type information alone gets E_INVALIDARG, with info already set to null. The returned
    // item carries a new reference for the engine, although the site holds none of its own.
    STDMETHODIMP GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) override {
        if (info) *info = nullptr;
        if (!(mask & SCRIPTINFO_IUNKNOWN) || !item) return E_INVALIDARG;
        *item = nullptr;
        if (std::wstring(name) == L"tov")
            *item = control;
        else if (std::wstring(name) == L"log")
            *item = log;
        else
            return TYPE_E_ELEMENTNOTFOUND;
        (*item)->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    STDMETHODIMP OnStateChange(SCRIPTSTATE) override { return S_OK; }
    // Keeps the latest error's text so that the assertions can print it; an error without a
    // description becomes "script error". The strings filled in by GetExceptionInfo belong to this
    // method and are freed here.
    STDMETHODIMP OnScriptError(IActiveScriptError* scriptError) override {
        EXCEPINFO exception{};
        scriptError->GetExceptionInfo(&exception);
        error = exception.bstrDescription ? narrow(exception.bstrDescription) : "script error";
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
        return S_OK;
    }
    STDMETHODIMP OnEnterScript() override { return S_OK; }
    STDMETHODIMP OnLeaveScript() override { return S_OK; }

private:
    IUnknown* control;
    IDispatch* log;
};

TEST_F(Container, HostedJScriptListenersHearFramesAndStatusChangesWhileMessagesArePumped) {
    IUnknown* control = create();
    ASSERT_NE(control, nullptr);
    comtest::PageFunction* log = comtest::PageFunction::create();
    ScriptSite scriptSite(control, log);
    CLSID jscript;
    ASSERT_EQ(CLSIDFromProgID(L"JScript", &jscript), S_OK);
    IActiveScript* engine = nullptr;
    ASSERT_EQ(CoCreateInstance(jscript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                               reinterpret_cast<void**>(&engine)),
              S_OK);
    IActiveScriptParse32* parser = nullptr;
    ASSERT_EQ(engine->QueryInterface(__uuidof(IActiveScriptParse32), reinterpret_cast<void**>(&parser)), S_OK);
    ASSERT_EQ(parser->InitNew(), S_OK);
    // The engine needs its site before the named items can be resolved, and both items must be
    // known before the page's text runs, since that text uses tov and log at once.
    ASSERT_EQ(engine->SetScriptSite(&scriptSite), S_OK);
    ASSERT_EQ(engine->AddNamedItem(L"tov", SCRIPTITEM_ISVISIBLE), S_OK);
    ASSERT_EQ(engine->AddNamedItem(L"log", SCRIPTITEM_ISVISIBLE), S_OK);
    // Reports through log what script sees: ready as soon as the text runs, status on a change and
    // frame once, at the third frame. By then depthMap must be 51200 characters: 160 x 120 samples
    // of two bytes are 38400 bytes, and base64 writes four characters for three bytes. imageMap
    // stays empty because its stream was not requested.
    const wchar_t* page = LR"(
var frames = 0;
tov.requestStreams({updateDepth: true, updateImage: false, updateLabelMap: false});
tov.addEventListener("statuschange", function (connected) { log.status(connected); });
tov.addEventListener("newframe", function (json) {
    ++frames;
    if (frames == 3) log.frame(typeof json, json.indexOf('"users"') >= 0, tov.depthMap.length, tov.imageMap.length);
});
log.ready(tov.version);
)";
    EXCEPINFO exception{};
    ASSERT_EQ(parser->ParseScriptText(page, nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISVISIBLE, nullptr, &exception),
              S_OK)
        << scriptSite.error;
    // The engine queues the parsed text while it is merely initialized and runs it on this change
    // of state. Errors at run time therefore appear from here on, not at ParseScriptText.
    ASSERT_EQ(engine->SetScriptState(SCRIPTSTATE_CONNECTED), S_OK) << scriptSite.error;
    // Returns the arguments of the first call to the member, or null if there was none. The
    // pointer leads into log->calls, so it is good only until another call is recorded; the checks
    // below use it without pumping in between. The cast on the last line gives both returns the
    // same type.
    auto heard = [&](const char* member) {
        for (const auto& entry : log->calls)
            if (entry.member == member) return &entry.args;
        return static_cast<const std::vector<std::string>*>(nullptr);
    };
    ASSERT_TRUE(comtest::pumpUntil([&] { return heard("frame") != nullptr; })) << scriptSite.error;
    EXPECT_EQ(scriptSite.error, "");
    EXPECT_EQ(*heard("ready"), std::vector<std::string>{"1.0.1"});
    // The depth stream is on: its map is 160 x 120 samples of 16 bits as
    // base64; the image stream is off.
    EXPECT_EQ(*heard("frame"), (std::vector<std::string>{"string", "true", "51200", "0"}));

    // The sensor fails: the next tick drops it and script hears the change.
    HMODULE standIn = GetModuleHandleW(L"Kinect10.dll");
    ASSERT_NE(standIn, nullptr);
    // The control library has already loaded Kinect10.dll in this process, so its export reaches
    // the very sensor the control is using. The name is cast through void* for the same reason as
    // in entry.
    auto failOperation = reinterpret_cast<void (*)(const char*, int32_t, int32_t)>(
        reinterpret_cast<void*>(GetProcAddress(standIn, "kinect10_failOperation")));
    ASSERT_NE(failOperation, nullptr);
    failOperation("GetNextSkeletonFrame", static_cast<int32_t>(E_FAIL), 0);
    // The last recorded call has to be status with "false", so an earlier "true" from the sensor's
    // arrival does not satisfy the wait. The outcome is stored instead of asserted, so that the
    // next line can first make the operation succeed again for later tests.
    bool dropped = comtest::pumpUntil([&] {
        return !log->calls.empty() && log->calls.back().member == "status" && log->calls.back().args ==
                                                                                   std::vector<std::string>{"false"};
    });
    failOperation("GetNextSkeletonFrame", 0, 0);
    EXPECT_TRUE(dropped) << "no status change reached script";

    // Disconnecting stops the engine's event handling, and Close makes it let go of the script
    // objects and named items. This comes before the control is closed and released: a reference
    // still held by the engine would keep the final count from reaching 0.
    engine->SetScriptState(SCRIPTSTATE_DISCONNECTED);
    engine->Close();
    parser->Release();
    engine->Release();
    auto* ole = as<IOleObject>(control, IID_IOleObject);
    ole->Close(OLECLOSE_NOSAVE);
    ole->Release();
    EXPECT_EQ(control->Release(), 0u);
    log->Release();
}

TEST_F(Container, CanUnloadNowWhileAnObjectLivesIsFalseAndAfterItTrueWithThePumpStoppedThenActivatesAgain) {
    auto canUnloadNow = entry<HRESULT(STDAPICALLTYPE*)()>("DllCanUnloadNow");
    ASSERT_NE(canUnloadNow, nullptr);
    // The earlier tests' activation ends here: no object is alive.
    EXPECT_EQ(canUnloadNow(), S_OK);
    // Two rounds show that the library can start again after it has shut down, not merely that it
    // shuts down. The wait for a frame has 30 seconds because a new sensor may take 13.5 seconds
    // to be tried.
    for (int activation = 0; activation < 2; ++activation) {
        // Taken before the control exists, as the baseline for the threads that activation adds.
        // Only comparisons are made with it, since the exact number depends on the system.
        int before = comtest::threadCount();
        IUnknown* control = create();
        ASSERT_NE(control, nullptr);
        // No site or parameters are given here: a created control must deliver frames to a
        // listener without being embedded.
        auto* dispatch = as<IDispatch>(control, IID_IDispatch);
        comtest::PageFunction* frames = comtest::PageFunction::create();
        VARIANT ignored;
        ASSERT_EQ(call(dispatch, L"addEventListener", DISPATCH_METHOD, {text(L"newframe"), object(frames)}, &ignored),
                  S_OK);
        // A sensor is created again 451 ticks (13.5 s) after the last
        // creation attempt, across activations too: the test before this
        // one dropped its sensor.
        ASSERT_TRUE(comtest::pumpUntil([&] { return !frames->calls.empty(); }, 30000)) << activation;
        // Counted once a frame has arrived, when the timer's thread is certain to be running. The
        // same number is the upper bound after the release.
        int active = comtest::threadCount();
        EXPECT_GT(active, before) << activation;
        EXPECT_EQ(canUnloadNow(), S_FALSE) << activation;
        // The control's release must be the last one for the library to shut down, so the dispatch
        // goes first. The listener is still held by the test, which shows that an object belonging
        // to the page does not count as one of the library's.
        dispatch->Release();
        EXPECT_EQ(control->Release(), 0u);
        EXPECT_EQ(canUnloadNow(), S_OK) << activation;
        // Deinitialised: the frame timer's thread is gone.
        EXPECT_LT(comtest::threadCount(), active) << activation;
        frames->Release();
    }
}

// Wine's JScript as the page, through cscript. cscript exits 0 even after
// an uncaught error, so the script's last line is a marker.
TEST(ScriptHost, CscriptCreatesTheControlByEitherProgIdAndUsesItsMembers) {
    // Two controls in one script show that state belongs to each: firingEvents becomes false on
    // one and stays true on the other. 3e10 lies beyond a 32-bit integer, whose largest value is
    // 2147483647, and must throw. Writing sensorConnected is ignored without an error, whereas
    // writing version throws.
    const std::wstring script = comtest::writeTempFile(L".js", R"(
var tov = new ActiveXObject("Pemlo.TovJS");
var versioned = new ActiveXObject("Pemlo.TovJS.1");
WScript.Echo("version " + tov.version + " " + versioned.version);
WScript.Echo("isTov " + tov.isTov + " " + typeof tov.isTov);
WScript.Echo("sensorConnected " + tov.sensorConnected);
var size = tov.labelMapResolution;
WScript.Echo("resolution " + size.width + "x" + size.height);
WScript.Echo("maps [" + tov.imageMap + "][" + tov.depthMap + "]");
tov.requestStreams({updateDepth: true, updateImage: 1, updateLabelMap: "true"});
WScript.Echo("requestStreams ok");
try { tov.requestStreams({updateDepth: 3e10}); WScript.Echo("no error"); } catch (e) { WScript.Echo("range " + (e.message.length > 0)); }
try { tov.requestStreams(); WScript.Echo("no error"); } catch (e) { WScript.Echo("caught " + e.message); }
try { tov.version = "2"; WScript.Echo("no error"); } catch (e) { WScript.Echo("caught " + e.message); }
tov.sensorConnected = true;
WScript.Echo("sensorConnected still " + tov.sensorConnected);
var points = tov.convertImageToWorldSpace([1, 2, 3]);
WScript.Echo("points " + points.length);
tov.firingEvents = false;
WScript.Echo("firingEvents " + tov.firingEvents + " " + versioned.firingEvents);
tov.stopTrackingPoint(3);
tov.setHandRaise(true);
WScript.Echo("text " + String(tov));
WScript.Echo("the end");
)");
    std::string output;
    // //nologo removes cscript's banner, which would otherwise precede the expected lines. An exit
    // code of 0 only says that cscript started and finished in time.
    ASSERT_EQ(run(L"\"" + comtest::systemFolder() + L"\\cscript.exe\" //nologo \"" + script + L"\"", output), 0);
    DeleteFileW(script.c_str());
    std::string lines;
    for (char c : output)
        if (c != '\r') lines += c;
    // Compares the complete output, so a script that stops early fails by lacking "the end", and
    // an unexpected "no error" line fails as well.
    EXPECT_EQ(lines,
              "version 1.0.1 1.0.1\n"
              "isTov true boolean\n"
              "sensorConnected false\n"
              "resolution 160x120\n"
              "maps [][]\n"
              "requestStreams ok\n"
              "range true\n"
              "caught Invalid Arguments\n"
              "caught Property version is read-only\n"
              "sensorConnected still false\n"
              "points 0\n"
              "firingEvents false true\n"
              "text <JSAPI-Auto Javascript Object>\n"
              "the end\n");
}

}  // namespace
