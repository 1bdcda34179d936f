#pragma once

// The Boost.Log objects behind log.h: for the log's own source and its tests,
// never for other code.

#include "log/log.h"

#include <boost/log/sinks/async_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/sources/global_logger_storage.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>

namespace tamsor {

// The one process-wide logger behind writeLog.
BOOST_LOG_GLOBAL_LOGGER(logger, boost::log::sources::severity_logger_mt<severity>)

using ConsoleSink = boost::log::sinks::asynchronous_sink<boost::log::sinks::text_ostream_backend>;
using FileSink = boost::log::sinks::asynchronous_sink<boost::log::sinks::text_file_backend>;

// The two outputs of the logger; empty while that output does not exist. Only
// the logging set-up and shut-down change them.
extern boost::shared_ptr<ConsoleSink> consoleSink;
extern boost::shared_ptr<FileSink> fileSink;

} // namespace tamsor
