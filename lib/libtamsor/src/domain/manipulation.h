#pragma once

#include <Eigen/Geometry>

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

    // Index into frames(); the manipulator helper clamps and writes it before asking for poses.
    int frame = 0;
};

} // namespace tamsor
