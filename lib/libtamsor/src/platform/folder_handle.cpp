/*
 * Wraps one open directory descriptor and does its work with the system calls that take a name
 * relative to it, so lookups stay in the opened folder even if its path changes meanwhile. open()
 * gives the first handle; folder() and makeFolder() give handles further down, each with a
 * descriptor of its own, and removeTree() descends that way. A failed, default or moved-from
 * handle holds -1 and closes nothing. A success clears error, so one variable can serve several
 * calls.
 */
#include "platform/folder_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tamsor {

namespace {

std::error_code lastError()
{
    return std::error_code(errno, std::generic_category());
}

// With O_NOFOLLOW the open fails when the name is a link, even one that points to a folder.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

} // namespace

FolderHandle FolderHandle::open(const std::filesystem::path& path, std::error_code& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    error = fd < 0 ? lastError() : std::error_code();
    return FolderHandle(fd);
}

FolderHandle::~FolderHandle()
{
    if (fd_ >= 0)
        ::close(fd_);
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FolderHandle::Kind FolderHandle::kind(const std::string& name) const
{
    struct stat status
    {};
    // Only ENOENT counts as missing. Other failures give Other, so an unreadable name is not taken
    // for a free one.
    if (::fstatat(fd_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Kind::Missing : Kind::Other;
    if (S_ISREG(status.st_mode))
        return Kind::File;
    if (S_ISDIR(status.st_mode))
        return Kind::Folder;
    if (S_ISLNK(status.st_mode))
        return Kind::Link;
    return Kind::Other;
}

std::vector<std::string> FolderHandle::entries(std::error_code& error) const
{
    std::vector<std::string> names;
    // closedir closes the descriptor given to fdopendir, so it gets a fresh one and fd_ stays
    // open. Opening "." anew also starts at the first entry, where a dup would share the read
    // position.
    const int copy = ::openat(fd_, ".", folderFlags);
    DIR* folder = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!folder) {
        error = lastError();
        if (copy >= 0)
            ::close(copy);
        return names;
    }
    error.clear();
    // readdir returns null both at the end and on failure; errno alone tells them apart, so it is
    // zeroed before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    if (errno != 0)
        error = lastError();
    ::closedir(folder);
    return names;
}

FolderHandle FolderHandle::folder(const std::string& name, std::error_code& error) const
{
    const int fd = ::openat(fd_, name.c_str(), folderFlags);
    error = fd < 0 ? lastError() : std::error_code();
    return FolderHandle(fd);
}

FolderHandle FolderHandle::makeFolder(const std::string& name, std::error_code& error) const
{
    // EEXIST is let through because folder() then decides: an existing folder opens, a file or a
    // link fails there.
    if (::mkdirat(fd_, name.c_str(), 0777) != 0 && errno != EEXIST) {
        error = lastError();
        return {};
    }
    return folder(name, error);
}

void FolderHandle::makeNewFolder(const std::string& name, std::error_code& error) const
{
    error = ::mkdirat(fd_, name.c_str(), 0700) != 0 ? lastError() : std::error_code();
}

std::string FolderHandle::readFile(const std::string& name, std::size_t limit, std::error_code& error) const
{
    std::string text;
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a pipe; the fstat below
    // then rejects it.
    const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = lastError();
        return text;
    }
    struct stat status
    {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        error = std::make_error_code(std::errc::invalid_argument);
        return text;
    }
    error.clear();
    char block[4096];
    while (true) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = lastError();
            break;
        }
        if (got == 0)
            break;
        text.append(block, static_cast<std::size_t>(got));
        // Checked after each block, so the text can already exceed the limit: with limit 5000 and
        // a file of 6000 bytes, reads of 4096 and 1904 end in file_too_large with 6000 bytes
        // returned. Look at error before using the text.
        if (text.size() > limit) {
            error = std::make_error_code(std::errc::file_too_large);
            break;
        }
    }
    ::close(fd);
    return text;
}

void FolderHandle::writeFile(const std::string& name, std::string_view text, std::error_code& error) const
{
    const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = lastError();
        return;
    }
    error.clear();
    std::size_t written = 0;
    // An interrupted write leaves error and written unchanged, so the same part is tried again.
    while (written < text.size() && !error) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno != EINTR)
            error = lastError();
        else if (n > 0)
            written += static_cast<std::size_t>(n);
    }
    if (!error && ::fsync(fd) != 0)
        error = lastError();
    if (::close(fd) != 0 && !error)
        error = lastError();
}

void FolderHandle::rename(const std::string& name, const FolderHandle& to, const std::string& toName,
                          std::error_code& error) const
{
    error = ::renameat(fd_, name.c_str(), to.fd_, toName.c_str()) != 0 ? lastError() : std::error_code();
}

void FolderHandle::renameToNewName(const std::string& name, const FolderHandle& to, const std::string& toName,
                                   std::error_code& error) const
{
    if (::renameat2(fd_, name.c_str(), to.fd_, toName.c_str(), RENAME_NOREPLACE) == 0) {
        error.clear();
        return;
    }
    // EINVAL and ENOSYS are taken to mean that RENAME_NOREPLACE is not supported; other reasons,
    // EEXIST among them, are final.
    if (errno != EINVAL && errno != ENOSYS) {
        error = lastError();
        return;
    }
    // A file system that cannot refuse to replace: the look and the move are
    // not one step there, which is as close as it gets.
    struct stat status
    {};
    // Looks at the name itself, so a link whose target is gone still counts as taken.
    if (::fstatat(to.fd_, toName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        error = std::make_error_code(std::errc::file_exists);
        return;
    }
    rename(name, to, toName, error);
}

void FolderHandle::removeFile(const std::string& name, std::error_code& error) const
{
    error = ::unlinkat(fd_, name.c_str(), 0) != 0 ? lastError() : std::error_code();
}

void FolderHandle::removeFolder(const std::string& name, std::error_code& error) const
{
    error = ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) != 0 ? lastError() : std::error_code();
}

void FolderHandle::removeTree(const std::string& name, std::error_code& error) const
{
    error.clear();
    // A name that is already gone counts as removed, so a repeated call succeeds.
    if (kind(name) != Kind::Folder) {
        if (::unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT)
            error = lastError();
        return;
    }
    // Fails if the folder was swapped for a link after kind() looked. The handle stays open during
    // the recursion, which costs one descriptor per level of depth.
    const FolderHandle inside = folder(name, error);
    if (error)
        return;
    const std::vector<std::string> names = inside.entries(error);
    if (error)
        return;
    // The names were read in full before the first removal, so the listing is not disturbed. The
    // first error ends the walk and leaves the rest in place.
    for (const std::string& entry : names) {
        inside.removeTree(entry, error);
        if (error)
            return;
    }
    if (::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        error = lastError();
}

void FolderHandle::sync(std::error_code& error) const
{
    error = ::fsync(fd_) != 0 && errno != EINVAL ? lastError() : std::error_code();
}

void FolderHandle::syncFile(const std::string& name, std::error_code& error) const
{
    // fsync accepts a descriptor opened for reading, so no write permission is needed.
    const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = lastError();
        return;
    }
    error = ::fsync(fd) != 0 && errno != EINVAL ? lastError() : std::error_code();
    ::close(fd);
}

} // namespace tamsor
