/*
 * Classifies a path by its file status and words the reason why a reader cannot use it.
 */
#include "rm/util/file_checks.h"

#include <filesystem>
#include <system_error>

namespace rm {

PathKind pathKind(const std::string& path)
{
    std::error_code error;
    const std::filesystem::file_status status =
        std::filesystem::status(std::filesystem::path(std::u8string(path.begin(), path.end())), error);
    switch (status.type()) {
    case std::filesystem::file_type::not_found:
        return PathKind::Missing;
    case std::filesystem::file_type::directory:
        return PathKind::Folder;
    // A status query that failed for another reason, such as a denied permission, also lands here,
    // which leaves the problem to the read itself.
    default:
        return PathKind::File;
    }
}

std::string unreadableBecause(PathKind kind)
{
    switch (kind) {
    case PathKind::Missing:
        return "does not exist";
    case PathKind::Folder:
        return "is a folder, not a file";
    case PathKind::File:
        break;
    }
    return {};
}

} // namespace rm
