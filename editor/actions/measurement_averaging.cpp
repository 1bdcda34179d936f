/*
 * Combines the selected measurements into a new one with mean joint values and a mean position. A
 * first pass places every measurement in the world at its own joint values and collects those
 * values per joint; a second turns them into means and sets them in a new state. The averaged
 * world pose is then expressed relative to the first measurement's link in that state, so pose and
 * joint values of the result belong together.
 */
#include "actions/measurement_averaging.h"

#include "actions/current_document.h"
#include "document/document.h"
#include "models/view_state.h"
#include "cell/calibration.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/references.h"
#include "cell/tree_queries.h"

#include "rm/model/state.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace editor {

namespace {

std::vector<urdf::Measurement*> selectedMeasurements(const Document& document)
{
    std::vector<urdf::Measurement*> measurements;
    for (urdf::Element* element : document.viewState().selection()) {
        if (auto* measurement = urdf::elementAs<urdf::Measurement>(element))
            measurements.push_back(measurement);
    }
    return measurements;
}

// The pose of the measurement's link in the state; the identity for a
// measurement that hangs from no link.
Eigen::Isometry3d linkPose(const urdf::Measurement& measurement, const rm::State& state)
{
    const urdf::Link* link = measurement.link();
    return link ? link->transform(state) : Eigen::Isometry3d::Identity();
}

} // namespace

bool canAverageMeasurements()
{
    const Document* document = currentDocument();
    return document && selectedMeasurements(*document).size() >= 2;
}

void averageMeasurements()
{
    if (!canAverageMeasurements())
        return;
    Document& document = *currentDocument();
    const std::vector<urdf::Measurement*> measurements = selectedMeasurements(document);

    // Joints in the order first seen, each with the values of the measurements that name it.
    std::vector<std::pair<const urdf::Joint*, std::vector<double>>> values;
    Eigen::Isometry3d accumulated = Eigen::Isometry3d::Identity();
    Eigen::Vector3d position = Eigen::Vector3d::Zero();
    for (const urdf::Measurement* measurement : measurements) {
        for (const auto& [reference, value] : measurement->jointValues) {
            const urdf::Joint* joint = urdf::ref::followJoint(measurement, reference);
            // A reference that leads to no joint is left out of the means, but its measurement
            // still counts for the position.
            if (!joint)
                continue;
            auto entry =
                std::find_if(values.begin(), values.end(), [&](const auto& item) { return item.first == joint; });
            if (entry == values.end()) {
                values.emplace_back(joint, std::vector<double>());
                entry = values.end() - 1;
            }
            entry->second.push_back(value);
        }
        // A new copy of the document's state for each measurement keeps the joint values of one
        // from leaking into the next.
        rm::State state = document.state();
        measurement->applyTo(state);
        const Eigen::Isometry3d pose = linkPose(*measurement, state) * measurement->pose;
        // Orientations are not averaged: the last measurement's stands.
        accumulated.linear() = pose.linear();
        position += pose.translation();
    }
    accumulated.translation() = position / static_cast<double>(measurements.size());

    rm::State state = document.state();
    urdf::Measurement::JointValues means;
    for (const auto& [joint, list] : values) {
        double sum = 0.0;
        for (double value : list)
            sum += value;
        // Divided by the number of values collected for this joint, not by the number of
        // measurements: 0.2 and 0.4 from two out of three measurements give 0.3.
        const double mean = sum / static_cast<double>(list.size());
        // The joint is set as a single coordinate, so this expects joints with exactly one degree
        // of freedom.
        state.setJointPositions(joint->modelJoint(), Eigen::VectorXd::Constant(1, mean));
        means.emplace(urdf::ref::Typed<const urdf::Joint*>(joint), mean);
    }

    urdf::Element* calibration = measurements.front()->parent();
    auto average = std::make_unique<urdf::Measurement>("average_measurement");
    average->jointValues = std::move(means);
    // The loop above computed world pose as link pose times measurement pose; the inverse of the
    // link pose undoes that at the mean joint values.
    average->pose = linkPose(*measurements.front(), state).inverse() * accumulated;
    // The last measurement may sit in another, longer calibration: its next
    // row can lie past the end of this one.
    const int row = std::min(measurements.back()->indexInParent() + 1, static_cast<int>(calibration->childCount()));
    std::unique_ptr<urdf::Element> element = std::move(average);
    // With the last measurement at index 4 of its calibration and 3 children in the first one's,
    // row is min(5, 3) = 3, which appends.
    document.addElement(element, calibration, row);
}

} // namespace editor
