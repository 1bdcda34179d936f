#pragma once

#include <string>
#include <string_view>

namespace tamsor {

// Writes text into a temporary file beside path and renames it over path once
// it is complete and flushed to disk, so a failed write never leaves a
// truncated file and never destroys the previous one. False when anything
// failed; error then holds the system's reason.
bool replaceFileContents(const std::string& path, std::string_view text, std::string* error = nullptr);

} // namespace tamsor
