#pragma once
// Captures the records of the "FireBreath" logger while it lives.

#include <log4cplus/appender.h>
#include <log4cplus/loglevel.h>

#include <mutex>
#include <string>
#include <vector>

struct CapturedRecord {
    log4cplus::LogLevel level;
    std::string message;  // the record's whole text
    std::string file;
    int line;
    std::string function;
};

class LogCapture {
public:
    // Attaches a capturing appender and sets the logger to TRACE.
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedRecord> records() const;
    // The messages only (the text after the second " - "), in order.
    std::vector<std::string> messages() const;
    void clear();

private:
    log4cplus::SharedAppenderPtr appender;
};
