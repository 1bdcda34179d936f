#pragma once

#include "ids/uuid.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace editor::urdf {

class Element;
class Joint;
class Link;

namespace ref {

// Steps from a context element: a negative entry climbs to the parent, n >= 0
// descends to the child in row n.
using Path = std::vector<std::int32_t>;

// A reference to an element of the same tree, by UUID, by name or by index
// path, resolved on demand with follow(). The cached path remembers where the
// target was last found; it takes no part in comparisons, so sets and maps of
// references never need re-sorting when follow() rewrites it.
class Base
{
public:
    using Target = std::variant<tamsor::Uuid, std::string, Path>;

    explicit Base(const Element* element);
    explicit Base(const tamsor::Uuid& uuid) : target_(uuid) {}
    explicit Base(std::string name) : target_(std::move(name)) {}
    explicit Base(Path path) : target_(std::move(path)) {}

    const Target& target() const { return target_; }
    bool isUuid() const { return target_.index() == 0; }
    bool isName() const { return target_.index() == 1; }
    bool isPath() const { return target_.index() == 2; }

    const Path& cachedPath() const { return cachedPath_; }
    void setCachedPath(Path path) const { cachedPath_ = std::move(path); }

    friend bool operator<(const Base& a, const Base& b) { return a.target_ < b.target_; }
    friend bool operator==(const Base& a, const Base& b) { return a.target_ == b.target_; }

private:
    Target target_;
    mutable Path cachedPath_;
};

// A reference whose target is expected to be of kind T (const Joint*, Link*
// or Element*). Same fields and order as Base.
template <typename T>
class Typed : public Base
{
public:
    using Base::Base;
    Typed(const Base& other) : Base(other) {}
    Typed(Base&& other) : Base(std::move(other)) {}
};

Element* follow(const Element* from, const Base& reference);
Joint* followJoint(const Element* from, const Base& reference);
Link* followLink(const Element* from, const Base& reference);

template <typename T>
auto followTyped(const Element* from, const Base& reference)
{
    if constexpr (std::is_same_v<T, const Joint*>)
        return static_cast<const Joint*>(followJoint(from, reference));
    else if constexpr (std::is_same_v<T, Link*>)
        return followLink(from, reference);
    else
        return follow(from, reference);
}

// The path that follow's search finds from start to goal itself.
std::optional<Path> pathBetween(const Element* start, const Element* goal);

// A UUID reference to target that resolves, from holder, to an element of kind T.
template <typename T>
std::optional<Typed<T>> makeTyped(const Element* holder, const Element* target)
{
    if (!target)
        return std::nullopt;
    Typed<T> reference(target);
    if (!followTyped<T>(holder, reference))
        return std::nullopt;
    return reference;
}

Element* resolvePath(const Element* from, const Path& path);

// Each entry in decimal followed by one blank.
std::string pathText(const Path& path);

} // namespace ref

// The interface of the kinds that refer to other elements.
class HasReferences
{
public:
    virtual ~HasReferences() = default;
    // Moves whatever the holder associates with old to replacement; false when
    // old is not held.
    virtual bool replaceReference(const ref::Base& old, const ref::Base& replacement) = 0;
    // Copies of every reference held, in key order.
    virtual std::vector<ref::Base> references() const = 0;
    virtual bool removeReference(const ref::Base& reference) = 0;
};

// The holders whose references are a plain set.
template <typename T>
class HasReferenceSet : public HasReferences
{
public:
    using ReferenceSet = std::set<ref::Typed<T>>;

    bool replaceReference(const ref::Base& old, const ref::Base& replacement) override
    {
        if (!removeReference(old))
            return false;
        referenceSet().insert(ref::Typed<T>(replacement));
        return true;
    }

    std::vector<ref::Base> references() const override
    {
        const ReferenceSet& set = referenceSet();
        return std::vector<ref::Base>(set.begin(), set.end());
    }

    bool removeReference(const ref::Base& reference) override
    {
        return referenceSet().erase(ref::Typed<T>(reference)) != 0;
    }

    virtual ReferenceSet& referenceSet() = 0;
    virtual const ReferenceSet& referenceSet() const = 0;
};

// For the holders that keep references beside their set or map (what a
// description listed): adds reference to the list unless an equal one is there.
void appendDistinct(std::vector<ref::Base>& references, const ref::Base& reference);
// Replaces an optional reference equal to old; whether it was one.
bool replaceIfEqual(std::optional<ref::Base>& held, const ref::Base& old, const ref::Base& replacement);

// Turns the name and path references held in the subtree into UUID
// references; those that do not resolve are dropped.
void normaliseReferences(Element* root);

// Each holder once per reference of it that resolves to target.
std::vector<HasReferences*> referrersOf(const Element* target, const std::vector<HasReferences*>& holders);
// referrersOf over every holder of the target's world, the world first; empty
// for an element outside any world.
std::vector<HasReferences*> referrersInWorld(const Element* target);

// The element a holder is (holders are always elements).
const Element* holderElement(const HasReferences* holder);

} // namespace editor::urdf
