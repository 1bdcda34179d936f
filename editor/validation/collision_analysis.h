#pragma once

#include "ids/uuid.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <vector>

namespace rm {
class Link;
class TerminationCondition;
} // namespace rm

namespace editor {

namespace urdf {
class Link;
class World;
} // namespace urdf

struct CollisionAnalysisOptions
{
    std::uint64_t samples = 0;
    // A pair colliding in a larger share of the samples is over the threshold.
    double collideFraction = 0.9;
    bool disableFixed = true;
    bool disableAdjacent = true;
    bool neverCollide = true;
    // Check (and possibly propose again) the pairs the cell already disables.
    bool startFromScratch = false;
};

// One pair of links whose collision checks the analysis proposes to switch off.
struct DisableCollisionResult
{
    enum Reason : std::int32_t
    {
        NeverCollided = 0,
        FixedTogether = 1,
        Adjacent = 2,
        OverThreshold = 3,
    };

    // Links of the analysed world; the UUIDs find them again in another copy
    // of the same cell.
    urdf::Link* link = nullptr;
    urdf::Link* collidedWith = nullptr;
    tamsor::Uuid linkId{};
    tamsor::Uuid collidedWithId{};
    // Share of the samples in which the two collided; 0 after a run of no samples.
    double fraction = 0.0;
    // Never empty, ascending.
    std::vector<Reason> reasons;
};

// Each block of this many samples of a run draws from a random engine of its own.
inline constexpr std::uint64_t collisionAnalysisChunk = 1000;

// Samples random states of the world's robot and proposes pairs of links that
// need no collision checks. Reads the world and changes nothing; it must stay
// unchanged while the run lasts (analyse a copy to keep editing). Each block
// draws from its own engine, seeded from one seed of the run and the block's
// index, so in deterministic mode the result does not depend on the number of
// threads; the blocks' samples are spread over the global thread pool. Empty when the termination condition fires; null never fires.
// Errors of the collision query pass out. When given, progress counts the
// samples done so far (from any thread, for a progress display).
std::vector<DisableCollisionResult> analyseCollisions(const urdf::World& world, const CollisionAnalysisOptions& options,
                                                      const rm::TerminationCondition* termination = nullptr,
                                                      std::atomic<std::uint64_t>* progress = nullptr);

// Runs the analysis and writes the proposed pairs straight into the links,
// without undo; with startFromScratch every link's disabled pairs are
// cleared first.
void analyseAndApplyCollisions(urdf::World& world, const CollisionAnalysisOptions& options);

// The other links of the link's rigid group: climbing fixed joints to the top,
// then everything fixed below it.
std::vector<const rm::Link*> rigidlyConnectedLinks(const rm::Link* link);

QString reasonText(DisableCollisionResult::Reason reason);

} // namespace editor
