/*
 * Copies calibration elements, writes a measurement's joint values into a robot state, and finds
 * the link two levels above a measurement.
 */
#include "cell/calibration.h"

#include "cell/joint.h"
#include "cell/link.h"
#include "cell/reference_map.h"

#include "rm/model/state.h"

namespace editor::urdf {

Calibration::Calibration(std::string name) : UniquelyNamed<Element>(std::move(name)) {}

std::unique_ptr<Element> Calibration::clone() const
{
    return std::make_unique<Calibration>(name());
}

Measurement::Measurement(std::string name) : UniquelyNamed<Element>(std::move(name)) {}

std::unique_ptr<Element> Measurement::clone() const
{
    auto copy = std::make_unique<Measurement>(name());
    copy->pose = pose;
    copy->jointValues = jointValuesForCopy(this, jointValues);
    return copy;
}

void Measurement::applyTo(rm::State& state) const
{
    for (const auto& [reference, value] : jointValues) {
        // A reference that leads to no joint is skipped. The value goes in as a vector of length
        // one, so it suits joints with a single position variable.
        if (const Joint* joint = ref::followJoint(this, reference))
            state.setJointPositions(joint->modelJoint(), Eigen::VectorXd::Constant(1, value));
    }
}

Link* Measurement::link() const
{
    Element* calibration = parent();
    // Each step up may be null, as for a detached measurement or calibration; the answer is then
    // null too.
    Element* holder = calibration ? calibration->parent() : nullptr;
    return holder && holder->type() == ElementType::Link ? static_cast<Link*>(holder) : nullptr;
}

} // namespace editor::urdf
