#pragma once

// Internal to the helper processes: what the caller's side (helper_process.cpp) and the helper's
// side (helper_service.cpp) share of the way requests and answers travel.

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace rm::helpers {

// Frames are a length, then the kind and the body; the final one starts its body with the size of
// the result in the shared memory and whether the helper ends after it (FinalHeader).
enum class FrameKind : std::uint32_t
{
    Final = 0,
    Interim = 1,
    Failed = 2,
};

// What a final frame's body starts with.
struct FinalHeader
{
    std::uint64_t attachmentSize = 0;
    // Not 0: the helper takes no further request and ends.
    std::uint64_t retiring = 0;
};

// The helper's exit code when an allocation fails under its memory limit.
constexpr int outOfMemoryExit = 86;
// Answers carry messages and progress; what is large comes through the shared memory.
constexpr std::uint64_t largestFrame = std::uint64_t(64) << 20;

// Writes all the bytes; false when the other end has gone.
bool sendAll(int fd, const char* data, std::size_t size);

// A socket message of one block of bytes, with room for one descriptor beside it (the shared
// memory of a result travels so).
struct DescriptorMessage
{
    DescriptorMessage(char* data, std::size_t size) : part{data, size}
    {
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof(control);
    }
    // The header points into the message itself.
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;

    iovec part;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};
};

// Owns a file descriptor.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// A memory file mapped into this process, through which large results pass. Helper and caller
// keep it from one request to the next, so that its pages are touched once rather than on
// every request.
class SharedBuffer
{
public:
    SharedBuffer() = default;
    ~SharedBuffer() { reset(); }
    SharedBuffer(const SharedBuffer&) = delete;
    SharedBuffer& operator=(const SharedBuffer&) = delete;

    char* data() const { return data_; }
    std::size_t size() const { return size_; }

    // Maps the file whole; false when it cannot be mapped.
    bool map(int fd, int protection)
    {
        struct stat file
        {};
        if (::fstat(fd, &file) != 0 || file.st_size <= 0)
            return false;
        const auto size = static_cast<std::size_t>(file.st_size);
        void* mapped = ::mmap(nullptr, size, protection, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED)
            return false;
        reset();
        data_ = static_cast<char*>(mapped);
        size_ = size;
        return true;
    }

    void reset()
    {
        if (data_)
            ::munmap(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace rm::helpers
