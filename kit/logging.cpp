/*
 * Sends the kit's log records to log4cplus. initLogging sets the logger's level and attaches the
 * chosen outputs, which it remembers in a list under a mutex; stopLogging removes those same
 * outputs. The functions from trace to fatal hand their arguments to write, which drops a record
 * below the level and otherwise formats it and passes it on without taking that mutex.
 */
#include "logging.h"

#include <log4cplus/consoleappender.h>
#include <log4cplus/fileappender.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>
#ifdef _WIN32
#include <log4cplus/win32debugappender.h>
#endif

#include <memory>
#include <mutex>

namespace FB {
namespace Log {

namespace {

std::mutex appendersMutex;
// Guarded by appendersMutex. Remembering the outputs lets stopLogging leave alone those that other
// code attached to the same logger.
std::vector<log4cplus::SharedAppenderPtr> attachedAppenders;

log4cplus::Logger logger() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("FireBreath")); }

// Both separators count, so "kit/a\b.cpp" gives "b.cpp"; a path without either comes back whole.
std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// No LogLevel stands for fatal, and the highest threshold on offer is Error, so fatal records pass
// whichever level is chosen.
log4cplus::LogLevel toLog4cplus(LogLevel level) {
    switch (level) {
    case LogLevel_Trace: return log4cplus::TRACE_LOG_LEVEL;
    case LogLevel_Debug: return log4cplus::DEBUG_LOG_LEVEL;
    case LogLevel_Info: return log4cplus::INFO_LOG_LEVEL;
    case LogLevel_Error: return log4cplus::ERROR_LOG_LEVEL;
    default: return log4cplus::WARN_LOG_LEVEL;
    }
}

void write(log4cplus::LogLevel level, const std::string& file, int line, const std::string& function,
           const std::string& message) {
    log4cplus::Logger log = logger();
    // Tested before the text is put together, so a disabled record costs no formatting here.
    if (!log.isEnabledFor(level)) return;
    std::string name = baseName(file);
    std::string text = name + ":" + std::to_string(line) + " - " + function + " - " + message;
    // forcedLog skips the level test, which has already been made above.
    log.forcedLog(level, LOG4CPLUS_STRING_TO_TSTRING(text), name.c_str(), line, function.c_str());
}

// Returns an empty pointer for a method it does not know, which initLogging skips.
log4cplus::SharedAppenderPtr makeAppender(LogMethod method, const std::string& path) {
    log4cplus::SharedAppenderPtr appender;
    if (method == LogMethod_Console) {
#ifdef _WIN32
        appender = log4cplus::SharedAppenderPtr(new log4cplus::Win32DebugAppender());
#else
        appender = log4cplus::SharedAppenderPtr(new log4cplus::ConsoleAppender(true /* standard error */));
#endif
    } else if (method == LogMethod_File) {
        appender = log4cplus::SharedAppenderPtr(new log4cplus::FileAppender(LOG4CPLUS_STRING_TO_TSTRING(path)));
    } else {
        return appender;
    }
    // The date format goes through the properties: the constructor's own
    // arguments are only flags.
    log4cplus::helpers::Properties layout;
    layout.setProperty(LOG4CPLUS_TEXT("DateFormat"), LOG4CPLUS_TEXT("%m-%d-%y %H:%M:%S,%q"));
    // The appender takes ownership of the layout.
    appender->setLayout(std::unique_ptr<log4cplus::Layout>(new log4cplus::TTCCLayout(layout)));
    return appender;
}

}  // namespace

const char* loggerName() { return "FireBreath"; }

// The level is set even when the list is empty. A second call without stopLogging in between adds
// its outputs to the earlier ones.
void initLogging(const LogMethodList& methods, LogLevel level) {
    std::lock_guard<std::mutex> lock(appendersMutex);
    log4cplus::Logger log = logger();
    log.setLogLevel(toLog4cplus(level));
    for (const auto& entry : methods) {
        log4cplus::SharedAppenderPtr appender = makeAppender(entry.first, entry.second);
        if (!appender) continue;
        log.addAppender(appender);
        attachedAppenders.push_back(appender);
    }
}

void stopLogging() {
    std::lock_guard<std::mutex> lock(appendersMutex);
    log4cplus::Logger log = logger();
    // Detaches the outputs but leaves the logger's level as initLogging set it.
    for (auto& appender : attachedAppenders) log.removeAppender(appender);
    attachedAppenders.clear();
}

void trace(const std::string& f, int l, const std::string& fn, const std::string& m) { write(log4cplus::TRACE_LOG_LEVEL, f, l, fn, m); }
void debug(const std::string& f, int l, const std::string& fn, const std::string& m) { write(log4cplus::DEBUG_LOG_LEVEL, f, l, fn, m); }
void info(const std::string& f, int l, const std::string& fn, const std::string& m) { write(log4cplus::INFO_LOG_LEVEL, f, l, fn, m); }
void warn(const std::string& f, int l, const std::string& fn, const std::string& m) { write(log4cplus::WARN_LOG_LEVEL, f, l, fn, m); }
void error(const std::string& f, int l, const std::string& fn, const std::string& m) { write(log4cplus::ERROR_LOG_LEVEL, f, l, fn, m); }
void fatal(const std::string& f, int l, const std::string& fn, const std::string& m) { write(log4cplus::FATAL_LOG_LEVEL, f, l, fn, m); }

}  // namespace Log
}  // namespace FB
