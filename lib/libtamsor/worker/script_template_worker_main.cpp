// Expands script templates in a process of its own, so that whatever a
// template does to the script engine (a crash inside it, a builtin call that
// cannot be interrupted, memory without bound) ends here and not in the
// program that asked. Reads one JSON request from standard input:
//   {"parameters": {...}, "timeLimit": ms, "maxOutputLength": n,
//    "templates": [{"name": "...", "source": "..."}, ...]}
// and writes one line of JSON per template, in order, as each completes:
//   {"name": "...", "text": "..."} or {"name": "...", "error": "..."}.
// It stops after the first error. It opens no file.

#include "script/script_template_expander.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <new>
#include <string>

#include <unistd.h>

int main(int argc, char* argv[])
{
    // Out of memory under the caller's limit: end at once, the engine is not safe to go on.
    std::set_new_handler([] { ::_exit(3); });
    QCoreApplication app(argc, argv);

    const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    boost::system::error_code error;
    const boost::json::value request = boost::json::parse(input, error);
    if (error || !request.is_object())
        return 2;
    const boost::json::object& fields = request.get_object();
    const boost::json::value* parameters = fields.if_contains("parameters");
    const boost::json::value* templates = fields.if_contains("templates");
    const boost::json::value* timeLimit = fields.if_contains("timeLimit");
    const boost::json::value* maxOutput = fields.if_contains("maxOutputLength");
    if (!parameters || !parameters->is_object() || !templates || !templates->is_array() || !timeLimit
        || !timeLimit->is_int64() || !maxOutput || !maxOutput->is_int64())
        return 2;

    tamsor::ScriptTemplateExpander::Limits limits;
    limits.timeLimit = std::chrono::milliseconds(timeLimit->get_int64());
    limits.maxOutputLength = static_cast<qsizetype>(maxOutput->get_int64());
    tamsor::ScriptTemplateExpander expander(limits);
    for (const boost::json::value& item : templates->get_array()) {
        const boost::json::object* entry = item.if_object();
        if (!entry || !entry->contains("name") || !entry->at("name").is_string() || !entry->contains("source")
            || !entry->at("source").is_string())
            return 2;
        const boost::json::string& source = entry->at("source").get_string();
        boost::json::object reply{{"name", entry->at("name")}};
        bool failed = false;
        try {
            const QString text = expander.expand(
                QString::fromUtf8(source.data(), static_cast<qsizetype>(source.size())), parameters->get_object());
            const QByteArray bytes = text.toUtf8();
            reply["text"] = boost::json::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        } catch (const tamsor::ScriptTemplateError& e) {
            reply["error"] = e.what();
            failed = true;
        }
        std::cout << boost::json::serialize(reply) << '\n' << std::flush;
        if (failed)
            return 0;
    }
    return 0;
}
