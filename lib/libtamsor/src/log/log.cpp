/*
 * Carries log records from one process-wide Boost.Log logger to an asynchronous console output and
 * an optional rotating file output. The first writeLog builds the logger, the console output and
 * the core's global attributes; each output then formats its records with formatRecord on its own
 * thread. setupLogFiles prepares the folder and leaves the rest to setupFileLogging. The set-up
 * functions and shutdownLogging share the sink pointers and fileOutput without a lock, so callers
 * must not let them overlap.
 */
#include "log/log.h"

#include "log/log_files.h"
#include "log/log_sinks_p.h"

#include <boost/core/null_deleter.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/log/attributes/clock.hpp>
#include <boost/log/attributes/counter.hpp>
#include <boost/log/attributes/current_process_id.hpp>
#include <boost/log/attributes/function.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/expressions/message.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/utility/exception_handler.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace logging = boost::log;
namespace sinks = boost::log::sinks;

namespace tamsor {

boost::shared_ptr<ConsoleSink> consoleSink;
boost::shared_ptr<FileSink> fileSink;

namespace {

// The file output hands its last file to the collector at shut-down itself, so
// that the file keeps the name it had during the run.
struct FileOutput
{
    // Kept here because the sink and its backend are already gone when shutdownLogging stores the
    // last file.
    boost::shared_ptr<sinks::file::collector> collector;
    boost::filesystem::path path;
};
// Filled by setupFileLogging together with fileSink and emptied by shutdownLogging.
FileOutput fileOutput;

// The console filter reads this on the logging threads while setConsoleSeverity may write it,
// hence atomic. Relaxed order is enough, as no other data depends on the value.
std::atomic<int> consoleMinimum{debug};

// The asynchronous outputs run a thread each that must not outlive the logging
// core nor meet static destruction half way: the first output made also
// registers their shut-down at exit. Registered after the core exists, it runs
// before the core is destroyed.
void shutdownAtExit()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        logging::core::get();
        std::atexit([] { shutdownLogging(); });
    });
}

// The operating system's thread number: small enough for eight hex digits and
// the one a debugger shows.
std::uint32_t currentThreadNumber()
{
#ifdef _WIN32
    return static_cast<std::uint32_t>(GetCurrentThreadId());
#else
    return static_cast<std::uint32_t>(gettid());
#endif
}

const char* severityText(severity value)
{
    switch (value) {
    case debug:
        return "DBG";
    case info:
        return "INF";
    case warning:
        return "WRN";
    case error:
        return "ERR";
    }
    return "UNK";
}

// "[%1%] [%2%] [%3%]    %4%": local time with microseconds, thread, severity, message.
void formatRecord(const logging::record_view& record, logging::formatting_ostream& stream)
{
    // A usual prefix takes 51 characters: 28 for the time, 12 for the thread, 5 for the severity,
    // two single spaces and the four at the end. snprintf would cut a longer one rather than
    // overrun the array.
    char prefix[96];
    const auto stamp = logging::extract<boost::posix_time::ptime>("TimeStamp", record);
    const auto thread = logging::extract<std::uint32_t>("ThreadID", record);
    const auto level = logging::extract<severity>("Severity", record);
    int year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0;
    long long micros = 0;
    // A special time such as not_a_date_time has no calendar fields; the zeros above are printed
    // instead.
    if (stamp && !stamp->is_special()) {
        const auto date = stamp->date().year_month_day();
        const auto time = stamp->time_of_day();
        year = date.year;
        month = date.month;
        day = date.day;
        hours = static_cast<int>(time.hours());
        minutes = static_cast<int>(time.minutes());
        seconds = static_cast<int>(time.seconds());
        // The length of a tick depends on how Boost.DateTime is built, so the count is scaled: at
        // 1,000,000,000 ticks a second, 1,234,000 ticks become 1234 microseconds. Multiplying
        // first matters, since the integer division would otherwise give 0.
        micros = static_cast<long long>(time.fractional_seconds() * 1000000 / time.ticks_per_second());
    }
    std::snprintf(prefix, sizeof prefix, "[%04d-%02d-%02d %02d:%02d:%02d.%06lld] [0x%08x] [%s]    ", year, month, day,
                  hours, minutes, seconds, micros, thread ? *thread : 0u, level ? severityText(*level) : "UNK");
    stream << prefix;
    if (const auto message = logging::extract<std::string>("Message", record))
        stream << *message;
}

} // namespace

BOOST_LOG_GLOBAL_LOGGER_INIT(logger, boost::log::sources::severity_logger_mt<severity>)
{
    // Nothing called from here may use writeLog, which would enter this initialisation again.
    setupConsoleLogging();
    const auto core = logging::core::get();
    core->add_global_attribute("LineID", logging::attributes::counter<unsigned int>(1));
    core->add_global_attribute("TimeStamp", logging::attributes::local_clock());
    core->add_global_attribute("ProcessID", logging::attributes::current_process_id());
    // Evaluated for each record on the thread that logs it, so the output's own thread still
    // prints the right number. formatRecord extracts it as std::uint32_t; another return type here
    // would print as 0.
    core->add_global_attribute("ThreadID", logging::attributes::make_function(&currentThreadNumber));
    return boost::log::sources::severity_logger_mt<severity>();
}

void writeLog(severity level, const std::string& message)
{
    try {
        BOOST_LOG_SEV(logger::get(), level) << message;
    } catch (...) {
        // Logging must never stop the program.
    }
}

namespace {

// Hands each record to a function, on the logging thread.
class HandlerBackend : public sinks::basic_sink_backend<sinks::synchronized_feeding>
{
public:
    explicit HandlerBackend(ScopedLogHandler::Handler handler) : handler_(std::move(handler)) {}

    // With synchronized_feeding the frontend passes one record at a time, so threads that log
    // together wait for each other here. A handler that logs gets its own record back as well.
    void consume(const logging::record_view& record)
    {
        const auto level = logging::extract<severity>("Severity", record);
        const auto message = logging::extract<std::string>("Message", record);
        // A record without a severity arrives as -1, which is none of the enum's values, and one
        // without a message as an empty string.
        handler_(level ? *level : static_cast<severity>(-1), message ? *message : std::string());
    }

private:
    ScopedLogHandler::Handler handler_;
};

} // namespace

struct ScopedLogHandler::Sink
{
    boost::shared_ptr<sinks::sink> frontend; // a synchronous frontend of a HandlerBackend
};

ScopedLogHandler::ScopedLogHandler(Handler handler) : sink_(std::make_shared<Sink>())
{
    logger::get(); // the core's attributes exist before the first record reaches the handler
    sink_->frontend = boost::make_shared<sinks::synchronous_sink<HandlerBackend>>(
        boost::make_shared<HandlerBackend>(std::move(handler)));
    logging::core::get()->add_sink(sink_->frontend);
}

ScopedLogHandler::~ScopedLogHandler()
{
    logging::core::get()->remove_sink(sink_->frontend);
}

void setupConsoleLogging()
{
    // A second sink would print each record twice.
    if (consoleSink)
        return;
    shutdownAtExit();
    auto backend = boost::make_shared<sinks::text_ostream_backend>();
    // std::clog is not owned by the log, so the shared pointer must not delete it.
    backend->add_stream(boost::shared_ptr<std::ostream>(&std::clog, boost::null_deleter()));
    backend->auto_flush(true);
    consoleSink = boost::make_shared<ConsoleSink>(backend);
    consoleSink->set_formatter(&formatRecord);
    // Runs on the logging thread before the record is queued, so refused records cost the console
    // thread nothing. With the minimum at warning (2), info (1) is refused and error (3) passes; a
    // record without a severity passes too.
    consoleSink->set_filter([](const logging::attribute_value_set& values) {
        const auto level = logging::extract<severity>("Severity", values);
        return !level || int(*level) >= consoleMinimum.load(std::memory_order_relaxed);
    });
    // Added last, so that no record meets the sink before its formatter and filter are set.
    logging::core::get()->add_sink(consoleSink);
}

void setConsoleSeverity(severity minimum)
{
    // Needs no sink, as the filter reads the value afresh for each record.
    consoleMinimum.store(int(minimum), std::memory_order_relaxed);
}

void setupFileLogging(const std::string& directory, const std::string& filePath, std::uintmax_t rotationSize,
                      std::size_t maxFiles)
{
    namespace keywords = logging::keywords;
    const boost::filesystem::path path(filePath);
    // "run.log" gives "run.%N.log", where the backend replaces %N with its running number.
    const boost::filesystem::path rotatedName = path.stem().native() + ".%N" + path.extension().native();
    // Without a final rotation the backend leaves the last file alone when it is destroyed, and
    // shutdownLogging can store it under its own name.
    auto backend = boost::make_shared<sinks::text_file_backend>(
        keywords::file_name = path, keywords::target_file_name = rotatedName, keywords::rotation_size = rotationSize,
        keywords::enable_final_rotation = false, keywords::auto_flush = true);
    auto collector = sinks::file::make_collector(keywords::target = boost::filesystem::path(directory),
                                                 keywords::max_files = maxFiles, keywords::min_free_space = 0);
    backend->set_file_collector(collector);
    // Counts the files of earlier runs, whatever their names; otherwise maxFiles would limit this
    // run's files only.
    backend->scan_for_files(sinks::file::scan_all, true);

    shutdownAtExit();
    // The new backend and collector exist by now, so an exception while making them leaves the
    // earlier file output in place.
    if (fileSink)
        logging::core::get()->remove_sink(fileSink);
    fileSink = boost::make_shared<FileSink>(backend);
    // An error on the writer thread, such as a full disk, is swallowed there; escaping the thread
    // it would end the program.
    fileSink->set_exception_handler(logging::make_exception_suppressor());
    fileSink->set_formatter(&formatRecord);
    fileOutput = {collector, path};
    logging::core::get()->add_sink(fileSink);
}

void shutdownLogging()
{
    const auto core = logging::core::get();
    if (consoleSink) {
        // The order matters: removing the sink keeps new records out, stop ends its thread, and
        // flush then writes what is still queued from this thread.
        core->remove_sink(consoleSink);
        consoleSink->stop();
        consoleSink->flush();
        // An empty pointer turns a second call into a no-op, as when the exit handler follows a
        // shut-down after a fatal Qt message.
        consoleSink.reset();
    }
    if (fileSink) {
        core->remove_sink(fileSink);
        fileSink->stop();
        fileSink->flush();
        fileSink.reset(); // closes the file
        try {
            // The file can be missing, since the backend creates it only with a record to write.
            if (std::filesystem::exists(fileOutput.path.native()))
                fileOutput.collector->store_file(fileOutput.path);
        } catch (...) {
            // Like every error of the file output: logging must never stop the program.
        }
        fileOutput = {};
    }
}

QString logFileName(const QString& applicationName, const QDateTime& startTime)
{
    // "My App 2" started at 08:05:03 keeps "MyApp2" and ends in "_080503.log".
    QString name = applicationName;
    name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
    return QStringLiteral("%1_%2.log").arg(name, startTime.toString(QStringLiteral("yyyyMMdd_HHmmss")));
}

QString setupLogFiles(const QString& dataLocation, const QString& applicationName, const QDateTime& startTime)
{
    QDir logs(dataLocation);
    // mkpath also succeeds when the folder is there already; cd then makes the later file names
    // relative to it.
    if (!logs.mkpath(QStringLiteral("logs")) || !logs.cd(QStringLiteral("logs"))) {
        TAMSOR_LOG(warning) << "Could not create logs directory";
        return {};
    }
    // Opening the read-me doubles as the test for write access to the folder.
    QFile readme(logs.filePath(QStringLiteral("00_README.txt")));
    if (!readme.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        TAMSOR_LOG(warning) << "No write access to logs directory";
        return {};
    }
    readme.write("WARNING: Do not put files in this directory. Log files are rotated automatically "
                 "and will be automatically deleted.\n");
    readme.close();

    const QString path = logs.absoluteFilePath(logFileName(applicationName, startTime));
    try {
        // Paths in the file system's own encoding, so a user name outside ASCII still works.
        setupFileLogging(QFile::encodeName(logs.absolutePath()).toStdString(), QFile::encodeName(path).toStdString());
    } catch (...) {
        // The path is still returned after this failure, so a non-empty result does not prove that
        // the file output runs.
        TAMSOR_LOG(warning) << "Failed to setup file logging sink";
    }
    return path;
}

QString setupLogFiles(const QString& applicationName, const QDateTime& startTime)
{
    return setupLogFiles(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation), applicationName,
                         startTime);
}

} // namespace tamsor
