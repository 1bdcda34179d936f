#pragma once

#include <filesystem>
#include <system_error>

namespace rm {

// Copies the regular file into a new file at to (which must not exist) with
// the source's permissions, and checks every read and write: a copy cut short
// (a full disk, a file-size limit) is an error with the system's reason, and
// the partial file is removed. The standard library's copy takes a short copy
// for a whole one.
bool copyWholeFile(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);

// Whether the two files hold the same bytes; false when either cannot be read.
bool sameContents(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace rm
