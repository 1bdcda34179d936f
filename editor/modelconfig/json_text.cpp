/*
 * Turns editor text into JSON objects, reporting bad input through the return value instead of an
 * exception. readGeneratorText() builds on parseJsonObject() and ignores its message.
 */
#include "modelconfig/json_text.h"

#include <boost/json/parse.hpp>

namespace editor {

std::optional<boost::json::object> parseJsonObject(const QString& text, QString* error)
{
    boost::system::error_code code;
    const QByteArray utf8 = text.toUtf8();
    // The overload with an error code does not throw on malformed text; empty text is an error
    // too.
    boost::json::value value = boost::json::parse(std::string_view(utf8.constData(), utf8.size()), code);
    if (code) {
        if (error)
            *error = QString::fromStdString(code.message());
        return std::nullopt;
    }
    if (!value.is_object()) {
        if (error)
            *error = QStringLiteral("value is not an object");
        return std::nullopt;
    }
    return std::move(value.as_object());
}

void readGeneratorText(const QString& text, std::optional<boost::json::object>& generator)
{
    std::optional<boost::json::object> parsed = parseJsonObject(text);
    if (!parsed)
        return;
    if (parsed->empty())
        generator.reset();
    else
        generator = std::move(*parsed);
}

} // namespace editor
