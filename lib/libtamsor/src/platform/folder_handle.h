#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tamsor {

// An open folder, and the names inside it reached without following a
// symbolic link: every step opens one name relative to the folder that holds
// it (openat with O_NOFOLLOW), so a link put on the way, even after a check,
// fails the step instead of leading elsewhere. Names are single components.
// Failures come back as the system's error code.
class FolderHandle
{
public:
    enum class Kind
    {
        Missing,
        File,
        Folder,
        Link,
        Other
    };

    FolderHandle() = default;
    // The folder at path; a link in the path itself is followed (the caller chose the path).
    static FolderHandle open(const std::filesystem::path& path, std::error_code& error);
    ~FolderHandle();
    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    bool isOpen() const { return fd_ >= 0; }

    // What the name is, the name itself and not what a link names.
    Kind kind(const std::string& name) const;
    // The names inside, without "." and "..".
    std::vector<std::string> entries(std::error_code& error) const;
    // The folder inside, never through a link.
    FolderHandle folder(const std::string& name, std::error_code& error) const;
    // The folder inside, made first when missing.
    FolderHandle makeFolder(const std::string& name, std::error_code& error) const;
    // Makes the folder inside, readable by its owner only; an existing name is
    // an error (EEXIST), whatever it is.
    void makeNewFolder(const std::string& name, std::error_code& error) const;
    // At most limit bytes of the regular file inside; a link or a larger file is an error.
    std::string readFile(const std::string& name, std::size_t limit, std::error_code& error) const;
    // Writes the file inside (never through a link) and flushes it to the disk.
    void writeFile(const std::string& name, std::string_view text, std::error_code& error) const;
    // Moves the name (itself, not what it may name) into the other folder.
    void rename(const std::string& name, const FolderHandle& to, const std::string& toName,
                std::error_code& error) const;
    // The same, but a toName that exists is left as it is and is an error (EEXIST).
    void renameToNewName(const std::string& name, const FolderHandle& to, const std::string& toName,
                         std::error_code& error) const;
    void removeFile(const std::string& name, std::error_code& error) const;
    // Removes the folder inside when it is empty.
    void removeFolder(const std::string& name, std::error_code& error) const;
    // Removes the name and, for a folder, all below it; links are removed, never followed.
    void removeTree(const std::string& name, std::error_code& error) const;
    // Flushes the folder's entries to the disk (a file system that cannot sync folders is no error).
    void sync(std::error_code& error) const;
    // Flushes the regular file inside to the disk.
    void syncFile(const std::string& name, std::error_code& error) const;

private:
    explicit FolderHandle(int fd) : fd_(fd) {}

    int fd_ = -1;
};

} // namespace tamsor
