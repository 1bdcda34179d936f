#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace editor::urdf {

// The text with every occurrence of the staged path replaced by the shown one.
std::string withPathShown(std::string text, const std::string& staged, const std::string& shown);

// The text with the staging folder's path replaced by that of the folder it was made in: a file
// is staged under the name it gets there, and that is the name the user knows.
std::string withStagingShown(std::string text, const std::filesystem::path& staging);

// Rethrows the exception in flight with its text passed through shown, keeping its kind; the file
// system's errors, and every other runtime error, become save errors that name the file.
[[noreturn]] void rethrowShown(const std::function<std::string(const std::string&)>& shown);

} // namespace editor::urdf
