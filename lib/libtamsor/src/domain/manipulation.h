#pragma once

#include <Eigen/Geometry>

#include <cstdint>
#include <string>
#include <vector>

namespace tamsor {

// Whatever the manipulator helper moves: the editor builds one from its selection. Whoever holds
// it owns it. Poses are rigid; the world pose is what the manipulator is placed on.
class Manipulation
{
public:
    virtual ~Manipulation();

    // Shows the things at the world pose without recording an edit (every drag update).
    virtual void preview(const Eigen::Isometry3d& pose) = 0;
    // Makes the world pose permanent.
    virtual void commit(const Eigen::Isometry3d& pose);
    // A pose in the reference frame; the base frame is the world, so preview then commit it.
    virtual void apply(const Eigen::Isometry3d& pose);
    // World pose of the current frame.
    virtual Eigen::Isometry3d transform() const = 0;
    // The current pose in the reference frame.
    virtual Eigen::Isometry3d referenceTransform() const;
    // At least one name.
    virtual std::vector<std::string> frames() const;
    // Whether a pose that is still being typed may be previewed. A preview that solves the inverse
    // kinematics moves the robot, so such a manipulation takes only complete values.
    virtual bool previewsTypedPoses() const { return true; }
    // False after a preview that could not show the pose it was given (no inverse-kinematics solution).
    virtual bool reachedLastPose() const { return true; }

    // Index into frames(); the manipulator helper clamps and writes it before asking for poses.
    int frame = 0;
    // Nonzero while a commit continues one edit of one field of the manipulation panel: a commit may
    // then merge with the one before it of the same run into one undo step. The manipulator helper
    // writes it before a typed pose is committed; drags and picked poses commit with 0.
    std::uint64_t editRun = 0;
};

} // namespace tamsor
