#pragma once

// Internal to mesh import: what the mesh library read, as bytes, for the helper
// process that imports files in formats whose reader can crash, hang or run
// away with memory. Both ends are this library on this machine, so numbers
// travel in their native form; the arrays stay floats, as the library has
// them, and become the mesh where the caller builds it.

#include "rm/geometry/mesh.h"
#include "rm/io/mesh_import_p.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rm::detail {

// Appends the parts of a read scene: materials, each mesh's arrays, the
// references.
void appendSceneParts(std::vector<char>& bytes, const SceneParts& parts);

// The parts that appendSceneParts wrote; their arrays point into `bytes`,
// which must outlive them and be aligned to 8 bytes. Throws std::runtime_error
// when the bytes do not hold exactly such parts.
SceneParts readSceneParts(std::string_view bytes);

// Writes and reads plain values and length-prefixed strings.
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

private:
    [[noreturn]] static void fail();

    std::string_view bytes_;
    std::size_t position_ = 0;
};

} // namespace rm::detail
