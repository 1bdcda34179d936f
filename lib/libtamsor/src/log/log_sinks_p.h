#pragma once

#include <boost/log/sinks/async_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>

namespace tamsor {

using ConsoleSink = boost::log::sinks::asynchronous_sink<boost::log::sinks::text_ostream_backend>;
using FileSink = boost::log::sinks::asynchronous_sink<boost::log::sinks::text_file_backend>;

// The two outputs of the logger; empty while that output does not exist. Only
// the logging set-up and shut-down change them.
extern boost::shared_ptr<ConsoleSink> consoleSink;
extern boost::shared_ptr<FileSink> fileSink;

} // namespace tamsor
