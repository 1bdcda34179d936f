#pragma once

#include <boost/json/object.hpp>

#include <QString>

#include <optional>

namespace editor {

// Text as strict JSON (no comments, no trailing commas, at most 32 levels)
// whose root is an object; the parser's message otherwise, "value is not an
// object" for well-formed JSON of another kind.
std::optional<boost::json::object> parseJsonObject(const QString& text, QString* error = nullptr);

} // namespace editor
