#pragma once

#include "rm/model/link.h"

#include <Eigen/Core>

#include <cstdint>

namespace rm {

class World;

// For every pair of links of one robot: is a contact between them a collision
// (the pair is checked, 1) or allowed (0)? Entries are addressed by link index,
// so the matrix stays valid while links are only appended to the robot and
// update() has run; a caller that removes links builds a new matrix.
//
// Every write touches (i, j) and (j, i) together, so answers are symmetric, and
// a link is never checked against itself. A link whose index lies outside the
// table (added after the last resize, or not part of the robot) reads as
// checked, and writes naming it are ignored.
//
// Read-only queries may run from many threads at once; writes need exclusive
// access.
class AllowedCollisionMatrix
{
public:
    using Table = Eigen::Matrix<std::uint8_t, Eigen::Dynamic, Eigen::Dynamic>;

    // Every pair of distinct links checked.
    explicit AllowedCollisionMatrix(const World* robot);
    explicit AllowedCollisionMatrix(const World& robot) : AllowedCollisionMatrix(&robot) {}

    // Asked for every candidate pair of every query: a byte look-up.
    bool isEnabled(const Link* a, const Link* b) const
    {
        if (a == b)
            return false;
        const std::int64_t n = table.cols();
        if (!a || !b || a->index < 0 || b->index < 0 || a->index >= n || b->index >= n)
            return true;
        return table(a->index, b->index) != 0;
    }
    bool isEnabled(const Link& a, const Link& b) const { return isEnabled(&a, &b); }

    void setEnabled(const Link* a, const Link* b, bool enabled);
    void setEnabled(const Link& a, const Link& b, bool enabled) { setEnabled(&a, &b, enabled); }
    // Checks the link against every other link, or against none.
    void setLinkEnabled(const Link* link, bool enabled);
    void setLinkEnabled(const Link& link, bool enabled) { setLinkEnabled(&link, enabled); }

    // Allows every pair of links joined directly by a joint. Joints that lack a
    // parent or a child link are skipped.
    void disableAdjacent();
    // Allows every link against the links reached from it downwards through
    // fixed joints only.
    void disableRigidlyAttached();
    // Resize to the robot's current link count and allow every pair.
    void disableAll();
    // Resize to the robot's current link count and check every distinct pair.
    void enableAll();

    // True when some checked pair of distinct links both have collision bodies.
    bool hasEnabledPairs() const;

    // Grows (or shrinks) the table to the robot's current link count. Pairs
    // among the links already covered keep their values; pairs involving an
    // added link start checked.
    void update();

    const World* robot() const { return robot_; }
    // Changes with every write; no two contents of any matrices of the process
    // share a number (a copy shares its source's), so checkers key what they
    // derive from a matrix by it.
    std::uint64_t version() const { return version_; }
    // Number of links the table covers.
    std::int64_t size() const { return table.cols(); }
    const Table& entries() const { return table; }

private:
    bool covers(const Link* link) const { return link && link->index >= 0 && link->index < table.cols(); }

    void changed();

    const World* robot_;
    Table table;
    std::uint64_t version_ = 0;
};

} // namespace rm
