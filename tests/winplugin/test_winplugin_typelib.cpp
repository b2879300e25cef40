// The type library TovJSLib inside npTovJSv1.0.1.dll, loaded by Windows from
// the library's TYPELIB resource: attributes, the seven types with
// their kinds, flags, GUIDs and help texts, and how they refer to each other.

#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <set>
#include <string>
#include <vector>

#include "PluginGuids.h"
#include "WinPlugin.h"

namespace {

using winplugin::narrow;

// The text must include the braces, which CLSIDFromString expects. A malformed one records a
// failure but does not end the test.
GUID guidOf(const char* braced) {
    GUID guid{};
    std::wstring text = winplugin::widen(braced);
    EXPECT_EQ(CLSIDFromString(text.c_str(), &guid), S_OK) << braced;
    return guid;
}

// The text form has 38 characters, braces included, so with the terminator it needs 39 of the 40
// places. Its hexadecimal digits are upper case, and expected GUIDs have to be written the same
// way because they are compared as strings.
std::string text(const GUID& guid) {
    wchar_t buffer[40];
    StringFromGUID2(guid, buffer, 40);
    return narrow(buffer);
}

// Takes over the string and frees it, so the caller must not use the BSTR afterwards. A null BSTR
// is a valid empty string: it gives "" here, and SysFreeString accepts it.
std::string taken(BSTR value) {
    std::string out = value ? narrow(std::wstring(value, SysStringLen(value))) : std::string();
    SysFreeString(value);
    return out;
}

// The fixture owns only the library pointer. Each ITypeInfo a test obtains carries its own
// reference, and each attribute block must go back to the object that gave it before that object
// is released.
class TypeLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(winplugin::library(), nullptr);
        // REGKIND_NONE loads the type library without registering it, so the tests leave the
        // registry as it was.
        ASSERT_EQ(LoadTypeLibEx(winplugin::libraryPath().c_str(), REGKIND_NONE, &library), S_OK);
    }
    void TearDown() override {
        // TearDown also runs when an assertion in SetUp has failed, and the pointer may then still
        // be null.
        if (library) library->Release();
    }
    // Name, help text and help context of a type (-1: the library).
    void documentation(INT index, std::string& name, std::string& help, DWORD& context) {
        BSTR nameText = nullptr, helpText = nullptr;
        // A failed assertion leaves only this helper, not the test that called it. The helper
        // returns void and answers through references because the ASSERT macros need a void
        // function.
        ASSERT_EQ(library->GetDocumentation(index, &nameText, &helpText, &context, nullptr), S_OK);
        name = taken(nameText);
        help = taken(helpText);
    }
    static std::string nameOf(ITypeInfo* info) {
        // MEMBERID_NIL asks for the name of the type itself and not of one of its members.
        BSTR name = nullptr;
        info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
        return taken(name);
    }
    // A type that cannot be read yields "(none)" instead of a failure here, so it shows up in the
    // caller's comparison of names.
    std::string nameAt(UINT index) {
        ITypeInfo* info = nullptr;
        if (library->GetTypeInfo(index, &info) != S_OK) return "(none)";
        std::string name = nameOf(info);
        info->Release();
        return name;
    }
    INT indexOf(const std::string& name) {
        for (UINT i = 0; i < library->GetTypeInfoCount(); ++i)
            if (nameAt(i) == name) return static_cast<INT>(i);
        // The caller goes on with index 0 after this failure, so later messages may be about the
        // library's first type.
        ADD_FAILURE() << "no type " << name;
        return 0;
    }
    // The type that implemented-type slot refers to, by name.
    static std::string implementedName(ITypeInfo* info, UINT slot) {
        // A slot gives a reference number first, and only the type info that issued it can turn
        // that number into a type. The two markers tell an absent slot from a reference that does
        // not resolve, for instance into another type library.
        HREFTYPE reference = 0;
        ITypeInfo* other = nullptr;
        if (info->GetRefTypeOfImplType(slot, &reference) != S_OK) return "(none)";
        if (info->GetRefTypeInfo(reference, &other) != S_OK) return "(unresolved)";
        std::string name = nameOf(other);
        other->Release();
        return name;
    }

    ITypeLib* library = nullptr;
};

TEST_F(TypeLibrary, LibraryIsTovJSLibVersionOneZeroNeutralWin32) {
    // The attributes belong to the library object until ReleaseTLibAttr, so every check on them
    // comes before that call.
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
    EXPECT_EQ(text(attributes->guid), tov::guids::LIBID_TovJSLib);
    EXPECT_EQ(attributes->wMajorVerNum, 1);
    EXPECT_EQ(attributes->wMinorVerNum, 0);
    EXPECT_EQ(attributes->lcid, 0u);
    EXPECT_EQ(attributes->syskind, SYS_WIN32);
    // Only the loader's own mark that the library came from a file.
    EXPECT_EQ(attributes->wLibFlags & ~LIBFLAG_FHASDISKIMAGE, 0);
    library->ReleaseTLibAttr(attributes);
    std::string name, help;
    // Starting from 1 means that the later comparison with 0 passes only if the call really wrote
    // the value.
    DWORD context = 1;
    documentation(-1, name, help, context);
    EXPECT_EQ(name, "TovJSLib");
    EXPECT_EQ(help, "TovJS 1.0 Type Library");
    EXPECT_EQ(context, 0u);
}

TEST_F(TypeLibrary, SevenTypesWithTheirKindsFlagsGuidsAndHelpTexts) {
    // The dispatch view of a dual interface (its oleautomation flag is on
    // the interface side, checked below).
    const WORD dual = TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FDISPATCHABLE;
    struct Expected {
        const char* name;
        TYPEKIND kind;  // a dual interface shows its dispatch side first
        WORD flags;
        std::string guid;
        const char* help;
    } expected[] = {
        {"IFBControl", TKIND_DISPATCH, dual, tov::guids::IID_IFBControl, "TovJS Control Interface"},
        {"IDispatchEx", TKIND_INTERFACE, TYPEFLAG_FDISPATCHABLE, "{A6EF9860-C720-11D0-9337-00A0C90DCAA9}", ""},
        {"IServiceProvider", TKIND_INTERFACE, 0, "{6D5140C1-7436-11CE-8034-00AA006009FA}", ""},
        {"IFBComJavascriptObject", TKIND_DISPATCH, dual, tov::guids::IID_IFBComJavascriptObject,
         "TovJS IComJavascriptObject Interface"},
        {"IFBComEventSource", TKIND_DISPATCH, TYPEFLAG_FDISPATCHABLE, tov::guids::DIID_IFBComEventSource,
         "TovJS IFBComEventSource Interface"},
        {"FBControl0", TKIND_COCLASS, TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL, tov::guids::CLSID_FBControl0,
         "TovJS Control Class"},
        {"FBComJavascriptObject", TKIND_COCLASS, TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL,
         tov::guids::CLSID_FBComJavascriptObject, "TovJS ComJavascriptObject Class"},
    };
    // These seven and nothing else (no record or alias of the base
    // declarations: those come from stdole2).
    std::set<std::string> names, expectedNames;
    // Names are gathered into sets because the order of the types in the library is left open.
    // They are looked up by name further down for the same reason.
    for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) names.insert(nameAt(i));
    for (const Expected& e : expected) expectedNames.insert(e.name);
    ASSERT_EQ(names, expectedNames);
    // A set drops duplicates, so the count is checked separately: seven different names and seven
    // types leave no room for a repeated one.
    ASSERT_EQ(library->GetTypeInfoCount(), 7u);
    for (const Expected& e : expected) {
        INT i = indexOf(e.name);
        std::string name, help;
        DWORD context = 1;
        documentation(i, name, help, context);
        EXPECT_EQ(name, e.name) << i;
        EXPECT_EQ(help, e.help) << e.name;
        EXPECT_EQ(context, 0u) << e.name;
        ITypeInfo* info = nullptr;
        ASSERT_EQ(library->GetTypeInfo(i, &info), S_OK);
        TYPEATTR* attributes = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
        EXPECT_EQ(attributes->typekind, e.kind) << e.name;
        EXPECT_EQ(attributes->wTypeFlags, e.flags) << e.name;
        EXPECT_EQ(text(attributes->guid), e.guid) << e.name;
        // The types carry version 0.0 of their own, although the library as a whole is 1.0.
        EXPECT_EQ(attributes->wMajorVerNum, 0) << e.name;
        EXPECT_EQ(attributes->wMinorVerNum, 0) << e.name;
        info->ReleaseTypeAttr(attributes);
        info->Release();
    }
    // Found by GUID as well, the way the control's class information asks.
    ITypeInfo* control = nullptr;
    EXPECT_EQ(library->GetTypeInfoOfGuid(guidOf(tov::guids::CLSID_FBControl0), &control), S_OK);
    // The expectation above does not end the test, so after a failed lookup the pointer can still
    // be null here.
    if (control) control->Release();
}

TEST_F(TypeLibrary, CoclassesImplementTheirInterfaceAndSourceTheEventInterface) {
    const char* coclasses[][2] = {{"FBControl0", "IFBControl"}, {"FBComJavascriptObject", "IFBComJavascriptObject"}};
    for (auto& coclass : coclasses) {
        ITypeInfo* info = nullptr;
        ASSERT_EQ(library->GetTypeInfo(indexOf(coclass[0]), &info), S_OK);
        // indexOf falls back to 0 for an unknown name, so this stops the test before the wrong
        // type is examined.
        ASSERT_EQ(nameOf(info), coclass[0]);
        TYPEATTR* attributes = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
        // Slot 0 is the coclass's own interface and slot 1 the event interface. The checks below
        // depend on that order.
        EXPECT_EQ(attributes->cImplTypes, 2);
        info->ReleaseTypeAttr(attributes);
        INT flags = 0;
        EXPECT_EQ(info->GetImplTypeFlags(0, &flags), S_OK);
        // The default flag alone marks the interface that clients get from the object.
        EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT) << coclass[0];
        EXPECT_EQ(implementedName(info, 0), coclass[1]);
        EXPECT_EQ(info->GetImplTypeFlags(1, &flags), S_OK);
        // Default and source together, 1 + 2 = 3, mark the event interface the object calls out
        // on, which is where clients look for its events.
        EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE) << coclass[0];
        EXPECT_EQ(implementedName(info, 1), "IFBComEventSource");
        info->Release();
    }
}

TEST_F(TypeLibrary, DualInterfacesDeriveFromIDispatchExWithNoMembersOfTheirOwn) {
    for (const char* name : {"IFBControl", "IFBComJavascriptObject"}) {
        ITypeInfo* info = nullptr;
        ASSERT_EQ(library->GetTypeInfo(indexOf(name), &info), S_OK);
        // The interface side of the dual interface.
        HREFTYPE reference = 0;
        ITypeInfo* vtable = nullptr;
        // Index -1 is a special slot: on the dispatch side of a dual interface it leads to the
        // matching vtable interface. Asking the dispatch side for its functions and flags would
        // describe the other view.
        ASSERT_EQ(info->GetRefTypeOfImplType(-1, &reference), S_OK) << nameOf(info);
        ASSERT_EQ(info->GetRefTypeInfo(reference, &vtable), S_OK);
        TYPEATTR* attributes = nullptr;
        ASSERT_EQ(vtable->GetTypeAttr(&attributes), S_OK);
        EXPECT_EQ(attributes->typekind, TKIND_INTERFACE);
        // Inherited methods are not counted here, so 0 means that the interface adds nothing to
        // its base.
        EXPECT_EQ(attributes->cFuncs, 0) << nameOf(info);
        EXPECT_EQ(attributes->cImplTypes, 1);
        // The flags as the library holds them; its dispatch view shows them
        // without oleautomation.
        EXPECT_EQ(attributes->wTypeFlags,
                  TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE)
            << nameOf(info);
        // The block came from vtable, so it goes back to vtable and not to info.
        vtable->ReleaseTypeAttr(attributes);
        EXPECT_EQ(implementedName(vtable, 0), "IDispatchEx") << nameOf(info);
        vtable->Release();
        info->Release();
    }
}

// The published members, in their slots, with the remote forms.
TEST_F(TypeLibrary, IDispatchExAndIServiceProviderCarryTheirPublishedMethods) {
    struct Expected {
        const char* name;
        const char* base;
        std::vector<std::string> methods;
    } expected[] = {
        {"IDispatchEx", "IDispatch", {"GetDispID", "RemoteInvokeEx", "DeleteMemberByName", "DeleteMemberByDispID",
                          "GetMemberProperties", "GetMemberName", "GetNextDispID", "GetNameSpaceParent"}},
        {"IServiceProvider", "IUnknown", {"RemoteQueryService"}},
    };
    for (const Expected& e : expected) {
        ITypeInfo* info = nullptr;
        ASSERT_EQ(library->GetTypeInfo(indexOf(e.name), &info), S_OK);
        TYPEATTR* attributes = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
        std::vector<std::string> methods;
        // cFuncs counts only the methods an interface declares itself, so those of IDispatch and
        // IUnknown do not appear in the expected lists. The descriptions are read by index into a
        // vector, so order matters in the comparison.
        for (WORD f = 0; f < attributes->cFuncs; ++f) {
            FUNCDESC* function = nullptr;
            ASSERT_EQ(info->GetFuncDesc(f, &function), S_OK);
            BSTR name = nullptr;
            UINT count = 0;
            // GetNames would list the method's name first and its parameters after it. Room for
            // one name yields the method's name alone.
            info->GetNames(function->memid, &name, 1, &count);
            methods.push_back(taken(name));
            info->ReleaseFuncDesc(function);
        }
        // The loop reads cFuncs from this block, so it can be released only now.
        info->ReleaseTypeAttr(attributes);
        EXPECT_EQ(methods, e.methods) << nameOf(info);
        // For an interface slot 0 is its base. These two bases are not among the library's own
        // seven types, so the reference has to resolve into another type library.
        EXPECT_EQ(implementedName(info, 0), e.base) << nameOf(info);
        info->Release();
    }
}

}  // namespace
