// npTovJSv1.0.1.dll through the Windows NPAPI entry points: what it exports
// and imports, its identity answers, activations that NP_Shutdown ends, and
// an instance that hears the Kinect stand-in's frames from the frame pump's
// timer thread until NP_Shutdown stops the pump.

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include <windows.h>

#include "ComTestSupport.h"
#include "FakeBrowser.h"
#include "WinPlugin.h"
#include "npapi.h"

namespace winplugin {

namespace {
// The handle stays set for the life of the process and nothing here frees it, so the tests that
// call library() work on one loaded image. State the plug-in keeps in static memory therefore
// carries over from one test to the next.
HMODULE loaded = nullptr;

}  // namespace

// A failed load leaves the handle null, so the next call tries again. Callers must check for null
// before they read the image.
HMODULE library() {
    if (!loaded) loaded = LoadLibraryW(kLibraryName);
    return loaded;
}

// Call this only once library() is known to be non-null: with a null module GetModuleFileNameW
// answers with the path of the running executable. The returned length leaves out the terminator,
// and a failure gives length 0 and so an empty string.
std::wstring libraryPath() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(library(), path, MAX_PATH);
    return std::wstring(path, length);
}

// Each char becomes one wchar_t with no decoding, which is right for ASCII only. GUID texts meet
// that.
std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace winplugin

namespace {

using namespace std::chrono_literals;
using winplugin::library;

// WINAPI is stdcall on 32-bit Windows, where the callee removes the arguments. A pointer type
// without it would leave the stack unbalanced after each call.
typedef NPError(WINAPI* GetEntryPoints)(NPPluginFuncs*);
typedef NPError(WINAPI* Initialize)(NPNetscapeFuncs*);
typedef NPError(WINAPI* Shutdown)();

// A module handle is the address the image is mapped at, where its DOS header lies, and e_lfanew
// is the offset from there to the NT headers. The 32-bit structure is named outright because the
// data directories sit at another offset in a 64-bit image.
const IMAGE_NT_HEADERS32* imageHeaders(HMODULE module) {
    auto base = reinterpret_cast<const char*>(module);
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
}

// In a mapped image a relative virtual address is simply an offset from the module's base. The
// same sum would not work on the bytes of the file on disk, where sections lie at other offsets.
template <class T>
const T* atRva(HMODULE module, DWORD rva) {
    return reinterpret_cast<const T*>(reinterpret_cast<const char*>(module) + rva);
}

TEST(WinPluginImage, ExportsTheNpapiAndComEntryPointsUnderTheirPlainNamesAndItsOwnName) {
    HMODULE module = library();
    ASSERT_NE(module, nullptr) << "npTovJSv1.0.1.dll not found on the library path";
    const IMAGE_DATA_DIRECTORY& entry = imageHeaders(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // An address of 0 means the image has no such directory, and atRva would then return the
    // module's own header.
    ASSERT_NE(entry.VirtualAddress, 0u);
    auto exports = atRva<IMAGE_EXPORT_DIRECTORY>(module, entry.VirtualAddress);
    // This name is stored inside the image, so it is checked independently of the file name the
    // library was loaded by.
    EXPECT_STREQ(atRva<char>(module, exports->Name), "npTovJSv1.0.1.dll");
    std::set<std::string> names;
    auto nameRvas = atRva<DWORD>(module, exports->AddressOfNames);
    // The name table holds addresses of strings, not strings, hence the second atRva. Comparing
    // whole sets catches extra exports as well as absent ones, and a decorated form such as
    // NP_Shutdown@0 would count as a different name.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) names.insert(atRva<char>(module, nameRvas[i]));
    EXPECT_EQ(names, (std::set<std::string>{"NP_GetEntryPoints", "NP_Initialize", "NP_Shutdown", "DllGetClassObject",
                                            "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer",
                                            "DllInstall"}));
    // The Unix-only entry points are not there.
    EXPECT_EQ(GetProcAddress(module, "NP_GetValue"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "NP_GetMIMEDescription"), nullptr);
}

TEST(WinPluginImage, NeedsNoRuntimeLibraryOfTheToolChain) {
    HMODULE module = library();
    ASSERT_NE(module, nullptr);
    const IMAGE_DATA_DIRECTORY& entry = imageHeaders(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::set<std::string> imported;
    // The descriptor array carries no count: it ends at a zeroed entry, whose Name of 0 stops the
    // loop.
    for (auto import = atRva<IMAGE_IMPORT_DESCRIPTOR>(module, entry.VirtualAddress); import->Name; ++import) {
        std::string name = atRva<char>(module, import->Name);
        // Windows ignores case in module names and images spell them differently, as in
        // KERNEL32.dll, so they are lowered before the searches below. The cast to unsigned char
        // keeps negative values away from tolower, which is undefined for them.
        for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        imported.insert(name);
    }
    // With an empty set the loop below would pass without having checked anything.
    ASSERT_FALSE(imported.empty());
    // Searching for a part of the name also catches forms with a suffix, such as libstdc++-6.dll.
    for (const std::string& name : imported) {
        EXPECT_EQ(name.find("libgcc"), std::string::npos) << name;
        EXPECT_EQ(name.find("libstdc++"), std::string::npos) << name;
        EXPECT_EQ(name.find("libwinpthread"), std::string::npos) << name;
    }
    EXPECT_TRUE(imported.count("kernel32.dll"));
}

template <class F>
F entry(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Every test gets new function tables but the same loaded library. A test that initializes
// successfully must therefore shut down again, or the next one starts with the library still
// active.
class WinPluginNpapi : public ::testing::Test {
protected:
    void SetUp() override {
        HMODULE module = library();
        ASSERT_NE(module, nullptr);
        getEntryPoints = entry<GetEntryPoints>(module, "NP_GetEntryPoints");
        initialize = entry<Initialize>(module, "NP_Initialize");
        shutdown = entry<Shutdown>(module, "NP_Shutdown");
        // GetProcAddress gives null for an export it does not find, so this check must come before
        // the first call through the pointers.
        ASSERT_TRUE(getEntryPoints && initialize && shutdown);
        plugin.size = sizeof plugin;
        // The order of Windows browsers: the plug-in's table first.
        ASSERT_EQ(getEntryPoints(&plugin), NPERR_NO_ERROR);
    }
    // getvalue writes a pointer through its last argument, so it is given the address of text. A
    // null answer becomes "(null)" to keep it apart from a real empty string, and an error is
    // recorded without ending the test.
    std::string value(NPP instance, NPPVariable variable) {
        const char* text = nullptr;
        EXPECT_EQ(plugin.getvalue(instance, variable, &text), NPERR_NO_ERROR);
        return text ? text : "(null)";
    }

    GetEntryPoints getEntryPoints = nullptr;
    Initialize initialize = nullptr;
    Shutdown shutdown = nullptr;
    NPNetscapeFuncs browser = fakebrowser::functions();
    NPPluginFuncs plugin{};
};

TEST_F(WinPluginNpapi, FillsThePluginTableAndRefusesBadTables) {
    EXPECT_EQ(plugin.size, sizeof plugin);
    // The version packs the major number into the high byte and the minor number into the low
    // byte.
    EXPECT_EQ(plugin.version, (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR_ASYNC_CALL);
    EXPECT_TRUE(plugin.newp && plugin.destroy && plugin.setwindow && plugin.newstream && plugin.destroystream &&
                plugin.asfile && plugin.writeready && plugin.write && plugin.print && plugin.event &&
                plugin.urlnotify && plugin.getvalue && plugin.setvalue);
    EXPECT_EQ(getEntryPoints(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
    EXPECT_EQ(initialize(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
    NPNetscapeFuncs newer = browser;
    // Only a higher major number is tried here: with a major version of 0 this makes 0x0100. No
    // shutdown follows, as a refused initialize activates nothing.
    newer.version = (NP_VERSION_MAJOR + 1) << 8;
    EXPECT_EQ(initialize(&newer), NPERR_INCOMPATIBLE_VERSION_ERROR);
}

TEST_F(WinPluginNpapi, AnswersNameAndDescriptionWithoutAnInstance) {
    // NP_GetValue is not exported on Windows: the table's NPP_GetValue
    // answers for the library.
    EXPECT_EQ(value(nullptr, NPPVpluginNameString), "TovJS");
    // Looked up for the empty type, which the table does not know.
    EXPECT_EQ(value(nullptr, NPPVpluginDescriptionString), "");
    const char* text = nullptr;
    EXPECT_EQ(plugin.getvalue(nullptr, NPPVpluginWindowBool, &text), NPERR_GENERIC_ERROR);
}


TEST_F(WinPluginNpapi, ShutdownDeinitialisesAndALaterInitializeActivatesAgain) {
    for (int activation = 0; activation < 2; ++activation) {
        // Thread counts are compared only with one another, so threads the process already runs do
        // not matter.
        int before = comtest::threadCount();
        ASSERT_EQ(initialize(&browser), NPERR_NO_ERROR);
        // The frame pump's timer runs on a thread of the kit's own...
        int active = comtest::threadCount();
        EXPECT_GT(active, before) << activation;
        EXPECT_EQ(value(nullptr, NPPVpluginNameString), "TovJS");
        ASSERT_EQ(shutdown(), NPERR_NO_ERROR);
        // ...which the deinitialisation stops and joins.
        EXPECT_LT(comtest::threadCount(), active) << activation;
    }
    // A shutdown more than the activations asks nothing of the library.
    EXPECT_EQ(shutdown(), NPERR_NO_ERROR);
}

TEST_F(WinPluginNpapi, AnInstanceHearsFramesUntilShutdownStopsThePump) {
    ASSERT_EQ(initialize(&browser), NPERR_NO_ERROR);
    NPP_t instance{};
    // newp takes a non-const char pointer, so the type is held in a writable array.
    char mime[] = "application/x-tov";
    ASSERT_EQ(plugin.newp(mime, &instance, NP_EMBED, 0, nullptr, nullptr, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(value(&instance, NPPVpluginNameString), "TovJS");
    // The instance was created with a MIME type, so the description is now found, unlike the empty
    // answer given without an instance.
    EXPECT_EQ(value(&instance, NPPVpluginDescriptionString), "Motion control in the browser");

    NPObject* api = nullptr;
    ASSERT_EQ(plugin.getvalue(&instance, NPPVpluginScriptableNPObject, &api), NPERR_NO_ERROR);
    ASSERT_NE(api, nullptr);
    fakebrowser::PageFunction* frames = fakebrowser::newPageFunction();
    fakebrowser::invoke(api, "addEventListener", {fakebrowser::text("newframe"), fakebrowser::object(frames)});
    // The wait ends at the third frame, or after 1000 rounds of at least 5 ms, about 5 seconds.
    // pump() has to run in each round because frames reach the listener through work queued for
    // the browser's thread, which is this one.
    for (int i = 0; i < 1000 && frames->calls.size() < 3; ++i) {
        fakebrowser::pump();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_GE(frames->calls.size(), 3u) << "no frames from the Kinect stand-in";
    Json::Value frame;
    std::istringstream text(frames->calls.back().at(0));
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &frame, nullptr));
    EXPECT_EQ(frame["users"].size(), 1u);

    // Deinitialised while the instance and its host still live: the timer is
    // gone, so nothing more is scheduled on the browser's thread.
    ASSERT_EQ(shutdown(), NPERR_NO_ERROR);
    // Calls queued before the shutdown may still be waiting. They are run first so that the count
    // taken next is final and any later growth must come from a pump that is still alive.
    fakebrowser::pump();
    size_t heard = frames->calls.size();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(fakebrowser::queued(), 0u);
    fakebrowser::pump();
    EXPECT_EQ(frames->calls.size(), heard);
    EXPECT_EQ(fakebrowser::getProperty(api, "sensorConnected"), "false");

    // The test's own references to the scriptable object and the listener are given up only after
    // the instance is destroyed, so both objects outlive it.
    EXPECT_EQ(plugin.destroy(&instance, nullptr), NPERR_NO_ERROR);
    browser.releaseobject(api);
    browser.releaseobject(frames);
    // A shutdown more than the activations asks nothing of the library.
    EXPECT_EQ(shutdown(), NPERR_NO_ERROR);
}

}  // namespace
