#pragma once

// Internal to the collision checkers: the pairs of a checker's objects that a
// matrix lets collide, listed once per matrix instead of filtered per query.

#include "rm/collision/allowed_collision_matrix.h"
#include "rm/collision/collision_request.h"

#include <algorithm>

#include <cstdint>
#include <utility>
#include <vector>

namespace rm::detail {

class CandidatePairs
{
public:
    using Pair = std::pair<std::uint32_t, std::uint32_t>;

    // Pairs (i < j, in the order of a loop over i then j) of the `count`
    // objects whose links the matrix checks against each other and that
    // `accept(i, j)` takes. Listed anew only when the matrix's contents, the
    // robot's structure or `objects` (a number the checker changes whenever
    // its objects change) differ from the last call's.
    template <typename LinkOf, typename Accept>
    const std::vector<Pair>& get(const AllowedCollisionMatrix& matrix, std::uint64_t structure, std::uint64_t objects,
                                 std::size_t count, LinkOf&& linkOf, Accept&& accept)
    {
        if (valid_ && matrix.version() == matrix_ && structure == structure_ && objects == objects_)
            return pairs_;
        pairs_.clear();
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t j = i + 1; j < count; ++j) {
                if (matrix.isEnabled(linkOf(i), linkOf(j)) && accept(i, j))
                    pairs_.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
            }
        }
        valid_ = true;
        matrix_ = matrix.version();
        structure_ = structure;
        objects_ = objects;
        return pairs_;
    }

private:
    bool valid_ = false;
    std::uint64_t matrix_ = 0;
    std::uint64_t structure_ = 0;
    std::uint64_t objects_ = 0;
    std::vector<Pair> pairs_;
};

// Whether the result holds a contact between the two links already, for
// queries that want only the first one of each pair of links. A query finds
// contacts between few pairs, so a search costs less than any table.
inline bool linksTouched(const CollisionResult& result, const Link* a, const Link* b)
{
    return std::any_of(result.contacts.begin(), result.contacts.end(), [&](const Contact& c) {
        return (c.link1 == a && c.link2 == b) || (c.link1 == b && c.link2 == a);
    });
}

} // namespace rm::detail
