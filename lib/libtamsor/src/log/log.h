#pragma once

// The core library's log. Boost.Log does the work behind these functions; no
// caller sees it.

#include <cstdint>
#include <functional>
#include <ios>
#include <memory>
#include <sstream>
#include <string>

namespace tamsor {

// Severities in rising gravity; written "DBG", "INF", "WRN", "ERR" (any other
// value "UNK").
enum severity : int
{
    debug,
    info,
    warning,
    error
};

// Logs one record. The process-wide logger is made on the first record
// together with its console output (standard error). Any thread may log.
void writeLog(severity level, const std::string& message);

// Collects one record with operator<< and logs it when it goes out of scope:
//   TAMSOR_LOG(warning) << "Could not read " << path;
class LogRecord
{
public:
    explicit LogRecord(severity level) : level_(level) {}
    LogRecord(const LogRecord&) = delete;
    LogRecord& operator=(const LogRecord&) = delete;
    ~LogRecord() { writeLog(level_, text_.str()); }

    template <typename T>
    LogRecord& operator<<(const T& value)
    {
        text_ << value;
        return *this;
    }
    // Stream manipulators such as std::setprecision and std::hex.
    LogRecord& operator<<(std::ostream& (*manipulator)(std::ostream&))
    {
        manipulator(text_);
        return *this;
    }
    LogRecord& operator<<(std::ios_base& (*manipulator)(std::ios_base&))
    {
        manipulator(text_);
        return *this;
    }

private:
    severity level_;
    std::ostringstream text_;
};

// Adds the asynchronous console output on the standard error log stream, unless
// it is already there. The logger does this when it is made.
void setupConsoleLogging();

// The least severity the console shows (every record by default); the file
// output and handlers still get every record. May be called before the first
// record.
void setConsoleSeverity(severity minimum);

// Adds the asynchronous rotating file output: `filePath` is written for the
// whole run and handed to the collector of `directory` when it reaches
// `rotationSize` bytes (renamed with a running number) and at shut-down (under
// its own name); the collector keeps at most `maxFiles` files in the directory,
// counting every file there. Throws when the output cannot be made.
void setupFileLogging(const std::string& directory, const std::string& filePath,
                      std::uintmax_t rotationSize = 20 * 1024 * 1024, std::size_t maxFiles = 20);

// Hands every record logged while it lives (its severity and message, from
// the thread that logs it) to the handler as well as to the outputs; for tests
// and in-program views of the log. The handler may be called from any thread.
class ScopedLogHandler
{
public:
    using Handler = std::function<void(severity, const std::string&)>;
    explicit ScopedLogHandler(Handler handler);
    ~ScopedLogHandler();
    ScopedLogHandler(const ScopedLogHandler&) = delete;
    ScopedLogHandler& operator=(const ScopedLogHandler&) = delete;

private:
    struct Sink;
    std::shared_ptr<Sink> sink_;
};

// Removes both outputs, waits for their writer threads and writes what is still
// queued. Records logged afterwards reach no output. Runs by itself at normal
// process exit (std::exit or the end of main), so nothing queued is lost then.
void shutdownLogging();

} // namespace tamsor

#define TAMSOR_LOG(sev) ::tamsor::LogRecord(::tamsor::sev)
