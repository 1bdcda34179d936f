/*
 * Turns a pose dragged or typed for a selection into new origins of joints, bodies and
 * measurements, or into joint positions of a robot group. In the three editing classes the first
 * element is the reference: transform gives its world pose, referenceTransform its pose relative
 * to its link, and apply converts such a relative pose to world. A preview moves at most the
 * presentations, so commit works out the same motion from the unchanged document and pushes it as
 * one undo step. Jogging instead solves inverse kinematics and sets the document's state directly.
 */
#include "view/element_manipulations.h"

#include "view/simulation_widget.h"

#include "cell/body.h"
#include "cell/calibration.h"
#include "cell/group.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "document/document.h"
#include "document/edit_run_step.h"
#include "document/toggle_command.h"
#include "document/undo_commands.h"
#include "kinematics/robot_kinematics.h"

#include "occ/geometry_conversion.h"
#include "viewer/view/open_cascade_view.h"

#include "rm/geometry/mesh.h"
#include "rm/kinematics/inverse_kinematics.h"
#include "rm/model/inverse_kinematics.h"
#include "rm/model/joint_group.h"
#include "rm/model/state.h"

#include <QCoreApplication>
#include <QUndoStack>

#include <TopLoc_Location.hxx>

#include <algorithm>
#include <stdexcept>

namespace editor {

namespace {

// A missing link, or one without a counterpart in the model, counts as identity, so elements on it
// are taken as placed directly in the world.
Eigen::Isometry3d poseOfLink(const urdf::Link* link, const rm::State& state)
{
    if (!link || !link->modelLink())
        return Eigen::Isometry3d::Identity();
    return link->transform(state);
}

// Moves a body's presentation during a preview; nothing without a shown view.
void placeBody(SimulationWidget* view, const urdf::Body* body, const Eigen::Isometry3d& pose)
{
    if (!view || !view->view() || !view->view()->isInitialised() || !view->hasBodyDisplay(body))
        return;
    // The location is set on the presentation alone. The body's origin stays as it was, so the
    // next preview starts from the same committed pose and motions don't add up.
    view->view()->context()->SetLocation(view->bodyPresentation(body), TopLoc_Location(tamsor::toTrsf(pose)));
    view->view()->invalidate();
}

template <typename Container>
std::vector<const void*> editSubjects(const Container& elements)
{
    return std::vector<const void*>(elements.begin(), elements.end());
}

// One undo step for a commit; typed changes of one field merge into it.
void pushStep(Document& document, std::unique_ptr<EditRunStep> step)
{
    // The undo stack takes ownership of what is pushed, hence the release. A step without commands
    // is dropped, so it leaves no entry to undo.
    if (!step->isEmpty())
        document.undoStack()->push(step.release());
}

// Serves both the list of frames and the undo text, so the two read the same.
QString bodyFrameLabel(int frame)
{
    return frame == 1 ? QCoreApplication::translate("Body Manipulation", "Set Mesh Origins")
                      : QCoreApplication::translate("Body Manipulation", "Transform Bodies");
}

} // namespace

// --- joints

JointManipulation::JointManipulation(std::vector<urdf::Joint*> joints, Document* document, SimulationWidget* view)
    : document_(document), view_(view)
{
    // The search for a joint above runs over the whole input, not over joints_, so the selection
    // order doesn't matter: for J3, J1, J3 with J3 below J1, J1 alone is kept. A lower joint left
    // in would move twice, once with the upper one and once by its own new origin.
    for (urdf::Joint* joint : joints) {
        if (std::find(joints_.begin(), joints_.end(), joint) != joints_.end())
            continue;
        const bool below = std::any_of(joints.begin(), joints.end(), [joint](const urdf::Joint* other) {
            return other != joint && urdf::isDescendantOf(joint, other);
        });
        if (!below)
            joints_.push_back(joint);
    }
}

Eigen::Isometry3d JointManipulation::parentPose(const urdf::Joint* joint) const
{
    return poseOfLink(joint->parentLink(), document_->state());
}

Eigen::Isometry3d JointManipulation::transform() const
{
    if (joints_.empty())
        return Eigen::Isometry3d::Identity();
    return parentPose(joints_.front()) * joints_.front()->origin();
}

Eigen::Isometry3d JointManipulation::referenceTransform() const
{
    return joints_.empty() ? Eigen::Isometry3d::Identity() : joints_.front()->origin();
}

void JointManipulation::apply(const Eigen::Isometry3d& pose)
{
    // With the parent link at x = 1, a pose of x = 0.5 becomes x = 1.5 in the world. The preview
    // comes first because it measures the motion from the state before the commit.
    const Eigen::Isometry3d world = joints_.empty() ? pose : parentPose(joints_.front()) * pose;
    preview(world);
    commit(world);
}

// The position in this list is the value of frame that commit tests: 0 moves the joint with all
// below it, 1 the joint frame alone.
std::vector<std::string> JointManipulation::frames() const
{
    return {"Transform", "Origin"};
}

void JointManipulation::preview(const Eigen::Isometry3d& pose)
{
    if (frame != 0 || joints_.empty())
        return;
    // The world motion that carries the reference to pose, applied from the left to each body.
    // Reference at x = 1 and pose at x = 3 give +2, so a body at x = 4 is drawn at x = 6.
    const Eigen::Isometry3d motion = pose * transform().inverse();
    const rm::State& state = document_->state();
    for (const urdf::Joint* joint : joints_) {
        for (const urdf::Body* body : urdf::descendantsOfType<urdf::Body>(joint)) {
            const auto* link = dynamic_cast<const urdf::Link*>(body->parent());
            placeBody(view_, body, motion * poseOfLink(link, state) * body->origin());
        }
    }
}

void JointManipulation::commit(const Eigen::Isometry3d& pose)
{
    if (joints_.empty())
        return;
    auto step = std::make_unique<EditRunStep>(QCoreApplication::translate("JointManipulation", "Transform Joints"),
                                              editRun, editSubjects(joints_), frame);
    const Eigen::Isometry3d reference = transform();
    // Every pose is read before the first command: the state follows only at the macro's end.
    struct Move
    {
        urdf::Joint* joint;
        Eigen::Isometry3d parent;
        Eigen::Isometry3d origin;
    };
    std::vector<Move> moves;
    for (urdf::Joint* joint : joints_)
        moves.push_back({joint, parentPose(joint), joint->origin()});
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const Move& move = moves[i];
        // The reference as seen from this joint; its inverse puts the joint back in the same
        // relation to pose. With the reference at x = 1, the joint at x = 4 and pose at x = 3,
        // offset is -3 and the joint lands at 3 + 3 = 6, the same +2 that preview shows.
        const Eigen::Isometry3d offset =
            i == 0 ? Eigen::Isometry3d::Identity() : (move.parent * move.origin).inverse() * reference;
        const Eigen::Isometry3d newOrigin = move.parent.inverse() * pose * offset.inverse();
        if (frame == 0) {
            step->add(std::make_unique<SetJointOrigin>(document_, move.joint, newOrigin));
        } else if (frame == 1) {
            // Everything on the child link keeps its world pose while the joint frame moves.
            const Eigen::Isometry3d keep = newOrigin.inverse() * move.origin;
            // newOrigin times keep gives back the old origin. If the origin goes from x = 2 to x =
            // 5, keep is -3 and a body at x = 1 on the child link gets x = -2: 5 - 2 equals 2 + 1.
            if (urdf::Link* child = move.joint->firstChildLink()) {
                // The constructor dropped joints below a selected one, so none of these also has a
                // move of its own.
                for (urdf::Joint* below : child->childrenOfType<urdf::Joint>())
                    step->add(std::make_unique<SetJointOrigin>(document_, below, keep * below->origin()));
                for (urdf::Body* body : child->childrenOfType<urdf::Body>())
                    step->add(std::make_unique<SetBodyTransform>(document_, body, keep * body->origin()));
            }
            step->add(std::make_unique<SetJointOrigin>(document_, move.joint, newOrigin));
        }
    }
    pushStep(*document_, std::move(step));
}

// --- bodies

BodyManipulation::BodyManipulation(QList<urdf::Body*> bodies, Document* document, SimulationWidget* view)
    : bodies_(std::move(bodies)), document_(document), view_(view)
{}

Eigen::Isometry3d BodyManipulation::linkPose(const urdf::Body* body) const
{
    return poseOfLink(dynamic_cast<const urdf::Link*>(body->parent()), document_->state());
}

Eigen::Isometry3d BodyManipulation::transform() const
{
    if (bodies_.isEmpty())
        return Eigen::Isometry3d::Identity();
    return linkPose(bodies_.front()) * bodies_.front()->origin();
}

Eigen::Isometry3d BodyManipulation::referenceTransform() const
{
    return bodies_.isEmpty() ? Eigen::Isometry3d::Identity() : bodies_.front()->origin();
}

void BodyManipulation::apply(const Eigen::Isometry3d& pose)
{
    const Eigen::Isometry3d world = bodies_.isEmpty() ? pose : linkPose(bodies_.front()) * pose;
    preview(world);
    commit(world);
}

std::vector<std::string> BodyManipulation::frames() const
{
    std::vector<std::string> labels{bodyFrameLabel(0).toStdString()};
    // Moving a mesh origin means rewriting vertices, so the second entry appears when at least one
    // body has a mesh.
    const bool anyMesh = std::any_of(bodies_.begin(), bodies_.end(), [](const urdf::Body* body) {
        return body->shape() && body->shape()->type() == rm::ShapeType::Mesh;
    });
    if (anyMesh)
        labels.push_back(bodyFrameLabel(1).toStdString());
    return labels;
}

void BodyManipulation::preview(const Eigen::Isometry3d& pose)
{
    // Frame 1 leaves the vertices where they are in the world, so there is no motion to show.
    if (frame != 0 || bodies_.isEmpty())
        return;
    const Eigen::Isometry3d motion = pose * transform().inverse();
    for (const urdf::Body* body : bodies_)
        placeBody(view_, body, motion * linkPose(body) * body->origin());
}

void BodyManipulation::commit(const Eigen::Isometry3d& pose)
{
    if (bodies_.isEmpty())
        return;
    auto step = std::make_unique<EditRunStep>(bodyFrameLabel(frame), editRun, editSubjects(bodies_), frame);
    const Eigen::Isometry3d reference = transform();
    struct Move
    {
        urdf::Body* body;
        Eigen::Isometry3d link;
        Eigen::Isometry3d world;
    };
    std::vector<Move> moves;
    for (urdf::Body* body : bodies_)
        moves.push_back({body, linkPose(body), linkPose(body) * body->origin()});
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const Move& move = moves[i];
        // The body as seen from the reference, the other way round from the joints, so no inverse
        // is needed below. Reference at x = 1, body at x = 4 and pose at x = 3 give offset 3 and a
        // new world x of 6; on a link at x = 2 the new origin is 4.
        const Eigen::Isometry3d offset = i == 0 ? Eigen::Isometry3d::Identity() : reference.inverse() * move.world;
        const Eigen::Isometry3d newWorld = pose * offset;
        const Eigen::Isometry3d newOrigin = move.link.inverse() * newWorld;
        if (frame == 0) {
            step->add(std::make_unique<SetBodyTransform>(document_, move.body, newOrigin));
        } else if (frame == 1) {
            // A body without a mesh keeps its shape and origin, though it still serves as the
            // reference when it comes first. If no body has a mesh, the step stays empty.
            const auto* mesh = dynamic_cast<const rm::Mesh*>(move.body->shape());
            if (!mesh)
                continue;
            std::unique_ptr<rm::Mesh> copy = mesh->cloneMesh();
            // Chosen so that newWorld times the new vertex equals world times the old one. With
            // world at x = 4 and newWorld at x = 6, a vertex at x = 1 goes to x = -1 and stays at
            // 5 in the world.
            copy->transform(newWorld.inverse() * move.world);
            step->add(std::make_unique<SetBodyShape>(document_, move.body, std::move(copy)));
            // Shape and origin have to change together; either alone would shift the mesh in the
            // world.
            step->add(std::make_unique<SetBodyTransform>(document_, move.body, newOrigin));
        }
    }
    pushStep(*document_, std::move(step));
}

// --- measurements

MeasurementManipulation::MeasurementManipulation(std::vector<urdf::Measurement*> measurements, Document* document,
                                                 SimulationWidget* view)
    : measurements_(std::move(measurements)), document_(document), view_(view)
{}

Eigen::Isometry3d MeasurementManipulation::linkPose(const urdf::Measurement* measurement) const
{
    // The link is two levels up, above the calibration. If either level is missing or the upper
    // one is no link, the pose is identity.
    const urdf::Element* calibration = measurement->parent();
    const auto* link = calibration ? dynamic_cast<const urdf::Link*>(calibration->parent()) : nullptr;
    return poseOfLink(link, document_->state());
}

Eigen::Isometry3d MeasurementManipulation::transform() const
{
    if (measurements_.empty())
        return Eigen::Isometry3d::Identity();
    return linkPose(measurements_.front()) * measurements_.front()->pose;
}

Eigen::Isometry3d MeasurementManipulation::referenceTransform() const
{
    return measurements_.empty() ? Eigen::Isometry3d::Identity() : measurements_.front()->pose;
}

void MeasurementManipulation::apply(const Eigen::Isometry3d& pose)
{
    const Eigen::Isometry3d world = measurements_.empty() ? pose : linkPose(measurements_.front()) * pose;
    preview(world);
    commit(world);
}

std::vector<std::string> MeasurementManipulation::frames() const
{
    return {"Transform", "Origin"};
}

void MeasurementManipulation::preview(const Eigen::Isometry3d&) {}

void MeasurementManipulation::commit(const Eigen::Isometry3d& pose)
{
    if (measurements_.empty())
        return;
    auto step =
        std::make_unique<EditRunStep>(QCoreApplication::translate("MeasurementManipulation", "Transform Measurements"),
                                      editRun, editSubjects(measurements_), frame);
    const Eigen::Isometry3d reference = transform();
    std::vector<std::pair<urdf::Measurement*, Eigen::Isometry3d>> targets;
    for (std::size_t i = 0; i < measurements_.size(); ++i) {
        urdf::Measurement* measurement = measurements_[i];
        const Eigen::Isometry3d link = linkPose(measurement);
        // Same scheme as for joints: the reference seen from the measurement, inverted below to
        // place the measurement relative to pose.
        const Eigen::Isometry3d offset =
            i == 0 ? Eigen::Isometry3d::Identity() : (link * measurement->pose).inverse() * reference;
        targets.emplace_back(measurement, link.inverse() * pose * offset.inverse());
    }
    for (auto& [measurement, target] : targets)
        step->add(std::make_unique<ToggleCommand<urdf::Measurement, Eigen::Isometry3d>>(
            document_, measurement, &urdf::Measurement::pose, target));
    pushStep(*document_, std::move(step));
}

// --- jogging

JogManipulation::JogManipulation(Document* document, urdf::Group* group) : document_(document), group_(group)
{
    // Without a tip link there is no pose to solve for: the group is treated as one without kinematics.
    const urdf::Model* model = document->project()->model();
    if (model && group->tipLink())
        kinematics_ = createRobotKinematics(*model, *group);
    // Failing at construction lets preview use kinematics_ and its solver without checking them.
    if (!kinematics_ || !kinematics_->solver)
        throw std::runtime_error("Joint group does not support inverse kinematics");
    // A jog follows the arm's branch through singular poses. With the singularity thresholds,
    // a pose next to one (the UR5's all-zero pose: elbow straight, J5 at 0) leaves only the
    // far branches, and the nearest of those flips the arm; without them the branch the arm
    // is on continues, and the nearest solution is the next step along it. The solver is
    // this manipulation's own.
    if (auto* manipulator = dynamic_cast<rm::ManipulatorKinematics*>(kinematics_->solver))
        manipulator->thresholds = {};
}

// Defined here because the header only declares RobotKinematics, and unique_ptr needs the complete
// type to delete it.
JogManipulation::~JogManipulation() = default;

std::vector<std::string> JogManipulation::frames() const
{
    return {"Jog"};
}

Eigen::Isometry3d JogManipulation::transform() const
{
    const urdf::Link* tip = group_->tipLink();
    return tip ? poseOfLink(tip, document_->state()) : Eigen::Isometry3d::Identity();
}

void JogManipulation::preview(const Eigen::Isometry3d& pose)
{
    const urdf::Link* tip = group_->tipLink();
    // Cleared first, so each early return below reports the pose as not reached.
    reached_ = false;
    if (!tip || !tip->modelLink())
        return;
    // A copy, so joints outside the group keep their positions and a failed solve leaves the
    // document's state alone.
    rm::State state = document_->state();
    const rm::JointGroup* group = kinematics_->group.get();
    const Eigen::Isometry3d target = state.kinematicsTarget(group, tip->modelLink(), pose);
    // The present positions are the seed, and the solver looks for the solution nearest to them. A
    // reached pose is stored in the document, so the next drag step starts from there.
    const Eigen::VectorXd seed = state.groupPositions(group);
    Eigen::VectorXd solution = Eigen::VectorXd::Zero(Eigen::Index(group->variableCount));
    if (!kinematics_->solver->nearestSolution(target, solution, seed))
        return;
    reached_ = true;
    state.setGroupPositions(group, solution);
    document_->setState(state);
}

} // namespace editor
