// The resources of npTovJSv1.0.1.dll, read the way Windows and browsers read
// them: the version resource (fixed part, every string in order, the
// translation), the string table, the manifest, the two registry scripts and
// the type library.

#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "PluginGuids.h"
#include "WinPlugin.h"

namespace {

using winplugin::library;
using winplugin::narrow;
using winplugin::widen;

// Returning TRUE keeps the enumeration going. FALSE would end it at the first language and hide a
// second one. The last argument carries the address of the caller's set.
BOOL CALLBACK addLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR found) {
    reinterpret_cast<std::set<WORD>*>(found)->insert(language);
    return TRUE;
}

// The languages a resource exists in.
std::set<WORD> languagesOf(LPCWSTR type, LPCWSTR name) {
    // For a resource that does not exist the enumeration fails and the set stays empty, which the
    // comparison with {1033} then reports.
    std::set<WORD> found;
    EnumResourceLanguagesW(library(), type, name, &addLanguage, reinterpret_cast<LONG_PTR>(&found));
    return found;
}

// Resource data has no terminator, so the length comes from SizeofResource. The bytes are copied
// out of memory that belongs to the module. A resource that is not found gives an empty string,
// which a test can use to show its absence.
std::string resourceBytes(LPCWSTR type, LPCWSTR name) {
    HRSRC found = FindResourceW(library(), name, type);
    if (!found) return std::string();
    return std::string(static_cast<const char*>(LockResource(LoadResource(library(), found))),
                       SizeofResource(library(), found));
}

TEST(WinPluginResources, EveryResourceIsUsEnglishOnly) {
    ASSERT_NE(library(), nullptr);
    // Strings are stored in blocks of sixteen, and block n holds the ids from (n - 1) * 16 to n *
    // 16 - 1. Block 7 thus covers 96 to 111, where string 100 lies.
    const std::pair<LPCWSTR, LPCWSTR> resources[] = {
        {L"REGISTRY", MAKEINTRESOURCEW(101)}, {L"REGISTRY", MAKEINTRESOURCEW(103)},
        {L"TYPELIB", MAKEINTRESOURCEW(1)},    {MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(7)},  // string block 7
        {MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1)},                                        // version
        {MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(2)},                                        // manifest
    };
    // 1033 is 0x0409, US English. The sets must be equal, so a further neutral copy would fail
    // too. In the message a type may be a number in place of a pointer, and IS_INTRESOURCE must
    // decide this before the text is read.
    for (const auto& resource : resources)
        EXPECT_EQ(languagesOf(resource.first, resource.second), std::set<WORD>{1033})
            << (IS_INTRESOURCE(resource.first) ? std::to_string(reinterpret_cast<uintptr_t>(resource.first))
                                               : narrow(resource.first));
}

// One node of a version resource: key, text or binary value, children.
struct VersionNode {
    std::wstring key;
    // Decides which value field is filled: textValue when true, words when false. A node without a
    // value leaves both empty.
    bool text = false;
    std::wstring textValue;
    std::vector<WORD> words;
    std::vector<VersionNode> children;
};

// Adds 3 and clears the two lowest bits, so 5 becomes 8 and 8 stays 8.
size_t alignedTo4(size_t offset) { return (offset + 3) & ~size_t(3); }

// Reads one node and calls itself for the children. A node is three WORDs (total length, value
// length, type), then the key, the value and the children, each starting on a 4-byte boundary.
// Offsets count from the node's start, so data itself must be aligned to 4 within the block for
// the padding to come out right.
VersionNode parseVersionNode(const BYTE* data, size_t size) {
    VersionNode node;
    auto header = reinterpret_cast<const WORD*>(data);
    // The stored length is capped at the bytes the parent has left, and that bounds the search for
    // children below.
    size_t length = std::min<size_t>(header[0], size), valueLength = header[1];
    node.text = header[2] == 1;
    auto key = reinterpret_cast<const wchar_t*>(data + 6);
    node.key = key;
    // The key follows the 6 header bytes and takes two bytes a character, terminator included. For
    // FileVersion, with 11 characters, that is 6 + 24 = 30, so the value starts at 32.
    size_t offset = alignedTo4(6 + (node.key.size() + 1) * 2);
    if (valueLength) {
        if (node.text) {
            // Counted in characters, the terminator included.
            node.textValue.assign(reinterpret_cast<const wchar_t*>(data + offset), valueLength);
            while (!node.textValue.empty() && node.textValue.back() == L'\0') node.textValue.pop_back();
            // The value length of a text node counts characters, so it is doubled to get bytes:
            // "1.0.1" with its terminator is 6 characters, or 12 bytes. In a binary node the
            // length is in bytes already.
            offset += valueLength * 2;
        } else {
            auto words = reinterpret_cast<const WORD*>(data + offset);
            // Four bytes of value give two words, as in the Translation node.
            node.words.assign(words, words + valueLength / 2);
            offset += valueLength;
        }
    }
    offset = alignedTo4(offset);
    // A child needs at least its 6 header bytes, so a shorter rest is taken as padding.
    while (offset + 6 <= length) {
        size_t childLength = *reinterpret_cast<const WORD*>(data + offset);
        // A length of 0 would leave the offset where it is and the loop would never end.
        if (childLength == 0) break;
        node.children.push_back(parseVersionNode(data + offset, length - offset));
        // The stored length leaves out the padding before the next sibling: a child of 30 bytes at
        // offset 40 ends at 70, and the next one starts at 72.
        offset = alignedTo4(offset + childLength);
    }
    return node;
}

// The version functions take a file path and not a module handle, so the block is read through
// libraryPath(). The pointers VerQueryValueW hands out lead into this block: they need no freeing
// and are valid only while it lives.
class VersionResource : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(library(), nullptr);
        std::wstring path = winplugin::libraryPath();
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        // A size of 0 means that no version information was found.
        ASSERT_GT(size, 0u);
        block.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    }
    std::vector<BYTE> block;
};

TEST_F(VersionResource, FixedPartIsVersionOneZeroOneZeroOfAWindowsDll) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each half packs two 16-bit numbers, so 0x00010000 reads as 1.0, and both halves together as
    // 1.0.1.0.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
    EXPECT_EQ(fixed->dwFileSubtype, 0u);
    EXPECT_EQ(fixed->dwFileDateMS, 0u);
    EXPECT_EQ(fixed->dwFileDateLS, 0u);
}

TEST_F(VersionResource, OneUsEnglishStringTableWithTheElevenKeysInOrderAndTheTranslation) {
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"CompanyName", L"Pemlo"},
        {L"FileDescription", L"Motion control in the browser"},
        {L"FileVersion", L"1.0.1"},
        {L"LegalCopyright", L"Copyright 2026 Pemlo"},
        {L"InternalName", L"npTovJSv1.0.1.dll"},
        {L"OriginalFilename", L"npTovJSv1.0.1.dll"},
        {L"ProductName", L"TovJS"},
        {L"ProductVersion", L"1.0.1"},
        {L"FileExtents", L""},
        {L"FileOpenName", L"TovJS"},
        {L"MIMEType", L"application/x-tov"},
    };
    // The raw layout, for the order and for nothing more than these.
    VersionNode root = parseVersionNode(block.data(), block.size());
    EXPECT_EQ(root.key, L"VS_VERSION_INFO");
    const VersionNode* strings = nullptr;
    const VersionNode* vars = nullptr;
    // The two parts are found by key, so their order in the block does not matter.
    for (const VersionNode& child : root.children) {
        if (child.key == L"StringFileInfo") strings = &child;
        if (child.key == L"VarFileInfo") vars = &child;
    }
    ASSERT_TRUE(strings && vars);
    ASSERT_EQ(strings->children.size(), 1u);
    // The key is the language 0x0409 followed by the code page 0x04E4, both in hexadecimal. It
    // must agree with the pair in the Translation value, because readers build their query path
    // from that pair.
    EXPECT_EQ(strings->children[0].key, L"040904e4");
    std::vector<std::pair<std::wstring, std::wstring>> entries;
    for (const VersionNode& entry : strings->children[0].children) {
        EXPECT_TRUE(entry.text) << narrow(entry.key);
        entries.emplace_back(entry.key, entry.textValue);
    }
    // Comparing vectors checks the order and the number of entries along with their texts.
    // FileExtents must be present although its text is empty.
    EXPECT_EQ(entries, expected);
    ASSERT_EQ(vars->children.size(), 1u);
    EXPECT_EQ(vars->children[0].key, L"Translation");
    EXPECT_EQ(vars->children[0].words, (std::vector<WORD>{0x0409, 0x04E4}));

    // And as browsers ask for them.
    for (const auto& entry : expected) {
        wchar_t* text = nullptr;
        UINT length = 0;
        std::wstring query = L"\\StringFileInfo\\040904e4\\" + entry.first;
        ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length))
            << narrow(entry.first);
        // The reported length can include the terminator. wcsnlen stops at the first null within
        // that length, so the terminator does not become part of the compared string.
        EXPECT_EQ(std::wstring(text, wcsnlen(text, length)), entry.second) << narrow(entry.first);
    }
    WORD* translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
    // Each translation takes 4 bytes, so this length also shows that there is just one.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 0x04E4);
}

TEST(WinPluginResources, StringTableHoldsOnlyString100) {
    ASSERT_NE(library(), nullptr);
    wchar_t text[64];
    // LoadStringW returns the number of characters without the terminator, 7 for npTovJS. It
    // returns 0 when there is no such string, which the loop below relies on.
    ASSERT_EQ(LoadStringW(library(), 100, text, 64), 7);
    EXPECT_EQ(std::wstring(text), L"npTovJS");
    // The rest of its block (96 to 111) is empty.
    for (UINT id = 96; id < 112; ++id) {
        if (id == 100) continue;
        EXPECT_EQ(LoadStringW(library(), id, text, 64), 0) << id;
    }
}

TEST(WinPluginResources, ManifestRunsAsInvokerWithoutUiAccess) {
    ASSERT_NE(library(), nullptr);
    std::string manifest = resourceBytes(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(2));
    ASSERT_FALSE(manifest.empty()) << "no manifest 2";
    // Only this element is looked for, so the rest of the manifest may change. The attributes must
    // keep this order and spacing, since the match is on plain text.
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"), std::string::npos)
        << manifest;
    EXPECT_EQ(resourceBytes(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1)), "") << "only the library's own manifest";
}

// The scripts are indented with tabs; the expected texts below with four
// spaces a level, for legibility.
std::string tabsFromIndent(const std::string& text) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack a newline. It is still converted and gets one, so the result ends
        // in a newline even though the literals below do not.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        size_t spaces = line.find_first_not_of(' ');
        // A line with nothing but spaces has no other character to find, so all of it counts as
        // indent.
        if (spaces == std::string::npos) spaces = line.size();
        // Eight leading spaces become two tabs. The division drops a remainder, so an indent of
        // six spaces gives one tab and loses the other two.
        out += std::string(spaces / 4, '\t') + line.substr(spaces) + "\n";
        start = end + 1;
    }
    return out;
}

// The search goes on after the inserted value, so a value that contains the token is not replaced
// again and the loop ends.
std::string replaced(std::string text, const std::string& token, const std::string& value) {
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
    return text;
}

TEST(WinPluginResources, AppIdScriptNamesTheLibraryAndLeavesTheAppIdToTheRegistrar) {
    ASSERT_NE(library(), nullptr);
    // The comparison is byte for byte, so tabs and plain newline endings count as well. The %...%
    // marks are expected to stand unreplaced in the resource, as they are filled in only at
    // registration.
    EXPECT_EQ(resourceBytes(L"REGISTRY", MAKEINTRESOURCEW(101)), tabsFromIndent(R"(HKCR
{
    NoRemove AppID
    {
        '%APPID%' = s 'FireBreathWin'
        'npTovJSv1.0.1.dll'
        {
            val AppID = s '%APPID%'
        }
    }
})"));
}

// In registrar scripts NoRemove keeps a key when the script is unregistered, which matters for
// keys shared with other software, such as CLSID or Software. ForceRemove deletes the key with
// what is under it before creating it anew, so no old values survive a second registration.
TEST(WinPluginResources, ControlScriptRegistersProgIdsClassMimeTypeApprovalAndBrowserPluginKey) {
    ASSERT_NE(library(), nullptr);
    // The <control> mark stands for the class ID, taken from the same constant the type library is
    // checked against, so the script and the type library cannot drift apart unnoticed. Marks
    // between percent signs are left as they are.
    const std::string expected = replaced(tabsFromIndent(R"(HKCR
{
    Pemlo.TovJS.1 = s 'Motion control in the browser'
    {
        CLSID = s '<control>'
    }
    Pemlo.TovJS = s 'Motion control in the browser'
    {
        CLSID = s '<control>'
        CurVer = s 'Pemlo.TovJS.1'
    }
    NoRemove CLSID
    {
        ForceRemove <control> = s 'Motion control in the browser'
        {
            ProgID = s 'Pemlo.TovJS.1'
            VersionIndependentProgID = s 'Pemlo.TovJS'
            ForceRemove 'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s '%THREADING%'
            }
            val AppID = s '%APPID%'
            ForceRemove 'Control'
            'MiscStatus' = s '0'
            {
                '1' = s '131473'
            }
            'TypeLib' = s '%LIBID%'
            'Version' = s '1'
        }
    }
    NoRemove MIME
    {
        NoRemove Database
        {
            NoRemove 'Content Type'
            {
                'application/x-tov' = s 'Motion control in the browser'
                {
                    val Extension = s ''
                    val CLSID = s '<control>'
                }
            }
        }
    }
}
HKCU
{
    NoRemove Software
    {
        NoRemove Microsoft
        {
            NoRemove Windows
            {
                NoRemove CurrentVersion
                {
                    NoRemove Ext
                    {
                        NoRemove PreApproved
                        {
                            ForceRemove <control>
                        }
                        NoRemove Stats
                        {
                            ForceRemove <control>
                            {
                                iexplore
                                {
                                    AllowedDomains
                                    {
                                        '*'
                                    }
                                    val Count = d ''
                                }
                            }
                        }
                    }
                }
            }
        }
        NoRemove MozillaPlugins
        {
            ForceRemove 'pemlo.com/TovJS'
            {
                val Path = s '%MODULE%'
            }
        }
    }
})"),
                                        "<control>", tov::guids::CLSID_FBControl0);
    EXPECT_EQ(resourceBytes(L"REGISTRY", MAKEINTRESOURCEW(103)), expected);
}

}  // namespace
