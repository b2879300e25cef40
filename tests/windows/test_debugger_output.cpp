// The kit's console logging method writes to the debugger's output on
// Windows. Without a debugger, OutputDebugString raises a debug-print
// exception that a vectored handler sees before the system swallows it.
#include <gtest/gtest.h>

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "logging.h"

namespace {

#ifndef DBG_PRINTEXCEPTION_WIDE_C
#define DBG_PRINTEXCEPTION_WIDE_C 0x4001000AL
#endif

std::mutex printedMutex;
std::vector<std::string> printed;

// Only observes: each path returns EXCEPTION_CONTINUE_SEARCH, so the exception goes on to whatever
// would have handled it.
LONG CALLBACK catchDebugPrint(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    // Both debug-print codes carry the text's length first and its address second, so a record
    // with fewer than two parameters has no text to read.
    if (record->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
    std::string text;
    if (record->ExceptionCode == DBG_PRINTEXCEPTION_C) {
        text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    } else if (record->ExceptionCode == DBG_PRINTEXCEPTION_WIDE_C) {
        for (const wchar_t* c = reinterpret_cast<const wchar_t*>(record->ExceptionInformation[1]); *c; ++c)
            text.push_back(static_cast<char>(*c));
    } else {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    // The handler runs on the thread that raised the exception, which need not be the test's own.
    std::lock_guard<std::mutex> lock(printedMutex);
    printed.push_back(text);
    return EXCEPTION_CONTINUE_SEARCH;
}

class DebuggerOutput : public ::testing::Test {
protected:
    void SetUp() override {
        printed.clear();
        // The first argument, 1, puts this handler at the head of the list, ahead of those
        // registered earlier.
        handler = AddVectoredExceptionHandler(1, catchDebugPrint);
        ASSERT_NE(handler, nullptr);
    }
    void TearDown() override { RemoveVectoredExceptionHandler(handler); }

    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(printedMutex);
        std::vector<std::string> out;
        // Swapping hands over the lines and empties the shared list in one locked step.
        out.swap(printed);
        return out;
    }

    void* handler = nullptr;
};

}  // namespace

TEST_F(DebuggerOutput, ConsoleMethodWritesTTCCRecordsThere) {
    FB::Log::initLogging({{FB::Log::LogMethod_Console, ""}}, FB::Log::LogLevel_Info);
    // Of the three calls just the middle one may arrive: this one is below the Info level and the
    // last follows stopLogging. A size of exactly 1 proves both.
    FBLOG_DEBUG("Widget::run", "below the level");
    FBLOG_INFO("Widget::run", "to the debugger");
    FB::Log::stopLogging();
    FBLOG_INFO("Widget::run", "after the end of logging");

    std::vector<std::string> lines = take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("INFO FireBreath"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" - Widget::run - to the debugger"), std::string::npos) << lines[0];
}
