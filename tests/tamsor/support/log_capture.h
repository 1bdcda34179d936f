#pragma once

// Collects what the core library logs while it is alive.

#include "log/log.h"

#include <mutex>
#include <string>

namespace tamsor::test {

class LogCapture
{
public:
    // With `withSeverity`, each line starts with the record's severity as a
    // number and ": ".
    explicit LogCapture(bool withSeverity = false)
        : handler_([this, withSeverity](severity level, const std::string& message) {
              const std::lock_guard lock(mutex_);
              if (withSeverity && level >= 0)
                  text_ += std::to_string(static_cast<int>(level)) + ": ";
              text_ += message;
              // As a text stream output writes it: a line break unless the message ends in one.
              if (message.empty() || message.back() != '\n')
                  text_ += '\n';
          })
    {}
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line logged so far, each ended by a line feed.
    std::string text() const
    {
        const std::lock_guard lock(mutex_);
        return text_;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
    // Last, so that it stops handing records over before the text goes.
    ScopedLogHandler handler_;
};

} // namespace tamsor::test
