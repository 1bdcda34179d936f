/*
 * Keeps deep copies, comparison, combined motion and status for the sensing data of a weld.
 * Trajectories are held through unique_ptr, so the copy constructors clone them one by one and the
 * copy assignments go through a temporary that is then moved in. A plan joins its points' motions
 * into one trajectory each time points or groups are set. TouchSensing wraps the plan with further
 * trajectories and four flags, from which it works out a status.
 */
#include "welding/touch_sensing.h"

#include "welding/degrees.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tamsor {

std::unique_ptr<rm::Trajectory> copyTrajectory(const std::unique_ptr<rm::Trajectory>& source)
{
    return source ? std::make_unique<rm::Trajectory>(*source) : nullptr;
}

namespace {

void refresh(const std::unique_ptr<rm::Trajectory>& trajectory)
{
    if (trajectory)
        trajectory->updateStates();
}

bool nearlyEqual(const Eigen::Vector3d& a, const Eigen::Vector3d& b)
{
    // isApprox scales its tolerance by the smaller norm, so a zero vector matches nothing but
    // another zero vector, however tiny the other is.
    return a.isApprox(b, 1e-12);
}

} // namespace

TouchPoint::TouchPoint(const TouchPoint& other)
    : enabled(other.enabled), type(other.type), start(other.start), direction(other.direction),
      distance(other.distance), motion(copyTrajectory(other.motion)), approach(copyTrajectory(other.approach)),
      stateIndex(other.stateIndex), uuid(other.uuid), lastFlag(other.lastFlag)
{}

TouchPoint& TouchPoint::operator=(const TouchPoint& other)
{
    if (this != &other) {
        // If copying a trajectory throws, this point is still unchanged. The second assignment
        // picks the move operator, so it does not recurse.
        TouchPoint copy(other);
        *this = std::move(copy);
    }
    return *this;
}

bool TouchPoint::operator==(const TouchPoint& other) const
{
    // The tolerance on distance is absolute. From 2 upwards neighbouring doubles lie further apart
    // than epsilon, so there it amounts to exact equality.
    return enabled == other.enabled && type == other.type && nearlyEqual(start, other.start)
           && nearlyEqual(direction, other.direction)
           && std::abs(distance - other.distance) <= std::numeric_limits<double>::epsilon()
           && stateIndex == other.stateIndex && uuid == other.uuid;
}

void TouchPlan::setPoints(TouchPoints points)
{
    points_ = std::move(points);
    buildTrajectory();
}

void TouchPlan::setGroups(std::vector<TouchGroup> groups)
{
    groups_ = std::move(groups);
    buildTrajectory();
}

void TouchPlan::assign(const TouchLayout& layout)
{
    TouchLayout copy = layout;
    setPoints(std::move(copy.points));
    setGroups(std::move(copy.groups));
}

TouchLayout TouchPlan::layout() const
{
    return TouchLayout{points_, groups_};
}

void TouchPlan::buildTrajectory()
{
    // Emptied first, because the test for a linking move below reads an empty trajectory as "no
    // point placed yet".
    trajectory_.clear();
    rm::MotionLimits limits;
    limits.linearSpeed = 50.0;
    limits.angularSpeed = fromDegrees(500.0);
    for (const TouchPoint& point : points_) {
        if (!point.enabled)
            continue;
        // An approach that is present but empty still takes this branch, so no linear move is
        // added. For enabled A, disabled B and enabled C, none with an approach, the result is A's
        // motion, a linear move to C's first waypoint, then C's motion.
        if (point.approach) {
            trajectory_.append(*point.approach, 0.0);
        } else if (!trajectory_.empty() && point.motion && !point.motion->empty()) {
            const rm::Waypoint& first = point.motion->front();
            trajectory_.addLinearWaypoint(first.state, first.group, first.endEffector, limits, nullptr);
        }
        if (point.motion)
            trajectory_.append(*point.motion, 0.0);
    }
}

void TouchPlan::updateTrajectories()
{
    for (TouchPoint& point : points_) {
        refresh(point.motion);
        refresh(point.approach);
    }
    trajectory_.updateStates();
}

bool TouchPlan::allGroupsMeasured() const
{
    // all_of holds for an empty range, so a plan without groups has to be ruled out first.
    return !groups_.empty() && std::all_of(groups_.begin(), groups_.end(), [](const TouchGroup& group) {
        return group.offset.has_value();
    });
}

TouchSensing::TouchSensing(Weld* owner) : weld(owner) {}

// The weld pointer is copied as it stands and still names the source's weld; Weld::setProject
// re-links it.
TouchSensing::TouchSensing(const TouchSensing& other)
    : firstFlag(other.firstFlag), secondFlag(other.secondFlag), weld(other.weld), thirdFlag(other.thirdFlag),
      fourthFlag(other.fourthFlag), firstNotes(other.firstNotes), secondNotes(other.secondNotes),
      plan(other.plan ? std::make_unique<TouchPlan>(*other.plan) : nullptr),
      firstTrajectory(copyTrajectory(other.firstTrajectory)), secondTrajectory(copyTrajectory(other.secondTrajectory)),
      thirdTrajectory(copyTrajectory(other.thirdTrajectory)), toolpath(copyTrajectory(other.toolpath)),
      passEntries(other.passEntries), toolpathSamples(other.toolpathSamples), entries(other.entries),
      scalar(other.scalar), fifthTrajectory(copyTrajectory(other.fifthTrajectory)),
      sixthTrajectory(copyTrajectory(other.sixthTrajectory)), bounds(other.bounds)
{}

TouchSensing& TouchSensing::operator=(const TouchSensing& other)
{
    if (this != &other) {
        TouchSensing copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TouchSensing::~TouchSensing() = default;

void TouchSensing::clearTrajectories()
{
    // The loop runs over addresses because unique_ptr cannot be copied into an initializer list.
    // The toolpath and passEntries stay, and so do the motions held by the plan's points, from
    // which buildTrajectory can fill the plan again.
    for (auto* trajectory : {&firstTrajectory, &secondTrajectory, &thirdTrajectory, &fifthTrajectory, &sixthTrajectory})
        trajectory->reset();
    if (plan)
        plan->trajectory().clear();
}

bool TouchSensing::hasTrajectories() const
{
    return firstTrajectory && !firstTrajectory->empty() && fifthTrajectory && !fifthTrajectory->empty() && plan
           && !plan->trajectory().empty();
}

rm::Trajectory* TouchSensing::touchTrajectory() const
{
    return plan ? &plan->trajectory() : nullptr;
}

void TouchSensing::updateTrajectories()
{
    refresh(firstTrajectory);
    refresh(secondTrajectory);
    refresh(thirdTrajectory);
    refresh(toolpath);
    refresh(fifthTrajectory);
    refresh(sixthTrajectory);
    if (plan)
        plan->updateTrajectories();
    for (PassTrajectories& entry : passEntries) {
        entry.first.updateStates();
        entry.second.updateStates();
        entry.third.updateStates();
    }
}

TouchSensingStatus TouchSensing::status() const
{
    // The order sets the precedence: fourthFlag hides the rest, and secondFlag hides the notes.
    // With secondFlag set and thirdFlag clear the result is SuspendedInactive (6). None is not
    // returned here; Weld::touchSensingState gives 0 when there is no record.
    if (fourthFlag)
        return TouchSensingStatus::Locked;
    if (secondFlag)
        return thirdFlag ? TouchSensingStatus::Suspended : TouchSensingStatus::SuspendedInactive;
    if (!thirdFlag)
        return TouchSensingStatus::Inactive;
    return secondNotes.empty() ? TouchSensingStatus::Active : TouchSensingStatus::ActiveWithNotes;
}

} // namespace tamsor
