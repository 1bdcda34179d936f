/*
 * Estimates by random sampling which pairs of a robot's links need no collision check, and can
 * write the answer back to the cell. The analysis numbers the links in a table, switches off fixed
 * and adjacent pairs in a working matrix, and cuts the run into tasks. Pool threads sample and
 * count touching pairs on their own, and a reduction adds their counts up before the pairs are
 * judged. The tasks share read-only inputs, the stop flag and the progress counter.
 */
#include "validation/collision_analysis.h"

#include "cell/joint.h"
#include "cell/link.h"
#include "cell/model_lookup.h"
#include "cell/tree_queries.h"
#include "cell/world.h"

#include "rm/collision/allowed_collision_matrix.h"
#include "rm/collision/collision_checker.h"
#include "rm/collision/collision_request.h"
#include "rm/model/joint.h"
#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"
#include "rm/util/random.h"
#include "rm/util/termination_condition.h"
#include "concurrent/computation_pool.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <set>
#include <unordered_map>

namespace editor {

namespace {

// The pair table: links ordered by identity, counts of every ordered pair.
struct PairTable
{
    std::vector<const rm::Link*> links;
    // Inverse of links: the index of a link is its row and column in the n * n count tables.
    std::unordered_map<const rm::Link*, std::size_t> position;

    std::size_t size() const { return links.size(); }
};

// A run's samples: blocks of collisionAnalysisChunk samples, each drawn from an
// engine of its own, go to the pool in tasks of a part of a block, so that
// short runs keep every thread busy while each sample stays what it was.
struct Task
{
    // Mixed with the run's seed, so tasks of the same block replay the same random sequence.
    std::uint32_t block = 0;
    std::uint64_t blockFirst = 0; // first sample of the block
    std::uint64_t first = 0;      // first sample of the task, within the block
    std::uint64_t count = 0;
};

// Samples taken by one task of the pool, in runs shorter than largeRun.
constexpr std::uint64_t samplesPerTask = 250;
// From this run length on, a task is a whole block and nothing is drawn twice: 100000 samples make
// 100 tasks of 1000.
constexpr std::uint64_t largeRun = 100000;

struct TaskResult
{
    // 32 bits are enough here, since a task takes at most 1000 samples; the run's totals use 64.
    std::vector<std::uint32_t> counts; // size * size, row-major
    bool terminated = false;
};

// Function object that the pool calls concurrently. It keeps references to the caller's objects,
// so they must outlive the run, and whatever a call changes is local to it or atomic.
class Sampler
{
public:
    Sampler(const rm::World& robot, const rm::CollisionChecker& checker, const PairTable& table,
            const rm::AllowedCollisionMatrix& matrix, const CollisionAnalysisOptions& options, std::uint32_t runSeed,
            const rm::TerminationCondition* termination, std::atomic<bool>& stopped,
            std::atomic<std::uint64_t>* progress)
        : robot_(robot), checker_(checker), table_(table), matrix_(matrix), options_(options), runSeed_(runSeed),
          termination_(termination), stopped_(stopped), progress_(progress)
    {}

    // Takes the task's samples and returns its own count table, so counting needs no lock. A call
    // that stops early sets terminated, which makes the caller drop the whole run.
    TaskResult operator()(const Task& task) const
    {
        TaskResult result;
        result.counts.assign(table_.size() * table_.size(), 0);
        // The first task to see the condition fire raises the shared flag, so tasks still queued
        // return here without sampling.
        if (stopped_ || rm::isTerminated(termination_)) {
            stopped_ = true;
            result.terminated = true;
            return result;
        }
        std::seed_seq seed{runSeed_, task.block};
        std::mt19937 engine(seed);
        Eigen::VectorXd values;
        // Draws one value set per active joint, in the order of robot_.joints. The draws are made
        // even without a state, because the engine has to advance by the same amount for skipped
        // samples as for used ones.
        const auto draw = [&](rm::State* state) {
            for (const auto& joint : robot_.joints) {
                if (!joint->isActive())
                    continue;
                values.resize(static_cast<Eigen::Index>(joint->variableCount()));
                joint->sampleUniform(engine, values);
                if (state)
                    state->setJointPositions(joint.get(), values);
            }
        };
        // The block's samples before this task's, drawn and dropped: the engine
        // then stands where it stood when one task took the whole block.
        for (std::uint64_t i = 0; i < task.first; ++i)
            draw(nullptr);

        // One state per task, as tasks run at the same time. Joints that are not active keep the
        // values it starts with.
        rm::State state(&robot_);
        // Which links touch, not where: the first contact of a pair of links ends its tests.
        rm::CollisionRequest request;
        request.contacts = true;
        request.firstContactPerLinkPair = true;
        // About 20 tests per run, at least one per sample for short runs.
        const std::uint64_t interval = std::max<std::uint64_t>(1, options_.samples / 20);
        // Samples not yet added to the shared progress counter.
        std::uint64_t unreported = 0;

        // Index within the whole run, so the termination tests are spaced over the run and not
        // restarted in each task: with 100000 samples the interval is 5000, and only tasks holding
        // a multiple of 5000 test inside the loop.
        const std::uint64_t first = task.blockFirst + task.first;
        for (std::uint64_t i = first; i < first + task.count; ++i) {
            draw(&state);
            const rm::CollisionResult collision = checker_.collide(state, matrix_, request);
            // Both checkers name each touching pair of links once for this request.
            for (const rm::Contact& contact : collision.contacts) {
                const auto a = table_.position.find(contact.link1);
                const auto b = table_.position.find(contact.link2);
                // Contacts with a link that has no element in the cell have no row in the table
                // and are not counted.
                if (a == table_.position.end() || b == table_.position.end())
                    continue;
                // The table is kept symmetric: with 3 links, a contact of links 0 and 2 raises
                // entries 2 and 6. A contact of a link with itself lies on the diagonal and is
                // counted once.
                ++result.counts[a->second * table_.size() + b->second];
                if (a->second != b->second)
                    ++result.counts[b->second * table_.size() + a->second];
            }
            if (progress_ && ++unreported == progressStep) {
                // Batches of 50 keep the threads from contending for the counter at each sample.
                // Relaxed order is enough because no other data is published through it.
                progress_->fetch_add(unreported, std::memory_order_relaxed);
                unreported = 0;
            }
            if (i % interval == 0 && (stopped_ || rm::isTerminated(termination_))) {
                stopped_ = true;
                result.terminated = true;
                return result;
            }
        }
        // The remainder of a task whose count is not a multiple of 50, such as the last 30 of 80.
        if (progress_ && unreported != 0)
            progress_->fetch_add(unreported, std::memory_order_relaxed);
        return result;
    }

private:
    const rm::World& robot_;
    const rm::CollisionChecker& checker_;
    const PairTable& table_;
    const rm::AllowedCollisionMatrix& matrix_;
    const CollisionAnalysisOptions& options_;
    std::uint32_t runSeed_;
    const rm::TerminationCondition* termination_;
    std::atomic<bool>& stopped_;
    std::atomic<std::uint64_t>* progress_;
    // Samples counted locally before one update of the shared counter.
    static constexpr std::uint64_t progressStep = 50;
};

bool isFixedJoint(const rm::Joint* joint)
{
    // A joint without variables cannot move. Null, as for a link with no parent joint, is not
    // fixed, which ends the climb in rigidlyConnectedLinks.
    return joint && joint->variableCount() == 0;
}

} // namespace

std::vector<const rm::Link*> rigidlyConnectedLinks(const rm::Link* link)
{
    const rm::Link* top = link;
    // Links already visited; a failed insert ends the climb, so a loop of fixed joints cannot keep
    // it running forever.
    std::set<const rm::Link*> climbed{top};
    while (isFixedJoint(top->parentJoint) && top->parentJoint->parentLink
           && climbed.insert(top->parentJoint->parentLink).second)
        top = top->parentJoint->parentLink;
    std::vector<const rm::Link*> group;
    // The top is added by hand and the given link is left out, so a link with no rigid partners
    // yields an empty list.
    if (top != link)
        group.push_back(top);
    for (const rm::Link* attached : top->rigidlyAttachedLinks()) {
        if (attached != link)
            group.push_back(attached);
    }
    return group;
}

QString reasonText(DisableCollisionResult::Reason reason)
{
    switch (reason) {
    case DisableCollisionResult::NeverCollided:
        return QCoreApplication::translate("QObject", "Link never collided");
    case DisableCollisionResult::FixedTogether:
        return QCoreApplication::translate("QObject", "Links are fixed together");
    case DisableCollisionResult::Adjacent:
        return QCoreApplication::translate("QObject", "Links are adjacent");
    case DisableCollisionResult::OverThreshold:
        return QCoreApplication::translate("QObject", "Links collisions over threshold");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers can
    // warn about an enumerator without a text.
    return QStringLiteral("Invalid Reason");
}

std::vector<DisableCollisionResult> analyseCollisions(const urdf::World& world, const CollisionAnalysisOptions& options,
                                                      const rm::TerminationCondition* termination,
                                                      std::atomic<std::uint64_t>* progress)
{
    const rm::World& robot = world.robot();
    const std::map<const rm::Link*, urdf::Link*> elements = urdf::linksByModelLink(&world);

    std::mt19937 seeder;
    rm::initRandomEngine(seeder);
    const std::uint32_t runSeed = seeder();

    // One checker for the run: each thread of the pool builds its collision
    // world once and keeps it for every task it takes.
    const rm::PlanningContext context(&robot);
    rm::AllowedCollisionMatrix matrix = options.startFromScratch ? context.collisionMatrix : world.collisionMatrix();
    // Taken before fixed and adjacent pairs are switched off below. The final filter asks this
    // copy, so it drops pairs that were disabled at the start but still reports those disabled
    // only to spare their checks.
    const rm::AllowedCollisionMatrix initial = matrix;

    PairTable table;
    for (urdf::Link* link : urdf::descendantsOfType<urdf::Link>(&world)) {
        if (link->modelLink())
            table.links.push_back(link->modelLink());
    }
    // Sorting brings equal pointers together for unique. The order is that of addresses, so the
    // order of the results, and which link of a pair comes first, does not follow the tree.
    std::sort(table.links.begin(), table.links.end());
    table.links.erase(std::unique(table.links.begin(), table.links.end()), table.links.end());
    for (std::size_t i = 0; i < table.links.size(); ++i)
        table.position[table.links[i]] = i;

    std::map<const rm::Link*, std::set<const rm::Link*>> rigid;
    if (options.disableFixed) {
        for (const rm::Link* link : table.links) {
            for (const rm::Link* partner : rigidlyConnectedLinks(link)) {
                rigid[link].insert(partner);
                matrix.setEnabled(link, partner, false);
            }
        }
    }
    // Stored as parent and child only, which is why the lookup below tries both orders.
    std::set<std::pair<const rm::Link*, const rm::Link*>> adjacent;
    if (options.disableAdjacent) {
        for (urdf::Joint* joint : urdf::descendantsOfType<urdf::Joint>(&world)) {
            auto* parent = urdf::elementAs<urdf::Link>(joint->parent());
            urdf::Link* child = joint->firstChildLink();
            if (!parent || !child || !parent->modelLink() || !child->modelLink())
                continue;
            adjacent.emplace(parent->modelLink(), child->modelLink());
            matrix.setEnabled(parent->modelLink(), child->modelLink(), false);
        }
    }

    // Parts of blocks where a run has few blocks to spread, whole blocks where it has plenty.
    const std::uint64_t taskSize = options.samples < largeRun ? samplesPerTask : collisionAnalysisChunk;
    std::vector<Task> tasks;
    // With 2300 samples the blocks start at 0, 1000 and 2000. The first two give four tasks of 250
    // each, the last one tasks of 250 and 50, ten in all.
    for (std::uint64_t blockFirst = 0; blockFirst < options.samples; blockFirst += collisionAnalysisChunk) {
        const auto block = static_cast<std::uint32_t>(blockFirst / collisionAnalysisChunk);
        const std::uint64_t blockSize = std::min(collisionAnalysisChunk, options.samples - blockFirst);
        for (std::uint64_t first = 0; first < blockSize; first += taskSize)
            tasks.push_back({block, blockFirst, first, std::min(taskSize, blockSize - first)});
    }
    std::atomic<bool> stopped{false};
    const Sampler sampler(robot, *context.collisionChecker, table, matrix, options, runSeed, termination, stopped,
                          progress);
    const std::size_t n = table.size();
    // Each task's counts are added up as it ends: a long run keeps one table, not one per task.
    struct Totals
    {
        std::vector<std::uint64_t> counts;
        bool terminated = false;
    };
    // Blocks until all tasks are done, which keeps the locals the sampler refers to alive. Qt runs
    // the reduction on one thread at a time, so the sums need no lock, and addition gives the same
    // totals in any order.
    Totals totals = QtConcurrent::blockingMappedReduced<Totals>(
        tamsor::computationPool(), tasks, sampler,
        [n](Totals& sum, const TaskResult& part) {
            if (sum.counts.empty())
                sum.counts.assign(n * n, 0);
            sum.terminated = sum.terminated || part.terminated;
            for (std::size_t i = 0; i < part.counts.size(); ++i)
                sum.counts[i] += part.counts[i];
        },
        QtConcurrent::UnorderedReduce);
    // Partial counts are useless, as the fractions below divide by the full number of samples.
    if (totals.terminated)
        return {};
    std::vector<std::uint64_t> counts = std::move(totals.counts);
    // Without samples there are no tasks and the reduction never sizes the table; this fills it
    // with zeros so that the indexing below stays in range.
    counts.resize(n * n, 0);

    std::vector<DisableCollisionResult> results;
    std::set<std::pair<const rm::Link*, const rm::Link*>> reported;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const rm::Link* a = table.links[i];
            const rm::Link* b = table.links[j];
            const std::uint64_t count = counts[i * n + j];
            const double fraction =
                options.samples == 0 ? 0.0 : static_cast<double>(count) / static_cast<double>(options.samples);
            // Reasons are tested in the order of the enumeration, which keeps the list ascending
            // as the result type promises.
            std::vector<DisableCollisionResult::Reason> reasons;
            if (options.neverCollide && count == 0)
                reasons.push_back(DisableCollisionResult::NeverCollided);
            if (options.disableFixed && rigid.count(a) && rigid.at(a).count(b))
                reasons.push_back(DisableCollisionResult::FixedTogether);
            if (options.disableAdjacent && (adjacent.count({a, b}) || adjacent.count({b, a})))
                reasons.push_back(DisableCollisionResult::Adjacent);
            // Strictly greater: at a limit of 0.9, 950 hits in 1000 samples are over the threshold
            // and 900 are not.
            if (options.samples != 0 && fraction > options.collideFraction)
                reasons.push_back(DisableCollisionResult::OverThreshold);
            // The loops meet each pair in both orders; once one order is reported, the mirrored
            // one is skipped.
            if (reasons.empty() || a == b || !initial.isEnabled(a, b) || reported.count({a, b}))
                continue;
            DisableCollisionResult result;
            result.link = elements.at(a);
            result.collidedWith = elements.at(b);
            result.linkId = result.link->uuid();
            result.collidedWithId = result.collidedWith->uuid();
            result.fraction = fraction;
            result.reasons = std::move(reasons);
            results.push_back(std::move(result));
            reported.insert({a, b});
            reported.insert({b, a});
        }
    }
    return results;
}

void analyseAndApplyCollisions(urdf::World& world, const CollisionAnalysisOptions& options)
{
    // The analysis comes first because the world must not change while it runs. No termination
    // condition is passed, so an empty result means that there is nothing to propose, not that the
    // run was cut short.
    const std::vector<DisableCollisionResult> results = analyseCollisions(world, options);
    if (options.startFromScratch) {
        for (urdf::Link* link : urdf::descendantsOfType<urdf::Link>(&world))
            link->setDisabledCollisions({});
    }
    for (const DisableCollisionResult& result : results)
        result.link->disableCollision(result.collidedWith);
}

} // namespace editor
