#pragma once

#include <filesystem>
#include <string>

namespace tamsor {

// Cells, records and serialisers keep paths as UTF-8 text; these convert at file-system calls.
inline std::filesystem::path nativePath(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8Path(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace tamsor
