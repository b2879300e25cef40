/*
 * Checks the FBLOG macros and the start and stop of logging by what ends up in log4cplus. Two
 * tests read records back through a LogCapture, one reads the level set on the logger
 * "FireBreath", and one reads the file that the file method wrote. The logger is shared by the
 * whole process, so each initLogging here is followed by a stopLogging before the test ends.
 */
#include <gtest/gtest.h>

#include <log4cplus/logger.h>

#include "LogCapture.h"
#include "logging.h"

TEST(KitLogging, RecordsCarryFileLineFunctionAndMessage) {
    LogCapture capture;
    // __LINE__ + 1 stands for the macro call directly below. Nothing may come between the two, not
    // even a blank line, or the expected number is wrong.
    const int debugLine = __LINE__ + 1;
    FBLOG_DEBUG("Widget::start", "ok widget init");
    const int infoLine = __LINE__ + 1;
    FBLOG_INFO("Widget::stop", "count " << 3);

    std::vector<CapturedRecord> records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, log4cplus::DEBUG_LOG_LEVEL);
    EXPECT_EQ(records[0].message,
              "test_logging.cpp:" + std::to_string(debugLine) + " - Widget::start - ok widget init");
    EXPECT_EQ(records[0].file, "test_logging.cpp");
    EXPECT_EQ(records[0].line, debugLine);
    EXPECT_EQ(records[0].function, "Widget::start");
    EXPECT_EQ(records[1].level, log4cplus::INFO_LOG_LEVEL);
    EXPECT_EQ(records[1].message, "test_logging.cpp:" + std::to_string(infoLine) + " - Widget::stop - count 3");
    // messages() yields the bare text, without the "file:line - function - " prefix that the
    // message of a record carries.
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"ok widget init", "count 3"}));
}

TEST(KitLogging, StartOfLoggingMapsTheLevel) {
    struct Case { FB::Log::LogLevel level; log4cplus::LogLevel expected; } cases[] = {
        {FB::Log::LogLevel_Trace, log4cplus::TRACE_LOG_LEVEL}, {FB::Log::LogLevel_Debug, log4cplus::DEBUG_LOG_LEVEL},
        {FB::Log::LogLevel_Info, log4cplus::INFO_LOG_LEVEL},   {FB::Log::LogLevel_Error, log4cplus::ERROR_LOG_LEVEL},
        {FB::Log::LogLevel_Warn, log4cplus::WARN_LOG_LEVEL},   {static_cast<FB::Log::LogLevel>(3), log4cplus::WARN_LOG_LEVEL},
    };
    log4cplus::Logger logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("FireBreath"));
    for (const Case& c : cases) {
        FB::Log::initLogging({}, c.level);
        EXPECT_EQ(logger.getLogLevel(), c.expected) << c.level;
        // Stopping inside the loop lets each case start from stopped logging, so no level is
        // carried over from the case before.
        FB::Log::stopLogging();
    }
}

TEST(KitLogging, ADebugLevelLoggerDropsTraceRecords) {
    LogCapture capture;
    FB::Log::initLogging({}, FB::Log::LogLevel_Debug);
    FBLOG_TRACE("f", "hidden");
    FBLOG_DEBUG("f", "shown");
    FB::Log::stopLogging();
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"shown"});
}

TEST(KitLogging, FileMethodWritesTTCCRecordsToItsPath) {
    std::string path = ::testing::TempDir() + "tov_kit_log.txt";
    // A file left by an earlier run could satisfy the searches below by itself.
    std::remove(path.c_str());
    FB::Log::initLogging({{FB::Log::LogMethod_File, path}}, FB::Log::LogLevel_Info);
    FBLOG_INFO("Widget::run", "to the file");
    FB::Log::stopLogging();
    FBLOG_INFO("Widget::run", "after the end of logging");

    FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char buffer[4096] = {};
    size_t length = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    std::string text(buffer, length);
    EXPECT_NE(text.find("INFO FireBreath"), std::string::npos) << text;
    // Dated "%m-%d-%y %H:%M:%S,%q": mm-dd-yy hh:mm:ss,mmm at the start.
    ASSERT_GE(text.size(), 21u);
    // The date fills indexes 0 to 7 with dashes at 2 and 5, the space is at 8, the time fills 9 to
    // 16, the comma is at 17 and the milliseconds end at 20, which makes the 21 characters
    // required above.
    for (size_t i : {2u, 5u}) EXPECT_EQ(text[i], '-') << text;
    EXPECT_EQ(text[8], ' ') << text;
    EXPECT_EQ(text[17], ',') << text;
    EXPECT_NE(text.find(" - Widget::run - to the file"), std::string::npos) << text;
    EXPECT_EQ(text.find("after the end of logging"), std::string::npos) << text;
    std::remove(path.c_str());
}
