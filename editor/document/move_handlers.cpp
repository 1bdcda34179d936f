// The handlers of the resolver's dispatch table: each carries out the drop of
// one element onto one target and records it inside its own undo macro.

#include "document/move_handlers.h"

#include "document/asker.h"
#include "document/document.h"
#include "document/toggle_command.h"
#include "document/undo_commands.h"
#include "document/undo_macro.h"
#include "document/urdf_resolver.h"

#include "cell/body.h"
#include "cell/calibration.h"
#include "cell/group.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/tree_queries.h"
#include "cell/world.h"

#include "rm/model/joint.h"
#include "rm/model/state.h"

#include <QMessageBox>
#include <QUndoStack>

#include <algorithm>
#include <memory>

namespace editor {

namespace urdf {

// Carries out the drop of one element onto another and gives the pose tests that decide whether
// the user is asked. The tests compare an element's world pose under its present parent with the
// pose the same local transform would give under the new one. A handler that keeps poses reads the
// robot state and asks first, then opens its macro, rewrites the local transform and moves the
// element last. That order matters, since parent links are read from the tree, which the move
// changes. False is returned only before anything is edited; true also covers a drop with nothing
// to do.
Link* parentLink(const Element* element)
{
    // The walk starts at the parent, so a link given here yields the link above it, not itself.
    for (Element* up = element ? element->parent() : nullptr; up; up = up->parent()) {
        if (Link* link = elementAs<Link>(up))
            return link;
    }
    return nullptr;
}

} // namespace urdf

namespace {

Eigen::Isometry3d worldPose(const rm::State& state, const urdf::Link* link)
{
    // No link above means the element hangs directly in the world, whose frame is the identity.
    return link ? link->transform(state) : Eigen::Isometry3d::Identity();
}

} // namespace

bool poseUnchanged(const Eigen::Isometry3d& a, const Eigen::Isometry3d& b)
{
    // The tolerance scales with the norm of the whole matrix, which is 2 for a pose without
    // translation: there a difference of 2e-12 still passes, 1000 units out about 1e-9.
    return a.matrix().isApprox(b.matrix(), 1e-12);
}

bool bodyPoseUnchanged(const rm::State& state, const urdf::Body* body, const urdf::Link* target)
{
    const urdf::Link* link = urdf::parentLink(body);
    // The local origin is the same on both sides: this is where the body would land if nothing but
    // its parent changed.
    return poseUnchanged(worldPose(state, link) * body->origin(), worldPose(state, target) * body->origin());
}

bool calibrationPosesUnchanged(const rm::State& state, const urdf::Calibration* calibration, const urdf::Link* target)
{
    const Eigen::Isometry3d from = worldPose(state, urdf::parentLink(calibration));
    const Eigen::Isometry3d to = worldPose(state, target);
    // The poses are held by the measurements, relative to the link above the calibration, so the
    // first one that would shift decides for the whole set.
    for (const urdf::Measurement* measurement : calibration->childrenOfType<urdf::Measurement>()) {
        if (!poseUnchanged(from * measurement->pose, to * measurement->pose))
            return false;
    }
    return true;
}

// Needs a joint that has its model joint, since the motion is computed from that joint's variables
// in the state.
Eigen::Isometry3d jointMotion(const rm::State& state, const urdf::Joint* joint)
{
    const rm::Joint* model = joint->modelJoint();
    return model->transform(state.jointPositions(model));
}

Eigen::Isometry3d jointChildFrame(const rm::State& state, const urdf::Joint* joint)
{
    // The order is fixed: parent link, then origin, then motion. With the parent at x = 1, an
    // origin of 0.5 and a slide of 0.2 along x, the child frame lies at x = 1.7.
    return worldPose(state, joint->parentLink()) * joint->origin() * jointMotion(state, joint);
}

bool linkAtJointFrame(const rm::State& state, const urdf::Link* link, const urdf::Joint* joint)
{
    // Decided by structure alone, whatever the poses: a joint dropped onto the link it hangs from
    // gets past the question in moveJointToLink.
    if (joint->parentLink() == link)
        return true;
    return poseUnchanged(jointChildFrame(state, joint), worldPose(state, link));
}

bool measurementPoseUnchanged(const rm::State& state, const urdf::Measurement* measurement,
                              const urdf::Calibration* target)
{
    return poseUnchanged(worldPose(state, urdf::parentLink(measurement)) * measurement->pose,
                         worldPose(state, urdf::parentLink(target)) * measurement->pose);
}

bool UrdfResolver::moveBodyToLink(urdf::Body* body, urdf::Link* link)
{
    // Already in place: the drop counts as done, with no question and no undo step.
    if (body->parent() == link)
        return true;
    const rm::State state = currentState();
    // The question comes second in the condition, so it is put only when the move would shift the
    // body.
    const bool keep = !bodyPoseUnchanged(state, body, link) && askRetainGlobalTransform(body);
    const Eigen::Isometry3d global = worldPose(state, urdf::parentLink(body)) * body->origin();

    UndoMacro macro(*document_->undoStack(), tr("Move Body to Link"));
    // Re-expresses the old world pose in the new link's frame: a body at x = 3 in the world gets x
    // = 2 under a link at x = 1.
    if (keep)
        document_->setBodyTransform(body, worldPose(state, link).inverse() * global);
    document_->moveElement(body, link, 0);
    return true;
}

bool UrdfResolver::moveCalibrations(urdf::Calibration* calibration, urdf::Link* link)
{
    if (calibration->parent() == link)
        return true;
    const rm::State state = currentState();
    const bool keep = !calibrationPosesUnchanged(state, calibration, link) && askRetainGlobalTransform(calibration);

    UndoMacro macro(*document_->undoStack(), tr("Move Calibrations"));
    if (keep) {
        // One change of frame serves all measurements. Going from a link at x = 5 to one at x = 2
        // gives +3, so a pose at 1 becomes 4 and stays at 6 in the world.
        const Eigen::Isometry3d change =
            worldPose(state, link).inverse() * worldPose(state, urdf::parentLink(calibration));
        for (urdf::Measurement* measurement : calibration->childrenOfType<urdf::Measurement>()) {
            document_->undoStack()->push(new ToggleCommand<urdf::Measurement, Eigen::Isometry3d>(
                document_, measurement, &urdf::Measurement::pose, change * measurement->pose));
        }
    }
    document_->moveElement(calibration, link, 0);
    return true;
}

bool UrdfResolver::moveGroupToWorld(urdf::Group* group, urdf::World* world)
{
    document_->moveElement(group, world, row_);
    return true;
}

bool UrdfResolver::moveJointToLink(urdf::Joint* joint, urdf::Link* link)
{
    // Refused before the question, so the user is not asked about a move that cannot happen.
    if (!link->canAdopt(joint))
        return false;
    const rm::State state = currentState();
    // Here a true test means keeping: the origin is then rewritten without a question, while in
    // the other handlers a true test leaves the transform alone.
    const bool keep = linkAtJointFrame(state, link, joint) || askRetainGlobalTransform(joint);
    // The joint's motion is left out, because the origin describes the joint's frame before it
    // moves.
    const Eigen::Isometry3d global = worldPose(state, joint->parentLink()) * joint->origin();

    UndoMacro macro(*document_->undoStack(), tr("Move Joint to Link"));
    // On its own link the origin is recorded as it is, without rounding drift.
    if (keep)
        document_->setJointOrigin(joint, joint->parentLink() == link ? joint->origin()
                                                                     : worldPose(state, link).inverse() * global);
    document_->moveElement(joint, link, row_);
    return true;
}

bool UrdfResolver::moveLinkToJoint(urdf::Link* link, urdf::Joint* joint)
{
    if (!joint->canAdopt(link))
        return false;
    const rm::State state = currentState();
    const bool keep = !linkAtJointFrame(state, link, joint) && askRetainGlobalTransform(link);

    UndoMacro macro(*document_->undoStack(), tr("Move Link to Joint"));
    if (keep) {
        // The joint's motion at its present values is taken out, so that the
        // link stays where it is also when the joint is not at zero.
        const Eigen::Isometry3d origin = worldPose(state, joint->parentLink()).inverse() * worldPose(state, link)
                                         * jointMotion(state, joint).inverse();
        // It is the joint that is adjusted, as the link's pose follows from it. With the parent at
        // x = 1, the link at x = 3 and a slide of 0.5, the origin becomes 1.5, and 1 + 1.5 + 0.5
        // gives 3 again.
        document_->setJointOrigin(joint, origin);
    }
    document_->moveElement(link, joint, row_);
    return true;
}

bool UrdfResolver::dropLinkOntoLink(urdf::Link* link, urdf::Link* target)
{
    if (link == target)
        return false;
    enum Action
    {
        Merge,
        Replace,
        FixedChild,
        DisableCollisions,
        Cancel,
    };
    QList<Asker::Choice> choices;
    QList<Action> actions;
    // Keeps the two lists in step, so that the index of the chosen button finds its action. Index
    // 0 is Merge normally, but DisableCollisions when the target lies below the link.
    const auto offer = [&](Action action, const QString& text, QMessageBox::ButtonRole role) {
        choices.append({text, role});
        actions.append(action);
    };
    // With the target below the dropped link, merging, replacing or adding as a child would put
    // the link beneath itself or take the target out with it, so only the collision setting is
    // offered.
    const bool targetBelow = urdf::isDescendantOf(target, link);
    if (!targetBelow) {
        offer(Merge, tr("&Merge"), QMessageBox::ActionRole);
        // Replacing an ancestor would take the dropped link out with it.
        if (!urdf::isDescendantOf(link, target))
            offer(Replace, tr("&Replace"), QMessageBox::AcceptRole);
        offer(FixedChild, tr("Add as &Fixed child"), QMessageBox::ApplyRole);
    }
    offer(DisableCollisions, tr("&Disable collisions"), QMessageBox::ApplyRole);
    offer(Cancel, tr("Cancel"), QMessageBox::NoRole);

    const int chosen = asker().choose(tr("Drop Link onto Link"), tr("How would you like to combine these links?"),
                                      choices, targetBelow ? -1 : 0);
    // An answer outside the list, such as a negative one, counts as Cancel.
    const Action action = chosen >= 0 && chosen < actions.size() ? actions[chosen] : Cancel;
    if (action == Cancel)
        return false;

    QUndoStack& stack = *document_->undoStack();
    // Opened only once Cancel is ruled out, so that a cancelled drop leaves no step on the stack.
    UndoMacro macro(stack, tr("Drop Link onto Link"));
    switch (action) {
    case Merge:
        // The bodies must leave first, since what still hangs below the link goes with it when it
        // is removed. Each body is moved by the usual handler, its pose test included.
        for (urdf::Body* body : urdf::descendantsOfType<urdf::Body>(link))
            moveBodyToLink(body, target);
        document_->removeElement(link);
        break;
    case Replace: {
        // Both parents are noted now, because the steps below detach the target and move the link.
        urdf::Element* targetParent = target->parent();
        urdf::Element* linkParent = link->parent();
        // Taken out, not removed: the same object goes back in below, so the
        // removal's held list is handed on to the addition, and model
        // references to it stay.
        auto* takeOut = new RemoveElements(document_, targetParent, target->indexInParent(), 1);
        // Pushing runs the command at once, so the held list is filled before the addition shares
        // it.
        stack.push(takeOut);
        document_->moveElement(link, targetParent, -1);
        // The row is counted after the link has left. If its old parent refuses the target, the
        // target stays in the removal's held list, from which undo brings it back.
        if (linkParent->canAdopt(target))
            stack.push(new AddElements(document_, linkParent, static_cast<int>(linkParent->childCount()), *takeOut));
        break;
    }
    case FixedChild: {
        std::unique_ptr<urdf::Element> joint = std::make_unique<urdf::Joint>(link->name() + "_fixed");
        // Noted before the call, because ownership of the joint passes to the tree when it is
        // accepted; the link moves only in that case.
        urdf::Element* added = joint.get();
        if (document_->addElement(joint, target, -1))
            document_->moveElement(link, added, -1);
        break;
    }
    case DisableCollisions: {
        std::vector<urdf::Link*> links = target->disabledCollisions();
        // A link listed already is not added twice, and no command is made.
        if (std::find(links.begin(), links.end(), link) == links.end()) {
            links.push_back(link);
            document_->setLinkDisabledCollisions(target, std::move(links));
        }
        break;
    }
    case Cancel:
        break;
    }
    return true;
}

bool UrdfResolver::moveLinkToWorld(urdf::Link* link, urdf::World* world)
{
    // A link already in the world or lying at its origin loses nothing by the move, so no question
    // is put.
    if (link->parent() != world && !poseUnchanged(worldPose(currentState(), link), Eigen::Isometry3d::Identity())) {
        const bool proceed = asker().question(
            tr("Clearing Transformation"),
            tr("The link you have moved will be placed at the root of the world. This means it can no longer have a "
               "location. Would you like to continue?"));
        if (!proceed)
            return false;
    }
    document_->moveElement(link, world, row_);
    return true;
}

bool UrdfResolver::moveMeasurements(urdf::Measurement* measurement, urdf::Calibration* calibration)
{
    if (measurement->parent() == calibration)
        return true;
    const rm::State state = currentState();
    // Two calibrations below the same link give equal poses, so such a move goes ahead without a
    // question.
    const bool keep =
        !measurementPoseUnchanged(state, measurement, calibration) && askRetainGlobalTransform(measurement);

    UndoMacro macro(*document_->undoStack(), tr("Move Measurements"));
    if (keep) {
        const Eigen::Isometry3d pose = worldPose(state, urdf::parentLink(calibration)).inverse()
                                       * worldPose(state, urdf::parentLink(measurement)) * measurement->pose;
        document_->undoStack()->push(new ToggleCommand<urdf::Measurement, Eigen::Isometry3d>(
            document_, measurement, &urdf::Measurement::pose, pose));
    }
    document_->moveElement(measurement, calibration, 0);
    return true;
}

} // namespace editor
