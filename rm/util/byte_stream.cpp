/*
 * Appends values to a caller's byte vector and reads them back through a bounds-checked cursor.
 * The bytes carry no type tags, so reads must follow the order of the writes.
 */
#include "rm/util/byte_stream.h"

#include <cstring>
#include <stdexcept>

namespace rm {

void ByteWriter::raw(const void* data, std::size_t size)
{
    if (size == 0)
        return;
    const std::size_t at = bytes_.size();
    bytes_.resize(at + size);
    std::memcpy(bytes_.data() + at, data, size);
}

void ByteWriter::text(std::string_view s)
{
    value<std::uint64_t>(s.size());
    raw(s.data(), s.size());
}

void ByteWriter::align(std::size_t alignment)
{
    // With alignment 8, 13 bytes grow to (13 + 7) / 8 * 8 = 16.
    bytes_.resize((bytes_.size() + alignment - 1) / alignment * alignment, '\0');
}

void ByteReader::fail()
{
    throw std::runtime_error("malformed data");
}

void ByteReader::align(std::size_t alignment)
{
    const std::size_t aligned = (position_ + alignment - 1) / alignment * alignment;
    if (aligned > bytes_.size())
        fail();
    position_ = aligned;
}

void ByteReader::raw(void* data, std::size_t size)
{
    if (size > bytes_.size() - position_)
        fail();
    if (size > 0)
        std::memcpy(data, bytes_.data() + position_, size);
    position_ += size;
}

std::uint64_t ByteReader::count(std::size_t itemSize)
{
    const auto n = value<std::uint64_t>();
    // Dividing what remains keeps a huge n from overflowing, as n * itemSize could.
    if (itemSize > 0 && n > (bytes_.size() - position_) / itemSize)
        fail();
    return n;
}

std::string ByteReader::text()
{
    // Checking the count first keeps a corrupt length from causing a huge allocation.
    std::string s(count(1), '\0');
    raw(s.data(), s.size());
    return s;
}

} // namespace rm
