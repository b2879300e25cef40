#pragma once
// The kit's logging: one log4cplus logger, "FireBreath".
//
// FBLOG_INFO(function, message) and its siblings write one record whose text
// is  file ":" line " - " function " - " message  (file without its folder).
// The message may be anything that streams into a std::ostream.

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace FB {
namespace Log {

enum LogMethod {
    LogMethod_Console = 1,  // the debugger's output (standard error outside Windows)
    LogMethod_File = 2,     // a file at the entry's path
};

enum LogLevel {
    LogLevel_Trace = 1,
    LogLevel_Debug = 2,
    LogLevel_Info = 4,
    LogLevel_Warn = 8,
    LogLevel_Error = 16,
};

typedef std::vector<std::pair<LogMethod, std::string>> LogMethodList;

// Start of logging with the factory's choices: the level goes to the logger
// (1 Trace, 2 Debug, 4 Info, 16 Error, anything else Warn) and one output per
// entry is attached, each with a TTCC layout dated "%m-%d-%y %H:%M:%S,%q".
void initLogging(const LogMethodList& methods, LogLevel level);
// End of logging: the outputs that initLogging attached are removed.
void stopLogging();

// Name of the one logger.
const char* loggerName();

void trace(const std::string& file, int line, const std::string& function, const std::string& message);
void debug(const std::string& file, int line, const std::string& function, const std::string& message);
void info(const std::string& file, int line, const std::string& function, const std::string& message);
void warn(const std::string& file, int line, const std::string& function, const std::string& message);
void error(const std::string& file, int line, const std::string& function, const std::string& message);
void fatal(const std::string& file, int line, const std::string& function, const std::string& message);

}  // namespace Log
}  // namespace FB

#define FBLOG_WRITE_(level, function, message)                                  \
    do {                                                                         \
        std::ostringstream fblog_text_;                                          \
        fblog_text_ << message;                                                  \
        ::FB::Log::level(__FILE__, __LINE__, function, fblog_text_.str());       \
    } while (0)

#define FBLOG_TRACE(function, message) FBLOG_WRITE_(trace, function, message)
#define FBLOG_DEBUG(function, message) FBLOG_WRITE_(debug, function, message)
#define FBLOG_INFO(function, message) FBLOG_WRITE_(info, function, message)
#define FBLOG_WARN(function, message) FBLOG_WRITE_(warn, function, message)
#define FBLOG_ERROR(function, message) FBLOG_WRITE_(error, function, message)
#define FBLOG_FATAL(function, message) FBLOG_WRITE_(fatal, function, message)
