/*
 * Copies a file block by block through POSIX calls and compares two files by content. The copy
 * keeps its first error in the caller's error code, which stops the loops and decides at the end
 * whether the new file stays.
 */
#include "rm/util/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace rm {

namespace {

std::error_code lastError()
{
    // An errno of 0 would make a code that tests as success, so EIO takes its place.
    return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

} // namespace

bool copyWholeFile(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error)
{
    error.clear();
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = lastError();
        return false;
    }
    struct stat status
    {};
    if (::fstat(in, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = S_ISREG(status.st_mode) ? lastError() : std::make_error_code(std::errc::invalid_argument);
        ::close(in);
        return false;
    }
    // O_EXCL refuses an existing target, so the unlink on failure is not aimed at a file that was
    // there before.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 07777);
    if (out < 0) {
        error = lastError();
        ::close(in);
        return false;
    }
    char block[1 << 16];
    while (!error) {
        const ssize_t got = ::read(in, block, sizeof block);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno != EINTR)
                error = lastError();
            continue;
        }
        // A write may take less than asked: if 4096 of 65536 bytes go out, the next one starts at
        // offset 4096.
        for (ssize_t done = 0; done < got && !error;) {
            const ssize_t put = ::write(out, block + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno != EINTR)
                error = lastError();
            else if (put > 0)
                done += put;
        }
    }
    // Some file systems report a failed write only on close, so its result counts too.
    if (::close(out) != 0 && !error)
        error = lastError();
    ::close(in);
    if (error) {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

bool sameContents(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code ec;
    const auto sizeA = std::filesystem::file_size(a, ec);
    if (ec)
        return false;
    const auto sizeB = std::filesystem::file_size(b, ec);
    if (ec || sizeA != sizeB)
        return false;
    std::ifstream streamA(a, std::ios::binary);
    std::ifstream streamB(b, std::ios::binary);
    if (!streamA || !streamB)
        return false;
    std::array<char, 65536> bufferA{};
    std::array<char, 65536> bufferB{};
    while (streamA && streamB) {
        streamA.read(bufferA.data(), bufferA.size());
        streamB.read(bufferB.data(), bufferB.size());
        // The last read may be short: 70000 bytes come as 65536 and 4464, and only the bytes just
        // read are compared.
        if (streamA.gcount() != streamB.gcount()
            || std::memcmp(bufferA.data(), bufferB.data(), static_cast<std::size_t>(streamA.gcount())) != 0)
            return false;
    }
    // Both streams must have stopped at their end, not on a read error.
    return streamA.eof() && streamB.eof();
}

} // namespace rm
