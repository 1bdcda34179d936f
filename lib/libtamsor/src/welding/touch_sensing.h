#pragma once

#include "ids/uuid.h"

#include "rm/model/state.h"
#include "rm/motion/trajectory.h"

#include <Eigen/Geometry>
#include <Eigen/StdVector>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rm {
class Joint;
}

namespace tamsor {

class Weld;
class WeldOperation;
class WeldPass;

// Copies of owned trajectories: absent stays absent.
std::unique_ptr<rm::Trajectory> copyTrajectory(const std::unique_ptr<rm::Trajectory>& source);

struct TouchNote
{
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::string text;
};

struct PassTrajectories
{
    rm::Trajectory first;
    rm::Trajectory second;
    rm::Trajectory third;
};

struct ToolpathSample
{
    // Negative: the waypoint has no place along the weld.
    double fraction = 0.0;
    bool marked = false;
    Uuid processSettingsId{};
};

struct TouchSensingEntry
{
    std::array<Uuid, 3> ids{};
    std::int64_t firstValue = 0;
    std::int64_t secondValue = 0;
    std::map<const rm::Joint*, double> jointValues;
    std::int64_t thirdValue = 0;
    Eigen::VectorXd firstVector;
    std::vector<std::int32_t> codes;
    std::array<std::int64_t, 3> moreValues{};
    bool flag = false;
    Eigen::VectorXd secondVector;
};

// One sensing move: a start, a direction and a distance, with the robot
// trajectories that make it.
class TouchPlan;

struct TouchPoint
{
    TouchPoint() = default;
    TouchPoint(const TouchPoint& other);
    TouchPoint& operator=(const TouchPoint& other);
    TouchPoint(TouchPoint&&) noexcept = default;
    TouchPoint& operator=(TouchPoint&&) noexcept = default;

    Eigen::Vector3d endPoint() const { return start + distance * direction; }
    // Trajectories and lastFlag do not take part.
    bool operator==(const TouchPoint& other) const;
    // The robot state that reaches the touch target (the start for the
    // two-dimensional laser, else the end point) from the state of waypoint
    // `stateIndex` of `motion`; none for a disabled point, a point without
    // motion, an operation without robot, tool or placed user frame, or a
    // target out of reach (logged).
    std::optional<rm::State> touchState(const Weld& operation, const TouchPlan& plan) const;

    bool enabled = false;
    std::int32_t type = 0;
    // In the frame of the weld's user frame.
    Eigen::Vector3d start = Eigen::Vector3d::Zero();
    Eigen::Vector3d direction = Eigen::Vector3d::Zero();
    double distance = 0.0;
    std::unique_ptr<rm::Trajectory> motion;
    std::unique_ptr<rm::Trajectory> approach;
    // The waypoint of `motion` that seeds the touch state.
    std::uint64_t stateIndex = 0;
    Uuid uuid{};
    bool lastFlag = false;
};

struct TouchGroupRecord
{
    std::int32_t number = 0;
    bool flag = false;
    Eigen::Vector3d first = Eigen::Vector3d::Zero();
    Eigen::Vector3d second = Eigen::Vector3d::Zero();
};

using TouchPoints = std::vector<TouchPoint, Eigen::aligned_allocator<TouchPoint>>;

// Touch points that together locate one correction at a place along the weld.
struct TouchGroup
{
    std::optional<Eigen::Vector3d> measuredOffset() const { return offset; }
    // 0 when the group has its points, else 1 (no calibration settings) or the
    // code of the first missing point: 2, 3 or 4. With `pointCount` an index
    // at or past it counts as missing. A weld with a parent weld always passes.
    std::int32_t validity(const Weld* operation, std::optional<std::size_t> pointCount = {}) const;
    bool isValid(const Weld* operation, std::optional<std::size_t> pointCount = {}) const
    {
        return validity(operation, pointCount) == 0;
    }

    std::int32_t type = 0;
    bool lookBack = false;
    double fraction = 0.0;
    // -1: no point.
    std::array<std::int64_t, 4> pointIndices{-1, -1, -1, -1};
    std::array<Uuid, 4> pointIds{};
    std::optional<Eigen::Vector3d> offset;
    std::optional<rm::State> state;
    Eigen::Vector3d firstVector = Eigen::Vector3d::Zero();
    Eigen::Vector3d secondVector = Eigen::Vector3d::Zero();
    std::int64_t firstValue = 0;
    std::int64_t secondValue = 0;
    std::vector<TouchGroupRecord, Eigen::aligned_allocator<TouchGroupRecord>> records;
};

struct TouchLayout
{
    TouchPoints points;
    std::vector<TouchGroup> groups;
};

class TouchPlan
{
public:
    // Rebuild the combined trajectory.
    void setPoints(TouchPoints points);
    void setGroups(std::vector<TouchGroup> groups);
    void assign(const TouchLayout& layout);
    TouchLayout layout() const;

    // The enabled points' approaches and touch moves in order; a point without
    // approach is reached from what came before by one linear move.
    void buildTrajectory();
    void updateTrajectories();
    bool allGroupsMeasured() const;
    // Every group measured and secondFlag set.
    bool canMaster() const;
    // The code of validateTouchLayout for the operation and this plan.
    std::int32_t validate(const Weld& operation) const;

    const TouchPoints& points() const { return points_; }
    const std::vector<TouchGroup>& groups() const { return groups_; }
    const rm::Trajectory& trajectory() const { return trajectory_; }
    rm::Trajectory& trajectory() { return trajectory_; }

    bool firstFlag = false;
    // The calibration kinds: 0 wire touch, 1 one-dimensional laser, 2
    // two-dimensional laser, 3 nozzle touch.
    std::int32_t sensingKind = 0;
    std::int64_t scalar = 0;
    bool secondFlag = false;

private:
    TouchPoints points_;
    std::vector<TouchGroup> groups_;
    rm::Trajectory trajectory_;
};

// Values of TouchSensing::status().
enum class TouchSensingStatus : std::int32_t
{
    None = 0,
    Active = 1,
    Suspended = 2,
    ActiveWithNotes = 3,
    Locked = 4,
    Inactive = 5,
    SuspendedInactive = 6,
};

// What a weld keeps for sensing its seam before welding: the touch plan, the
// cached robot trajectories and the toolpath with its samples. Copies are deep.
class TouchSensing
{
public:
    explicit TouchSensing(Weld* weld = nullptr);
    TouchSensing(const TouchSensing& other);
    TouchSensing& operator=(const TouchSensing& other);
    TouchSensing(TouchSensing&&) noexcept = default;
    TouchSensing& operator=(TouchSensing&&) noexcept = default;
    ~TouchSensing();

    bool hasTrajectories() const;
    rm::Trajectory* touchTrajectory() const;
    // Re-derives every stored state after the robot model changed.
    void updateTrajectories();
    // Drops every cached touch motion, the plan's included, so that planning
    // starts afresh after the robot model changed.
    void clearTrajectories();
    TouchSensingStatus status() const;
    bool isUsed() const { return thirdFlag && !secondFlag; }

    // --- checks on the weld's tool and calibration
    bool isAvailable() const;
    // The weld's parent senses and every group of the plan is complete with
    // point UUIDs.
    bool inheritedGroupsValid() const;

    // --- mastering: the toolpath moved by the measured group offsets
    bool canMaster() const;
    struct Bracket
    {
        const TouchGroup* first = nullptr;
        const TouchGroup* second = nullptr;
        double parameter = 0.0;
    };
    // The groups whose offsets make the offset at the fraction, with the
    // parameter to interpolate them by.
    Bracket bracketingGroups(double fraction) const;
    // Only meaningful when canMaster holds; none for a negative fraction.
    std::optional<Eigen::Vector3d> offsetAt(double fraction) const;
    // Every waypoint shifted by the offset at its sample's fraction and solved
    // again; empty unless canMaster. Throws std::invalid_argument when there
    // are fewer samples than waypoints and std::runtime_error for a
    // non-linear waypoint, before anything is mastered.
    rm::Trajectory masteredToolpath() const;
    // The samples within the pass's trimmed stretch, boundary samples added,
    // with the pass's process settings in force at each.
    std::vector<ToolpathSample> passSamples(const WeldPass& pass) const;
    // A sample lies where welding ends.
    bool hasEndSample() const;

    bool firstFlag = false;
    bool secondFlag = false;
    Weld* weld = nullptr;
    bool thirdFlag = false;
    bool fourthFlag = false;
    std::vector<TouchNote> firstNotes;
    std::vector<TouchNote> secondNotes;
    std::unique_ptr<TouchPlan> plan;
    std::unique_ptr<rm::Trajectory> firstTrajectory;
    std::unique_ptr<rm::Trajectory> secondTrajectory;
    std::unique_ptr<rm::Trajectory> thirdTrajectory;
    std::unique_ptr<rm::Trajectory> toolpath;
    std::vector<PassTrajectories> passEntries;
    std::vector<ToolpathSample> toolpathSamples;
    std::vector<TouchSensingEntry> entries;
    std::int64_t scalar = 0;
    std::unique_ptr<rm::Trajectory> fifthTrajectory;
    std::unique_ptr<rm::Trajectory> sixthTrajectory;
    Eigen::AlignedBox3d bounds;
};

} // namespace tamsor
