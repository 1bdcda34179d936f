#pragma once

#include "welding/has_extents.h"

#include "weldpath/weld_target.h"

#include "project/project_item.h"

#include "rm/motion/trajectory.h"

#include <Eigen/StdVector>

#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace rm {
class State;
}

namespace tamsor {

class ManipulatorPositionerSettings;
class WeldOperation;
class ProcessSettings;
class Project;
class UserFrame;
class WorkpiecePositionerSettings;
struct WorkcellRobot;
struct WorkcellStation;
struct WorkcellTask;
struct WorkcellTool;

// Links an operation to others in the robot's sensing order, with the
// trajectories a planner caches for the link. Copies are deep; the bounds of
// a copy start empty.
struct OperationLink
{
    OperationLink() = default;
    OperationLink(const OperationLink& other);
    OperationLink& operator=(const OperationLink& other);

    void updateTrajectories();
    void clearTrajectories();

    WeldOperation* linkedOperation = nullptr;
    WeldOperation* previousOperation = nullptr;
    std::unique_ptr<rm::Trajectory> firstTrajectory;
    std::unique_ptr<rm::Trajectory> secondTrajectory;
    std::unique_ptr<rm::Trajectory> thirdTrajectory;
    Eigen::AlignedBox3d bounds;
};

// One welding job of a project: targets along a seam, welded by a robot and
// tool under settings items, with the geometry cached from its targets.
// Caches change only in updateGeometry; readers see its last results.
class WeldOperation : public ProjectItem, public HasExtents
{
public:
    explicit WeldOperation(std::string name = {});
    ~WeldOperation() override;

    // Re-points the operation link into the project.
    void setProject(ProjectItem* project) override;
    virtual std::unique_ptr<WeldOperation> clone() const = 0;
    std::unique_ptr<ProjectItem> cloneItem() const override { return clone(); }

    virtual const WorkcellRobot* robot() const = 0;
    virtual const WorkcellTool* tool() const = 0;
    virtual UserFrame* userFrame() const = 0;
    virtual bool isEnabled() const = 0;
    virtual const WeldTargets& targets() const = 0;
    virtual double weldedLength() const { return pathLength_; }
    virtual ProcessSettings* processSettings() const = 0;
    virtual WorkpiecePositionerSettings* workpiecePositionerSettings() const = 0;
    virtual ManipulatorPositionerSettings* manipulatorPositionerSettings() const = 0;
    virtual bool usesTouchSensing() const = 0;
    virtual int touchSensingState() const = 0;
    virtual bool keepsStartOrientation() const = 0;
    // Path length, mean angle, fractions, frames, mean frame, straightness and
    // bounds from the targets.
    virtual void updateGeometry();

    // The base members into `other`: item fields, a deep copy of the link and
    // the caches.
    void copyTo(WeldOperation& other) const;

    Eigen::AlignedBox3d extents() const override { return bounds_; }
    const WorkcellStation* station() const;
    Project* ownerProject() const;
    const WorkcellTask* robotTask() const;
    const WorkcellTask* stationTask() const;
    // Place among the project's enabled operations.
    std::optional<int> enabledIndex() const;
    bool isSimilarTo(const WeldOperation& other) const;
    bool isLinkedToPrevious() const;

    OperationLink* operationLink() const { return operationLink_.get(); }
    std::unique_ptr<OperationLink> setOperationLink(std::unique_ptr<OperationLink> link);
    void setState(const rm::State& state);
    const rm::State* state() const { return state_.get(); }
    double smoothingDistance() const { return smoothingDistance_; }
    void setSmoothingDistance(double value) { smoothingDistance_ = value; }
    bool isStraight() const { return straight_; }
    bool scratchFlag() const { return scratchFlag_; }
    void setScratchFlag(bool value) { scratchFlag_ = value; }
    const std::vector<Eigen::Vector3d, Eigen::aligned_allocator<Eigen::Vector3d>>& pointList() const
    {
        return pointList_;
    }
    void setPointList(std::vector<Eigen::Vector3d, Eigen::aligned_allocator<Eigen::Vector3d>> points)
    {
        pointList_ = std::move(points);
    }

    // --- path queries on the cached geometry; fractions of the path length.
    // An operation of length 0 answers every fraction with its first target's
    // position and frame, and (1, 0, 0) as tangent.
    double pathLength() const { return pathLength_; }
    // Unit travel direction at the fraction; (1, 0, 0) with fewer than two
    // targets.
    Eigen::Vector3d tangentAt(double fraction) const;
    // From `lookBack` along the path before the fraction to the fraction;
    // the tangent when `lookBack` is 0, zero when the two points coincide.
    Eigen::Vector3d pathDirection(double fraction, double lookBack) const;
    // Short paths count as straight, long ones never do.
    bool treatAsStraight() const;
    // The frame at the fraction with its tool axis averaged over a window of
    // half-width smoothingDistance along the path; on a closed path the window
    // wraps across the start. With `alignToChord` x follows the window's chord.
    Eigen::Isometry3d smoothedFrame(double fraction, bool alignToChord) const;
    Eigen::Isometry3d pathFrame(double fraction) const;
    WeldTarget targetAt(double fraction) const;
    Eigen::Vector3d targetDirection(std::size_t index) const;
    double pathLengthBetween(std::size_t first, std::size_t last) const;
    std::size_t targetIndexAt(double fraction) const;
    const Eigen::Isometry3d& targetFrame(std::size_t index) const { return targetFrames_[index]; }
    double targetFraction(std::size_t index) const { return targetFractions_[index]; }
    const std::vector<double>& targetFractions() const { return targetFractions_; }
    double meanTargetAngle() const { return meanTargetAngle_; }
    const Eigen::Isometry3d& meanFrame() const { return meanFrame_; }

protected:
    std::optional<std::string> firstText_;
    std::optional<std::string> secondText_;

private:
    void updateMeanFrame();
    void updateStraightness();

    bool scratchFlag_ = false;
    double smoothingDistance_ = 20.0;
    std::unique_ptr<OperationLink> operationLink_;
    std::vector<Eigen::Vector3d, Eigen::aligned_allocator<Eigen::Vector3d>> pointList_;
    std::vector<Eigen::Isometry3d, Eigen::aligned_allocator<Eigen::Isometry3d>> targetFrames_;
    std::vector<double> targetFractions_;
    double pathLength_ = 0.0;
    double meanTargetAngle_ = std::numbers::pi / 2.0;
    Eigen::Isometry3d meanFrame_ = Eigen::Isometry3d::Identity();
    bool straight_ = false;
    Eigen::AlignedBox3d bounds_;
    std::unique_ptr<rm::State> state_;
};

} // namespace tamsor
