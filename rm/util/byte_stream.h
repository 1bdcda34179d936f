#pragma once

// Plain values and length-prefixed texts as bytes, for handing data between processes of this
// program on one machine: numbers travel in their native form.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rm {

class ByteWriter
{
public:
    explicit ByteWriter(std::vector<char>& bytes) : bytes_(bytes) {}

    template <typename T>
    void value(const T& v)
    {
        raw(&v, sizeof(T));
    }
    void raw(const void* data, std::size_t size);
    void text(std::string_view s);
    // Pads to the next multiple of `alignment` from the start.
    void align(std::size_t alignment);

private:
    std::vector<char>& bytes_;
};

class ByteReader
{
public:
    explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

    // Each throws std::runtime_error when fewer bytes remain than asked for.
    template <typename T>
    T value()
    {
        T v;
        raw(&v, sizeof(T));
        return v;
    }
    void raw(void* data, std::size_t size);
    // `count` items of T where they lie in the bytes, checked against what remains.
    template <typename T>
    const T* view(std::uint64_t count)
    {
        if (count > (bytes_.size() - position_) / sizeof(T))
            fail();
        const auto* items = reinterpret_cast<const T*>(bytes_.data() + position_);
        position_ += count * sizeof(T);
        return items;
    }
    // Skips to the next multiple of `alignment` from the start.
    void align(std::size_t alignment);
    // A count of items of `itemSize` bytes, checked against what remains.
    std::uint64_t count(std::size_t itemSize);
    std::string text();
    bool atEnd() const { return position_ == bytes_.size(); }
    // What is left to read.
    std::string_view rest() const { return bytes_.substr(position_); }

    // Throws the error of bytes that do not hold what they should.
    [[noreturn]] static void fail();

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

} // namespace rm
