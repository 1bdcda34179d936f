/*
 * Replaces a file by writing and flushing a new one beside it and renaming that over the target,
 * with errno carrying the reason of a failure to fail().
 */
#include "platform/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace tamsor {

namespace {

bool writeAll(int fd, std::string_view text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool fail(std::string* error)
{
    if (error)
        *error = std::strerror(errno);
    return false;
}

} // namespace

bool replaceFileContents(const std::string& path, std::string_view text, std::string* error)
{
    // The temporary file sits beside the target so that the rename stays on one
    // file system; creating it with 0666 lets the umask decide as for a plain write.
    std::random_device random;
    std::string temporary;
    int fd = -1;
    // O_EXCL turns a taken name into EEXIST, which draws another suffix, up to 16 times; other
    // reasons end at once.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
        temporary = path + suffix;
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return fail(error);
    }
    if (fd < 0)
        return fail(error);

    // fsync and close run even after a failed write, so the descriptor is released either way; the
    // rename needs all three to succeed.
    bool ok = writeAll(fd, text);
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        // std::remove may change errno, so the reason is saved and put back for fail().
        const int reason = errno;
        std::remove(temporary.c_str());
        errno = reason;
        return fail(error);
    }
    return true;
}

} // namespace tamsor
