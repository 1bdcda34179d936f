/*
 * Turns a selection into one manipulation by double dispatch: create() stores the selection and
 * calls accept() on its first element, and the matching visit() collects what it can use from the
 * whole list. The visits return nothing; they leave their result in manipulation_ and any
 * explanation in notice_. Links and joints share createJointManipulation(), which is also the
 * fallback for a group whose jog manipulation cannot be built. Read notice() after create(), as
 * the next call clears it.
 */
#include "view/manipulation_factory.h"

#include "view/element_manipulations.h"

#include "cell/body.h"
#include "cell/calibration.h"
#include "cell/group.h"
#include "cell/joint.h"
#include "cell/link.h"

#include "cell/project.h"
#include "document/document.h"
#include "kinematics/robot_kinematics.h"

#include "log/log.h"

#include <QCoreApplication>

#include <exception>

namespace editor {

namespace {

// Fixes the translation context, so the free helper and the class members look up their texts in
// the same place.
QString tr(const char* text)
{
    return QCoreApplication::translate("editor::ManipulationFactory", text);
}

// Why the group's tip cannot be moved, in the solver's own words where it has some, and what the
// user could change.
QString noKinematicsNotice(const Document& document, const urdf::Group& group, const std::exception& error)
{
    const KinematicsFailure failure = describeKinematicsFailure(document.project()->model(), group, error);
    // The two-argument arg() replaces both places in one pass, so a group name that itself
    // contains "%2" stays as typed.
    QString text =
        tr("\"%1\" has no inverse kinematics: %2.").arg(QString::fromStdString(group.name()), failure.reason);
    if (!failure.remedy.isEmpty())
        text += QLatin1Char(' ') + failure.remedy;
    return text;
}

} // namespace

ManipulationFactory::ManipulationFactory(Document* document, SimulationWidget* view) : document_(document), view_(view)
{}

ManipulationFactory::~ManipulationFactory() = default;

std::unique_ptr<tamsor::Manipulation> ManipulationFactory::create(const QList<urdf::Element*>& selection)
{
    selection_ = selection;
    // A visit may set neither result, so those of an earlier call have to go first.
    manipulation_.reset();
    notice_.clear();
    if (selection_.isEmpty() || !selection_.front())
        return nullptr;
    selection_.front()->accept(static_cast<urdf::Visitor&>(*this));
    // Moving out leaves the member null: the factory keeps no hold on what it returned.
    return std::move(manipulation_);
}

void ManipulationFactory::visit(urdf::Measurement&)
{
    std::vector<urdf::Measurement*> measurements;
    // Elements of other kinds are skipped: a measurement, a body and a measurement give a
    // manipulation of two measurements.
    for (urdf::Element* element : selection_) {
        if (auto* measurement = dynamic_cast<urdf::Measurement*>(element))
            measurements.push_back(measurement);
    }
    manipulation_ = std::make_unique<MeasurementManipulation>(std::move(measurements), document_, view_);
}

void ManipulationFactory::visit(urdf::Body&)
{
    QList<urdf::Body*> bodies;
    for (urdf::Element* element : selection_) {
        if (auto* body = dynamic_cast<urdf::Body*>(element))
            bodies.append(body);
    }
    manipulation_ = std::make_unique<BodyManipulation>(std::move(bodies), document_, view_);
}

void ManipulationFactory::visit(urdf::Link& link)
{
    // Scans the whole selection, so a link without a joint still yields a manipulation when
    // another selected link or joint supplies one.
    createJointManipulation();
    // A link of the world (a STEP import's "Imported", say) has no joint to move it by.
    if (!manipulation_ && !link.parentJoint()) {
        notice_ =
            tr("\"%1\" stays at the world's origin: no joint places it.").arg(QString::fromStdString(link.name()));
        if (!link.childrenOfType<urdf::Joint>().empty())
            notice_ += QLatin1Char(' ') + tr("To move its parts, select the joints below it.");
    }
}

void ManipulationFactory::visit(urdf::Joint&)
{
    createJointManipulation();
}

void ManipulationFactory::visit(urdf::Group& group)
{
    urdf::Link* root = group.rootElement();
    if (!root)
        return;
    try {
        // If the constructor throws, the assignment never happens and manipulation_ is still null
        // from create().
        manipulation_ = std::make_unique<JogManipulation>(document_, &group);
    } catch (const std::exception& error) {
        TAMSOR_LOG(debug) << "Failed to create inverse kinematics for group '" << group.name() << "': " << error.what();
        notice_ = noKinematicsNotice(*document_, group, error);
        // Appended to the factory's own copy of the selection, so that the scan finds the root's
        // parent joint. The notice stays set even when this gives a manipulation.
        selection_.append(root);
        createJointManipulation();
    }
}

void ManipulationFactory::createJointManipulation()
{
    std::vector<urdf::Joint*> joints;
    for (urdf::Element* element : selection_) {
        if (auto* link = dynamic_cast<urdf::Link*>(element)) {
            if (urdf::Joint* joint = link->parentJoint())
                joints.push_back(joint);
        } else if (auto* joint = dynamic_cast<urdf::Joint*>(element)) {
            joints.push_back(joint);
        }
    }
    if (joints.empty())
        return;
    manipulation_ = std::make_unique<JointManipulation>(std::move(joints), document_, view_);
}

} // namespace editor
