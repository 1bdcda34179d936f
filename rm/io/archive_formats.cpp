#include "rm/io/archive_formats_p.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <vector>

namespace rm::detail {

namespace {

bool namedAsArchive(const std::string& filename)
{
    const auto dot = filename.rfind('.');
    const auto slash = filename.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    std::string extension = filename.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    static constexpr std::array<std::string_view, 4> archives{"ifczip", "3mf", "zae", "pk3"};
    for (const std::string_view archive : archives)
        if (extension == archive)
            return true;
    return false;
}

// Reads what lies at `offset`, as much as there is up to the buffer's size.
std::size_t readAt(int fd, char* buffer, std::size_t size, off_t offset)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, buffer + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

bool holdsArchive(const std::string& filename)
{
    // Never waits: a named pipe or a device is not looked into (it is no archive to the readers'
    // unzip functions either, which need to seek).
    const int fd = ::open(filename.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status
    {};
    bool archive = false;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        // A local file header, or the end record of an empty archive, at the start.
        std::array<char, 4> head{};
        if (readAt(fd, head.data(), head.size(), 0) == head.size()) {
            const std::string_view start(head.data(), head.size());
            archive = start == std::string_view("PK\3\4", 4) || start == std::string_view("PK\5\6", 4);
        }
        // The unzip functions search the last 64 KB and a block for the end record of the
        // directory and for the locator of its 64-bit form; a little more is searched here.
        constexpr off_t searched = 0x10000 + 0x800;
        const off_t from = std::max<off_t>(0, status.st_size - searched);
        std::vector<char> tail(static_cast<std::size_t>(status.st_size - from));
        tail.resize(archive ? 0 : readAt(fd, tail.data(), tail.size(), from));
        for (std::size_t i = 0; !archive && i + 4 <= tail.size(); ++i)
            archive = tail[i] == 'P' && tail[i + 1] == 'K'
                      && ((tail[i + 2] == '\5' && tail[i + 3] == '\6') || (tail[i + 2] == '\6' && tail[i + 3] == '\7'));
    }
    ::close(fd);
    return archive;
}

} // namespace

bool readerOpensArchive(const std::string& filename)
{
    return namedAsArchive(filename) || holdsArchive(filename);
}

} // namespace rm::detail
