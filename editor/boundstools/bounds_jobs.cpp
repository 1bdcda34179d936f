/*
 * Gathers the selection into units of points and triangles, fits boxes, cylinders or convex meshes
 * to one unit at a time, and wraps the fits as collision bodies. A unit goes from squashSelection
 * into one of the three unit functions, whose work runs inside runUnit, and its bounds then go to
 * boundsBodies with the link carried along. Decompositions first wait for a slot in a counter
 * shared by the whole program, while the hull and cylinder fits start at once. That counter and
 * the test probe are the state kept between calls, each under its own mutex.
 */
#include "boundstools/bounds_jobs.h"

#include "bounds/bounding_box.h"
#include "bounds/bounding_cylinder.h"
#include "bodybounds/bounds_body.h"
#include "bounds/cylindrify.h"

#include "cell/body.h"
#include "cell/link.h"
#include "document/document.h"
#include "models/view_state.h"

#include "rm/geometry/shapes.h"
#include "rm/model/body.h"
#include "concurrent/computation_pool.h"

#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <utility>

namespace editor {

QList<SquashedBodies> squashSelection(const Document& document, bool merge)
{
    const ViewState& view = document.viewState();
    QList<SquashedBodies> units;
    if (!view.meshSelection().empty()) {
        // Keyed by body, so selection entries of the same body add to one list instead of
        // replacing each other.
        std::map<urdf::Body*, std::vector<Eigen::Vector3d>> points;
        for (const auto& [body, selection] : view.meshSelection()) {
            std::vector<Eigen::Vector3d>& list = points[body];
            for (const MeshSelection::Node& node : selection.nodes)
                list.emplace_back(node[0], node[1], node[2]);
        }
        units.append(gatherBodyPoints(points));
    } else {
        std::vector<urdf::Body*> bodies;
        for (tamsor::ProjectItem* item : view.selectedItems()) {
            if (auto* body = dynamic_cast<urdf::Body*>(item))
                bodies.push_back(body);
        }
        // An empty list takes the else branch, whose loop then does nothing, so gatherBodyMeshes
        // is not called without a body.
        if (merge && !bodies.empty()) {
            units.append(gatherBodyMeshes(bodies));
        } else {
            for (urdf::Body* body : bodies)
                units.append(gatherBodyMeshes({body}));
        }
    }
    // Vertices are stored one per column. A unit without a link goes too, as its bounds would have
    // no link to be placed under.
    units.removeIf([](const SquashedBodies& unit) { return unit.vertices.cols() == 0 || !unit.link; });
    return units;
}

bounds::DecompositionParameters boxDecompositionParameters(int count)
{
    bounds::DecompositionParameters parameters;
    parameters.maxHulls = count;
    parameters.detail = 5.0;
    parameters.shrinkWrap = true;
    parameters.errorAllowed = 4.0;
    parameters.fillMode = 0;
    parameters.maxVertices = 256;
    return parameters;
}

namespace {

std::mutex probeMutex;
std::shared_ptr<const std::function<void(const SquashedBodies&)>> unitProbe;

void probeUnit(const SquashedBodies& unit)
{
    // The pointer is copied under the lock and called outside it: a slow probe does not hold up
    // other units, and a probe replaced meanwhile lives until this call returns.
    std::shared_ptr<const std::function<void(const SquashedBodies&)>> probe;
    {
        const std::lock_guard<std::mutex> lock(probeMutex);
        probe = unitProbe;
    }
    if (probe)
        (*probe)(unit);
}

// The decomposition slots of the program: a counter under a lock, waited on in short steps so
// that a cancelled unit gives up its wait within a tenth of a second.
class DecompositionSlots
{
public:
    void setLimit(int value)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // With a limit of 0 no unit could ever get a slot, so 0 or -3 becomes 1. Lowering the
            // limit stops nothing: with 3 running and a new limit of 1, the next unit starts once
            // running has dropped to 0.
            limit = std::max(1, value);
        }
        // A higher limit can open several slots at once, so every waiting unit has to look again.
        freed.notify_all();
    }

    int currentLimit()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return limit;
    }

    int currentlyRunning()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return running;
    }

    // False when the job was cancelled while waiting. A unit waits on a thread of the computation
    // pool, which saves, imports and collision analysis share: the thread is handed back to the
    // pool for the wait, so that their tasks run meanwhile, and taken again after it.
    bool acquire(const bounds::CancelToken* cancel)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // With a slot free the thread stays with the pool's count and no wait is needed.
        if (running < limit) {
            ++running;
            return true;
        }
        // The mutex is not held across the pool calls. A slot freed in between is not missed,
        // because waitForSlot tests the count before it sleeps.
        lock.unlock();
        QThreadPool* pool = tamsor::computationPool();
        pool->releaseThread();
        lock.lock();
        const bool acquired = waitForSlot(lock, cancel);
        lock.unlock();
        // Runs after a cancelled wait too, so that each releaseThread has its reserveThread. It
        // does not block: the pool may for a while count more active threads than its maximum.
        pool->reserveThread();
        return acquired;
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // Call this once for each acquire that returned true, and not after one that returned
            // false, or the count would let too many units in.
            --running;
        }
        freed.notify_one();
    }

private:
    bool waitForSlot(std::unique_lock<std::mutex>& lock, const bounds::CancelToken* cancel)
    {
        // Expects the lock held; wait_for gives it up while sleeping and holds it again on return,
        // so the test and the increment belong together. With limit 2 and 2 running the loop goes
        // on until a release makes it 1, then the count is 2 again. Cancelling does not notify the
        // condition, hence the timed wait. A free slot is taken without asking the token.
        while (running >= limit) {
            if (cancel && cancel->isCancelled())
                return false;
            freed.wait_for(lock, std::chrono::milliseconds(100));
        }
        ++running;
        return true;
    }

    std::mutex mutex;
    std::condition_variable freed;
    int limit = 2;
    int running = 0;
};

DecompositionSlots& decompositionSlots()
{
    static DecompositionSlots instance;
    return instance;
}

// A decomposition in one of the slots; none (as if cancelled) when the job was cancelled while
// the unit waited.
std::vector<bounds::Mesh3d> decomposeInSlot(const SquashedBodies& unit,
                                            const bounds::DecompositionParameters& parameters,
                                            bounds::CancelToken* cancel, const bounds::DecompositionProgress& progress)
{
    DecompositionSlots& limiter = decompositionSlots();
    if (!limiter.acquire(cancel))
        return {};
    // Declared only after acquire succeeded, so a cancelled wait gives nothing back, while a
    // decomposition that throws still frees its slot.
    struct Release
    {
        DecompositionSlots& limiter;
        ~Release() { limiter.release(); }
    } release{limiter};
    return bounds::decompose(unit.vertices, unit.indices, parameters, cancel, progress);
}

bool hasTriangles(const SquashedBodies& unit)
{
    // Units of bare points fail this test and get the single hull-based fit, even when decomposing
    // or cylindrifying is switched on.
    return !unit.indices.empty();
}

// Runs the computation of one unit; an exception becomes the unit's error, so that the dialog
// can show it instead of losing the whole run without a word.
template <typename T, typename F>
UnitBounds<T> runUnit(const SquashedBodies& unit, F&& compute)
{
    UnitBounds<T> result;
    // Set before the work starts, so that a failed unit still names its link.
    result.link = unit.link;
    try {
        probeUnit(unit);
        result.bounds = compute();
    } catch (const std::exception& e) {
        result.bounds.clear();
        result.error = e.what();
    } catch (...) {
        result.bounds.clear();
        result.error = "unknown error";
    }
    return result;
}

std::unique_ptr<urdf::Body> collisionBody(const bounds::Bounds3d& result, double pad)
{
    auto record = std::make_unique<rm::Body>(bounds::boundsToBody(result));
    // Only a zero pad is skipped; a negative one reaches the shape as well.
    if (record->shape && pad != 0.0)
        record->shape->pad(pad);
    return std::make_unique<urdf::Body>(urdf::Body::Collision, std::move(record));
}

template <typename T>
std::vector<std::unique_ptr<urdf::Body>> bodiesOf(const std::vector<T>& results, double pad)
{
    std::vector<std::unique_ptr<urdf::Body>> bodies;
    bodies.reserve(results.size());
    for (const T& result : results)
        bodies.push_back(collisionBody(bounds::Bounds3d(result), pad));
    return bodies;
}

} // namespace

BoxUnitBounds boxUnitBounds(const SquashedBodies& unit, const BoxJobOptions& options, bounds::CancelToken* cancel,
                            const bounds::DecompositionProgress& progress)
{
    return runUnit<bounds::OrientedBox3d>(unit, [&] {
        const auto boxOf = [&](const bounds::Mesh3d& hull) {
            return options.orient ? bounds::calculateOrientedBox(hull) : bounds::calculateAlignedBox(hull);
        };
        // Each hull gives one box, fitted like the single box below. A wait that was cancelled
        // gives no hulls, so the result has neither boxes nor an error.
        if (options.decompose && hasTriangles(unit)) {
            std::vector<bounds::OrientedBox3d> boxes;
            for (const bounds::Mesh3d& hull :
                 decomposeInSlot(unit, boxDecompositionParameters(options.count), cancel, progress))
                boxes.push_back(boxOf(hull));
            return boxes;
        }
        // Fitted to the hull, then grown to hold the vertices the hull's grid may have left out.
        const bounds::Mesh3d hull = bounds::convexHull(unit.vertices, bounds::HullFit::GridAccuracy);
        return std::vector<bounds::OrientedBox3d>{bounds::growToHold(boxOf(hull), unit.vertices)};
    });
}

CylinderUnitBounds cylinderUnitBounds(const SquashedBodies& unit, const CylinderJobOptions& options)
{
    return runUnit<bounds::OrientedCylinder3d>(unit, [&] {
        // No cancel token comes in here, so a cylinder unit runs to its end once started, and it
        // takes no slot.
        if (options.cylindrify && hasTriangles(unit))
            return bounds::cylindrify(unit.vertices, unit.indices, options.maxError, options.depth, options.singleAxis);
        const bounds::Mesh3d hull = bounds::convexHull(unit.vertices, bounds::HullFit::GridAccuracy);
        return std::vector<bounds::OrientedCylinder3d>{
            bounds::growToHold(bounds::calculateMinimumCylinder(hull.vertices, 12), unit.vertices)};
    });
}

MeshUnitBounds meshUnitBounds(const SquashedBodies& unit, const MeshJobOptions& options, bounds::CancelToken* cancel,
                              const bounds::DecompositionProgress& progress)
{
    return runUnit<bounds::Mesh3d>(unit, [&] {
        if (options.decompose && hasTriangles(unit))
            return decomposeInSlot(unit, options.parameters, cancel, progress);
        // The hull is itself the result here, so no step follows that grows it to the vertices, as
        // there is for boxes and cylinders.
        return std::vector<bounds::Mesh3d>{bounds::convexHull(unit.vertices)};
    });
}

std::vector<std::unique_ptr<urdf::Body>> boundsBodies(const std::vector<bounds::OrientedBox3d>& boxes, double margin)
{
    // A margin of 0.01 reaches pad() as 0.02 here and for cylinders, but as 0.01 for meshes.
    return bodiesOf(boxes, 2.0 * margin);
}

std::vector<std::unique_ptr<urdf::Body>> boundsBodies(const std::vector<bounds::OrientedCylinder3d>& cylinders,
                                                      double margin)
{
    return bodiesOf(cylinders, 2.0 * margin);
}

std::vector<std::unique_ptr<urdf::Body>> boundsBodies(const std::vector<bounds::Mesh3d>& meshes, double margin)
{
    return bodiesOf(meshes, margin);
}

void setDecompositionLimit(int limit)
{
    decompositionSlots().setLimit(limit);
}

int decompositionLimit()
{
    return decompositionSlots().currentLimit();
}

int runningDecompositions()
{
    return decompositionSlots().currentlyRunning();
}

void setUnitProbeForTesting(std::function<void(const SquashedBodies&)> probe)
{
    const std::lock_guard<std::mutex> lock(probeMutex);
    // An empty function is kept as a null pointer, which is what probeUnit tests. Units that
    // already copied the old probe still call it.
    if (probe)
        unitProbe = std::make_shared<const std::function<void(const SquashedBodies&)>>(std::move(probe));
    else
        unitProbe.reset();
}

} // namespace editor
