#pragma once

#include "cell/element.h"
#include "cell/reference_map.h"

#include <Eigen/Geometry>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rm {
class State;
}

namespace editor::urdf {

// A named container of the measurements taken to calibrate a robot; hangs
// under the link whose frame the measured poses are given in.
class Calibration : public UniquelyNamed<Element>
{
public:
    explicit Calibration(std::string name);

    std::int32_t type() const override { return ElementType::Calibration; }
    std::int32_t allowedParentTypes() const override { return ElementType::Link; }
    void accept(Visitor& visitor) const override { visitor.visit(*this); }
    void accept(Visitor& visitor) override { visitor.visit(*this); }
    std::unique_ptr<Element> clone() const override;
};

// One calibration sample: a pose in the frame of the link that holds the
// calibration, and the joint values the robot had when it was taken.
class Measurement : public UniquelyNamed<Element>, public HasReferenceMap<ref::Typed<const Joint*>, double>
{
public:
    using JointValues = std::map<ref::Typed<const Joint*>, double>;

    explicit Measurement(std::string name);

    std::int32_t type() const override { return ElementType::Measurement; }
    std::int32_t allowedParentTypes() const override { return ElementType::Calibration; }
    void accept(Visitor& visitor) const override { visitor.visit(*this); }
    void accept(Visitor& visitor) override { visitor.visit(*this); }
    // Joints it reaches are referred to by name in the copy, so that it finds
    // the joints of whatever world it is pasted into.
    std::unique_ptr<Element> clone() const override;

    // Writes the values of the joints it reaches; the others stay as they are.
    void applyTo(rm::State& state) const;
    // The link that holds the calibration; only for a measurement under a
    // calibration under a link.
    Link* link() const;

    // Public: the undo commands swap them through member pointers.
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    // Radius of the marker sphere in the 3D view.
    double radius = 10.0;
    JointValues jointValues;

protected:
    JointValues& referenceMap() override { return jointValues; }
    const JointValues& referenceMap() const override { return jointValues; }
};

} // namespace editor::urdf
