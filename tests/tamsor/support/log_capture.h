#pragma once

// Collects what the core library logs while it is alive.

#include "log/log.h"

#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/smart_ptr/make_shared.hpp>

#include <sstream>
#include <string>

namespace tamsor::test {

class LogCapture
{
public:
    // With `withSeverity`, each line starts with the record's severity as a
    // number and ": ".
    explicit LogCapture(bool withSeverity = false)
    {
        auto backend = boost::make_shared<boost::log::sinks::text_ostream_backend>();
        backend->add_stream(boost::shared_ptr<std::ostream>(&stream_, [](std::ostream*) {}));
        backend->auto_flush(true);
        sink_ = boost::make_shared<Sink>(backend);
        if (withSeverity) {
            sink_->set_formatter([](const boost::log::record_view& record, boost::log::formatting_ostream& out) {
                if (const auto level = boost::log::extract<tamsor::severity>("Severity", record))
                    out << static_cast<int>(*level) << ": ";
                out << record[boost::log::expressions::smessage];
            });
        } else {
            sink_->set_formatter(boost::log::expressions::stream << boost::log::expressions::smessage);
        }
        boost::log::core::get()->add_sink(sink_);
    }
    ~LogCapture() { boost::log::core::get()->remove_sink(sink_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line logged so far, each ended by a line feed.
    std::string text() const { return stream_.str(); }

private:
    using Sink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>;
    std::ostringstream stream_;
    boost::shared_ptr<Sink> sink_;
};

} // namespace tamsor::test
