#pragma once

// A map keyed by OpenCASCADE shapes that also answers for a shape seen under another placement or
// orientation: a look-up takes the entry of an equal shape (same underlying shape, location and
// orientation), else the earliest inserted entry with the same underlying shape.

#include <TopoDS_Shape.hxx>
#include <TopoDS_TShape.hxx>

#include <climits>
#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tamsor {

// Hashes the underlying shape and the location; the orientation is left out, as equality checks it.
struct ShapeHash
{
    std::size_t operator()(const TopoDS_Shape& shape) const
    {
        const std::size_t tshape = std::hash<const void*>()(shape.TShape().get());
        const std::size_t location = static_cast<std::size_t>(shape.Location().HashCode(INT_MAX));
        return tshape ^ (location + 0x9e3779b97f4a7c15ULL + (tshape << 6) + (tshape >> 2));
    }
};

struct ShapeEqual
{
    bool operator()(const TopoDS_Shape& a, const TopoDS_Shape& b) const { return a.IsEqual(b); }
};

template <typename Value>
class ShapeMap
{
public:
    // Stores the value for the shape; an equal key keeps its place and takes the new value.
    void insert(const TopoDS_Shape& shape, const Value& value)
    {
        const auto found = index_.find(shape);
        if (found != index_.end()) {
            entries_[found->second].second = value;
            return;
        }
        const std::size_t position = entries_.size();
        entries_.emplace_back(shape, value);
        index_.emplace(shape, position);
        firstOfTShape_.emplace(shape.TShape().get(), position);
    }

    // The value of an equal key only.
    const Value* findExact(const TopoDS_Shape& shape) const
    {
        const auto found = index_.find(shape);
        return found == index_.end() ? nullptr : &entries_[found->second].second;
    }

    // The value of an equal key, else of the earliest entry with the same underlying shape.
    const Value* find(const TopoDS_Shape& shape) const
    {
        if (const Value* exact = findExact(shape))
            return exact;
        if (shape.IsNull())
            return nullptr;
        const auto same = firstOfTShape_.find(shape.TShape().get());
        return same == firstOfTShape_.end() ? nullptr : &entries_[same->second].second;
    }

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    // In insertion order.
    const std::vector<std::pair<TopoDS_Shape, Value>>& entries() const { return entries_; }

private:
    std::vector<std::pair<TopoDS_Shape, Value>> entries_;
    std::unordered_map<TopoDS_Shape, std::size_t, ShapeHash, ShapeEqual> index_;
    std::unordered_map<const void*, std::size_t> firstOfTShape_;
};

} // namespace tamsor
