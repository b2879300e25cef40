/*
 * Checks a small program that broadcasts an environment change, first as a function and then as a
 * built executable. Two tests pass recordingSend to broadcastEnvironmentChange, so no real window
 * is messaged; they set the shared answer beforehand, and the first also reads the shared sent
 * list afterwards. The other two locate the executable beside this test, inspect its header and
 * manifest as plain data, and run it for its exit code.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "Broadcast.h"

namespace {

struct SentMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    // Copied out of lParam during the call, so the record does not depend on how long the sender
    // keeps its buffer.
    std::string lParamText;
    UINT flags;
    UINT timeout;
    bool hasResult;
};

std::vector<SentMessage> sent;
LRESULT answer = 0;

LRESULT WINAPI recordingSend(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                             PDWORD_PTR result) {
    // Reads lParam as narrow, zero-terminated text, so this recorder fits only a sender that
    // passes such a string.
    sent.push_back({window, message, wParam, reinterpret_cast<const char*>(lParam), flags, timeout, result != nullptr});
    return answer;
}

// The directory of this test program, where the build puts Settingcast too.
std::wstring besideThisProgram(const wchar_t* file) {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    // For C:\t\a.exe the last separator is at 4, so five characters, C:\t\, are kept. Without a
    // separator npos + 1 wraps to 0 and the bare file name is returned.
    return folder.substr(0, folder.find_last_of(L"\\/") + 1) + file;
}

std::wstring programPath() {
    std::string narrow = SETTINGCAST_PROGRAM;
    return besideThisProgram(std::wstring(narrow.begin(), narrow.end()).c_str());
}

// Runs the program with a command line and returns its exit code.
DWORD runProgram(const std::wstring& arguments) {
    // The quotes keep a path with spaces in one piece, because CreateProcessW takes the program
    // from the command line here.
    std::wstring commandLine = L"\"" + programPath() + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 0xDEADBEEF;
    // A program still running after 30 seconds gives STILL_ACTIVE (259) below, which also fails a
    // comparison with 0.
    WaitForSingleObject(process.hProcess, 30000);
    DWORD code = 0xDEADBEEF;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

}  // namespace

TEST(Settingcast, BroadcastsTheEnvironmentChangeOnceToEveryTopLevelWindow) {
    sent.clear();
    answer = 1;
    broadcastEnvironmentChange(&recordingSend);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].window, HWND_BROADCAST);
    EXPECT_EQ(sent[0].message, static_cast<UINT>(WM_SETTINGCHANGE));
    EXPECT_EQ(sent[0].wParam, 0u);
    EXPECT_EQ(sent[0].lParamText, "Environment");
    EXPECT_EQ(sent[0].flags, static_cast<UINT>(SMTO_ABORTIFHUNG));
    EXPECT_EQ(sent[0].timeout, 5000u);
    EXPECT_TRUE(sent[0].hasResult);
}

TEST(Settingcast, ExitCodeFollowsTheBroadcastResult) {
    // Positive results must give exit code 0, zero and negative ones 1. In a 32-bit LRESULT,
    // 0x7FFFFFFF and 0x80000000 are the two extremes.
    struct Case { LRESULT returned; int exitCode; } cases[] = {
        {1, 0}, {0x7FFFFFFF, 0}, {0, 1}, {-1, 1}, {static_cast<LRESULT>(0x80000000u), 1},
    };
    for (const Case& c : cases) {
        answer = c.returned;
        EXPECT_EQ(broadcastEnvironmentChange(&recordingSend), c.exitCode) << c.returned;
    }
}

TEST(Settingcast, ProgramIsGraphicalAndRunsAsInvoker) {
    HANDLE file = CreateFileW(programPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<char> image(GetFileSize(file, nullptr));
    DWORD read = 0;
    ReadFile(file, image.data(), static_cast<DWORD>(image.size()), &read, nullptr);
    CloseHandle(file);
    ASSERT_GT(read, sizeof(IMAGE_DOS_HEADER));
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image.data() + dos->e_lfanew);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI) << "a console would open";

    // Mapped as data, so none of the program's code runs. The manifest text is copied before
    // FreeLibrary because the resource memory belongs to the mapping.
    HMODULE module = LoadLibraryExW(programPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr) << "no manifest";
    std::string manifest(static_cast<const char*>(LockResource(LoadResource(module, found))),
                         SizeofResource(module, found));
    FreeLibrary(module);
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos) << manifest;
}

TEST(Settingcast, ProgramExitsZeroAfterABroadcastWhateverItsCommandLine) {
    EXPECT_EQ(runProgram(L""), 0u);
    EXPECT_EQ(runProgram(L"--verbose extra arguments"), 0u);
}
