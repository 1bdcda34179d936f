/*
 * Fills and edits the symmetric byte table that tells a collision query which link pairs to check.
 * Each edit draws a fresh version number, so anything a checker derived under the old number no
 * longer matches. The joint-based passes go through the single-pair setter, which skips links
 * outside the table. After construction, only update, disableAll and enableAll adapt the table to
 * a changed link count.
 */
#include "rm/collision/allowed_collision_matrix.h"

#include "rm/model/joint.h"
#include "rm/model/world.h"

#include <atomic>

namespace rm {

namespace {

// Starts at 1 because version_ holds 0 until the constructor draws its first number.
std::atomic<std::uint64_t> nextVersion{1};

Eigen::Index linkCount(const World* robot)
{
    return robot ? static_cast<Eigen::Index>(robot->links.size()) : 0;
}

} // namespace

void AllowedCollisionMatrix::changed()
{
    // Relaxed order is enough: the atomic add alone makes each number unique, and no table data is
    // published through the counter.
    version_ = nextVersion.fetch_add(1, std::memory_order_relaxed);
}

AllowedCollisionMatrix::AllowedCollisionMatrix(const World* robot) : robot_(robot)
{
    changed();
    const Eigen::Index n = linkCount(robot_);
    table = Table::Ones(n, n);
    table.diagonal().setZero();
}

void AllowedCollisionMatrix::setEnabled(const Link* a, const Link* b, bool enabled)
{
    if (!covers(a) || !covers(b))
        return;
    changed();
    table(a->index, b->index) = enabled ? 1 : 0;
    table(b->index, a->index) = enabled ? 1 : 0;
}

void AllowedCollisionMatrix::setLinkEnabled(const Link* link, bool enabled)
{
    if (!covers(link))
        return;
    changed();
    const std::uint8_t v = enabled ? 1 : 0;
    table.col(link->index).setConstant(v);
    table.row(link->index).setConstant(v);
    // The column and row fills both wrote v on the diagonal, so it is cleared last.
    table(link->index, link->index) = 0;
}

void AllowedCollisionMatrix::disableAdjacent()
{
    if (!robot_)
        return;
    for (const auto& joint : robot_->joints) {
        // A joint that is not wired on both ends joins nothing.
        if (!joint->parentLink || !joint->childLink)
            continue;
        setEnabled(joint->parentLink, joint->childLink, false);
    }
}

void AllowedCollisionMatrix::disableRigidlyAttached()
{
    if (!robot_)
        return;
    for (const auto& link : robot_->links)
        for (const Link* attached : link->rigidlyAttachedLinks())
            setEnabled(link.get(), attached, false);
}

void AllowedCollisionMatrix::disableAll()
{
    changed();
    const Eigen::Index n = linkCount(robot_);
    table.setZero(n, n);
}

void AllowedCollisionMatrix::enableAll()
{
    changed();
    const Eigen::Index n = linkCount(robot_);
    // This puts ones on the diagonal too, but isEnabled answers false for a link against itself
    // before reading the table.
    table.setOnes(n, n);
}

bool AllowedCollisionMatrix::hasEnabledPairs() const
{
    if (!robot_)
        return false;
    const auto& links = robot_->links;
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (links[i]->collisions.empty())
            continue;
        // The table is symmetric, so starting past i covers each unordered pair once.
        for (std::size_t j = i + 1; j < links.size(); ++j) {
            if (!links[j]->collisions.empty() && isEnabled(links[i].get(), links[j].get()))
                return true;
        }
    }
    return false;
}

void AllowedCollisionMatrix::update()
{
    changed();
    const Eigen::Index old = table.cols();
    const Eigen::Index n = linkCount(robot_);
    table.conservativeResize(n, n);
    // conservativeResize leaves added cells uninitialised. Growing from 2 to 3 links fills row 2
    // and column 2 with ones, then clears (2, 2). After shrinking, old exceeds n and the loop does
    // not run.
    for (Eigen::Index i = old; i < n; ++i) {
        table.row(i).setOnes();
        table.col(i).setOnes();
        table(i, i) = 0;
    }
}

} // namespace rm
