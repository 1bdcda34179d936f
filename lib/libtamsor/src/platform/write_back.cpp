#include "platform/write_back.h"

#include <fcntl.h>
#include <unistd.h>

namespace tamsor {

void startWriteBack(const std::filesystem::path& file) noexcept
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    // Queues the dirty pages for writing; waits neither for them nor for the device.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

} // namespace tamsor
