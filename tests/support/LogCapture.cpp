/*
 * Keeps the "FireBreath" logger's records in memory for tests to read back. Constructing a
 * LogCapture hangs an appender on the logger; log calls then fill a list guarded by a mutex, and
 * the reading and clearing methods reach it by casting to the concrete appender. The destructor
 * detaches the appender and leaves the logger's level as it is.
 */
#include "LogCapture.h"

#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

namespace {

class CapturingAppender : public log4cplus::Appender {
public:
    // log4cplus needs this call in the most derived destructor, while close() can still be
    // dispatched to this class.
    ~CapturingAppender() override { destructorImpl(); }
    void close() override {}

    std::vector<CapturedRecord> snapshot() const {
        std::lock_guard<std::mutex> lock(mutex);
        return captured;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        captured.clear();
    }

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override {
        std::lock_guard<std::mutex> lock(mutex);
        captured.push_back({event.getLogLevel(), LOG4CPLUS_TSTRING_TO_STRING(event.getMessage()),
                            LOG4CPLUS_TSTRING_TO_STRING(event.getFile()), event.getLine(),
                            LOG4CPLUS_TSTRING_TO_STRING(event.getFunction())});
    }

private:
    mutable std::mutex mutex;
    std::vector<CapturedRecord> captured;
};

log4cplus::Logger fireBreath() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("FireBreath")); }

}  // namespace

LogCapture::LogCapture() : appender(new CapturingAppender()) {
    fireBreath().setLogLevel(log4cplus::TRACE_LOG_LEVEL);
    fireBreath().addAppender(appender);
}

LogCapture::~LogCapture() { fireBreath().removeAppender(appender); }

std::vector<CapturedRecord> LogCapture::records() const {
    return static_cast<CapturingAppender&>(*appender).snapshot();
}

std::vector<std::string> LogCapture::messages() const {
    std::vector<std::string> out;
    for (const CapturedRecord& record : records()) {
        // "a - b - c - d" yields "c - d"; a text with fewer than two separators is returned whole.
        size_t first = record.message.find(" - ");
        size_t second = first == std::string::npos ? first : record.message.find(" - ", first + 3);
        out.push_back(second == std::string::npos ? record.message : record.message.substr(second + 3));
    }
    return out;
}

void LogCapture::clear() { static_cast<CapturingAppender&>(*appender).clear(); }
