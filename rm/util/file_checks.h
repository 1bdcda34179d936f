#pragma once

#include <string>

namespace rm {

// What stands at a path that a reader is about to open. A folder opens like a file on some
// systems and then reads as an endless stream, so a reader asks first.
enum class PathKind
{
    File, // a file, or anything else that a read may still try
    Missing,
    Folder,
};

// Of a UTF-8 path.
PathKind pathKind(const std::string& path);

// Why a reader cannot read a path of that kind, in words that follow its name ("does not
// exist", "is a folder, not a file"); empty for a file.
std::string unreadableBecause(PathKind kind);

} // namespace rm
