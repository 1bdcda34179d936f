// The document's edit operations: they build undo commands and push them,
// several inside one macro where the user undoes them as one step.

#include "document/document.h"

#include "document/undo_commands.h"
#include "document/undo_macro.h"
#include "cell/group.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/model_conversions.h"
#include "cell/project.h"
#include "cell/props_binding.h"
#include "cell/tree_queries.h"
#include "cell/world.h"

#include "rm/geometry/shape.h"

#include <QUndoStack>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace editor {

namespace {

// Rows first to first + count - 1 under parent, which a single RemoveElements command takes out
// together.
struct Run
{
    urdf::Element* parent;
    int first;
    int count;
};

// Consecutive rows under one parent, in ascending order per parent.
std::vector<Run> removalRuns(const std::vector<urdf::Element*>& roots)
{
    // The set sorts the rows of a parent and drops duplicates. The vector keeps parents in the
    // order they are first met, because the map orders them by pointer address, which can differ
    // from one session to the next.
    std::map<urdf::Element*, std::set<int>> rows;
    std::vector<urdf::Element*> parents;
    for (urdf::Element* element : roots) {
        urdf::Element* parent = element->parent();
        if (rows.find(parent) == rows.end())
            parents.push_back(parent);
        rows[parent].insert(element->indexInParent());
    }
    std::vector<Run> runs;
    for (urdf::Element* parent : parents) {
        for (int row : rows[parent]) {
            // Rows 4, 1 and 2 leave the set as 1, 2, 4. Row 2 equals 1 + 1 and joins the run, row
            // 4 differs from 1 + 2 and opens another, so the runs are {1, 2} and {4, 1} as first
            // and count.
            if (!runs.empty() && runs.back().parent == parent && runs.back().first + runs.back().count == row)
                ++runs.back().count;
            else
                runs.push_back({parent, row, 1});
        }
    }
    return runs;
}

} // namespace

bool Document::addElement(std::unique_ptr<urdf::Element>& element, urdf::Element* parent, int index)
{
    std::vector<std::unique_ptr<urdf::Element>> elements;
    elements.push_back(std::move(element));
    // On success the caller's pointer is left null. On refusal addElements has moved nothing, so
    // the element can be handed back.
    if (addElements(elements, parent, index))
        return true;
    element = std::move(elements.front());
    return false;
}

bool Document::addElements(std::vector<std::unique_ptr<urdf::Element>>& elements, urdf::Element* parent, int index)
{
    const bool anyBody = std::any_of(elements.begin(), elements.end(),
                                     [&](const auto& element) { return element->type() == urdf::ElementType::Body; });
    // The whole batch is checked before anything is moved: one refusal rejects it all, and the
    // caller still owns the elements.
    for (const auto& element : elements) {
        if (!parent->canAdopt(element.get()))
            return false;
    }
    const int count = static_cast<int>(parent->childCount());
    // A negative index means the front if the batch holds a body, otherwise the end. An index past
    // the end is clamped: 9 with four children becomes 4.
    if (index < 0)
        index = anyBody ? 0 : count;
    index = std::min(index, count);
    undoStack_->push(new AddElements(this, parent, index, std::move(elements)));
    return true;
}

void Document::moveElement(urdf::Element* element, urdf::Element* newParent, int row)
{
    // The count is taken before the move, so it includes the element itself when it already sits
    // under newParent.
    if (row < 0)
        row = static_cast<int>(newParent->childCount());
    undoStack_->push(new MoveElement(this, element, newParent, row));
}

void Document::removeElement(urdf::Element* element)
{
    removeElements({element});
}

void Document::removeElements(const QList<urdf::Element*>& elements)
{
    // The world has no parent to take it from; it is never removed.
    std::vector<urdf::Element*> removable;
    for (urdf::Element* element : elements) {
        if (element && element->parent())
            removable.push_back(element);
    }
    // Leaving before the macro opens keeps an empty step off the undo stack.
    if (removable.empty())
        return;
    std::optional<tamsor::ModelProperties> properties;
    // The edit works on a copy of the properties, made while the elements are still in the tree
    // and their names can be read.
    if (referenceUpdates_.testFlag(UpdateOnRemove)) {
        properties = project_->model()->properties;
        for (const urdf::Element* element : removable)
            urdf::renameInProperties(*properties, element->name(), {});
    }

    UndoMacro macro(*undoStack_, tr("Remove URDF Elements"));
    // The runs are worked out before the first push, since a push executes its command at once and
    // shifts the rows behind it. With runs {1, 2} and {4, 1}, taking row 4 first leaves rows 1 and
    // 2 valid; the other way round, row 4 would have become row 2.
    std::vector<Run> runs = removalRuns(urdf::subtreeRoots(removable));
    // Last runs first, so that earlier rows of one parent keep their place.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run)
        undoStack_->push(new RemoveElements(this, run->parent, run->first, run->count));
    if (properties)
        undoStack_->push(new SetModelProperties(this, std::move(*properties)));
}

void Document::renameElement(urdf::Element* element, const std::string& name)
{
    if (!referenceUpdates_.testFlag(UpdateOnRename)) {
        undoStack_->push(new RenameElement(this, element, name));
        return;
    }
    // Everything that can fail comes before the first command: a failed
    // rename leaves the document and its undo stack as they were.
    tamsor::ModelProperties properties = project_->model()->properties;
    urdf::renameInProperties(properties, element->name(), name);
    // Both commands are built while unique_ptr still owns them; release() then passes each to the
    // stack, which deletes it.
    auto rename = std::make_unique<RenameElement>(this, element, name);
    auto setProperties = std::make_unique<SetModelProperties>(this, std::move(properties));
    UndoMacro macro(*undoStack_, tr("Rename Item (Updating Model)"));
    undoStack_->push(rename.release());
    undoStack_->push(setProperties.release());
}

void Document::changeGroupParent(urdf::Group* group, urdf::Group* newParent)
{
    urdf::Link* root = group->rootElement();
    if (!root)
        return;
    // A null newParent, or one without a tip link, leaves tip null, and the root then goes
    // directly under the world.
    urdf::Link* tip = newParent ? newParent->tipLink() : nullptr;
    // Hanging the root below its own subtree would close a cycle.
    if (tip && (tip == root || urdf::isDescendantOf(tip, root)))
        return;
    // The copy is rebound before any command touches the tree, and is pushed as the last command
    // of the macro, so undo puts the old properties back first.
    tamsor::ModelProperties properties = project_->model()->properties;
    urdf::rebindProps(properties, *group, newParent);

    UndoMacro macro(*undoStack_, tr("Change Group Parent"));
    urdf::Element* destination = project_->world();
    if (tip) {
        destination = urdf::nearestFreeJoint(tip);
        if (!destination) {
            // With no free joint to reuse, one is made under the tip; a group "arm" gets
            // "arm_joint". The raw pointer is taken first because addElement empties the
            // unique_ptr on success. On refusal the joint dies with this block, so destination
            // must not keep pointing to it.
            std::unique_ptr<urdf::Element> joint = std::make_unique<urdf::Joint>(group->name() + "_joint");
            destination = joint.get();
            if (!addElement(joint, tip, -1))
                destination = project_->world();
        }
    }
    moveElement(root, destination, -1);
    undoStack_->push(new SetModelProperties(this, std::move(properties)));
}

void Document::setBodyTransform(urdf::Body* body, const Eigen::Isometry3d& origin)
{
    // Like the setters below, this compares nothing with the current value: setting an equal one
    // still pushes a command, which takes effect before the call returns.
    undoStack_->push(new SetBodyTransform(this, body, origin));
}

void Document::setBodyType(urdf::Body* body, std::int32_t kind)
{
    undoStack_->push(new SetBodyType(this, body, kind));
}

void Document::setBodyMaterial(urdf::Body* body, const BodyMaterial& material)
{
    undoStack_->push(new SetBodyMaterial(this, body, material));
}

void Document::setJointOrigin(urdf::Joint* joint, const Eigen::Isometry3d& origin)
{
    undoStack_->push(new SetJointOrigin(this, joint, origin));
}

void Document::setLinkDisabledCollisions(urdf::Link* link, std::vector<urdf::Link*> links)
{
    undoStack_->push(new SetLinkDisabledCollisions(this, link, std::move(links)));
}

void Document::setGroupElements(urdf::Group* group, std::vector<urdf::Element*> elements)
{
    undoStack_->push(new SetGroupElements(this, group, std::move(elements)));
}

void Document::setBodyShape(urdf::Body* body, std::unique_ptr<rm::Shape> shape)
{
    // The command takes over the shape, so the caller must not rely on a raw pointer to it
    // afterwards.
    undoStack_->push(new SetBodyShape(this, body, std::move(shape)));
}

void Document::setJointType(urdf::Joint* joint, std::int32_t type)
{
    undoStack_->push(new SetJointType(this, joint, type));
}

void Document::setJointAxis(urdf::Joint* joint, const Eigen::Vector3d& axis)
{
    undoStack_->push(new SetJointAxis(this, joint, axis));
}

void Document::setJointLimits(urdf::Joint* joint, const urdf::JointLimits& limits)
{
    undoStack_->push(new SetJointLimits(this, joint, limits));
}

void Document::setGroupStateValue(urdf::GroupState* state, const urdf::Joint* joint, double value, bool present)
{
    undoStack_->push(new SetGroupStateValue(this, state, joint, value, present));
}

void Document::setMimicVariables(urdf::Mimic* mimic, std::map<const urdf::Element*, std::string> variables)
{
    undoStack_->push(new SetMimicVariables(this, mimic, std::move(variables)));
}

void Document::setMimicExpression(urdf::Mimic* mimic, std::string expression)
{
    undoStack_->push(new SetMimicExpression(this, mimic, std::move(expression)));
}

void Document::setStateValidators(std::vector<urdf::StateValidator> validators)
{
    undoStack_->push(new SetStateValidators(this, std::move(validators)));
}

} // namespace editor
