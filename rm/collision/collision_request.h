#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace rm {

class Link;

// Bodies closer than this, in the robot's length unit, touch, and touching
// counts as a collision in every checker and for every pair of shapes: one
// rule, decided in double precision on the bodies' own geometry, whatever the
// collision library would say about bodies that nearly touch.
inline constexpr double touchingDistance = 1e-4;

// What a collision query is asked. Shared by every checker, so a caller can
// switch checkers without changing its code.
struct CollisionRequest
{
    // Collect every contact into the result; when false the query stops at the
    // first contact.
    bool contacts = false;
    // With contacts: only the first contact found between each two links, for
    // callers that ask which links touch, not where. Each pair of links is
    // then tested only until it touches.
    bool firstContactPerLinkPair = false;
    // Print one line per contact to standard output.
    bool verbose = false;
    // Extra distance around each link's bodies, keyed by link address; a link
    // without an entry has padding 0. Padding is absolute, never cumulative.
    std::map<const Link*, double> padding;
};

// One contact between two collision bodies. The pair is unordered: which body
// comes first is whatever order the collision library reported.
struct Contact
{
    const Link* link1 = nullptr;
    // Index into link1's collision bodies; negative for tool-wheel parts, which
    // name no body of the link.
    std::int32_t body1 = 0;
    const Link* link2 = nullptr;
    std::int32_t body2 = 0;

    bool operator==(const Contact&) const = default;
};

// The answer to a collision query.
struct CollisionResult
{
    bool collision = false;
    // Contacts in the order the library reported them; empty unless the
    // request asked for contacts.
    std::vector<Contact> contacts;
};

// Ties an object of a collision library's world back to the link and body it
// stands for. Owned by the checker that made the object.
struct CollisionObjectData
{
    const Link* link = nullptr;
    // Index into the link's collision bodies; negative for tool-wheel parts.
    std::int64_t body = 0;
    // Padding currently applied to the object's shape.
    double padding = 0.0;
};

} // namespace rm
