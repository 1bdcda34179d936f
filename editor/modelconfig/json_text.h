#pragma once

#include <boost/json/object.hpp>

#include <QString>

#include <optional>

namespace editor {

// Text as strict JSON (no comments, no trailing commas, at most 32 levels)
// whose root is an object; the parser's message otherwise, "value is not an
// object" for well-formed JSON of another kind.
std::optional<boost::json::object> parseJsonObject(const QString& text, QString* error = nullptr);

// Reads a generator-settings editor's text into its record: "{}" clears the
// settings, another object replaces them, and text that is not an object
// leaves them as they were (the form shows its warning for it).
void readGeneratorText(const QString& text, std::optional<boost::json::object>& generator);

} // namespace editor
