/*
 * Makes edits of the cell undoable. The structural commands pass elements between a parent and a
 * held list, which owns them while they are out of the tree. The value commands keep whichever
 * value is not in use and exchange it with the current one, so a second swap restores the first
 * state. Commands refer to elements by plain pointer, which is why removed elements are held and
 * not destroyed. The stack's strict order of undo and redo keeps stored rows and values valid.
 */
#include "document/undo_commands.h"

#include "document/document.h"
#include "models/world_model.h"

#include "cell/body.h"
#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/link.h"
#include "cell/mimic.h"
#include "cell/props_binding.h"
#include "cell/world.h"

#include "rm/geometry/shape.h"
#include "rm/model/body.h"
#include "rm/model/joint.h"
#include "rm/model/state.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace editor {

namespace {

// The context is part of the lookup key and case counts, so the different spellings passed below
// are not interchangeable.
QString commandText(const char* context, const char* text)
{
    return QCoreApplication::translate(context, text);
}

} // namespace

// The held list is shared, so that an addition can take over the list of a removal.
AddRemoveElements::AddRemoveElements(Document* document, urdf::Element* parent, int index, int count)
    : document_(document), parent_(parent), index_(index), count_(count), held_(std::make_shared<Held>())
{}

AddRemoveElements::~AddRemoveElements() = default;

void AddRemoveElements::insert()
{
    // The parent owns them once it has taken them (the list is then empty);
    // refused, they stay held.
    document_->worldModel()->insertChildren(parent_, index_, *held_);
}

void AddRemoveElements::remove()
{
    // Relies on the same elements standing at this row again, which holds because later steps are
    // undone first.
    auto removed = document_->worldModel()->removeChildren(parent_, index_, count_);
    for (auto& element : removed)
        held_->push_back(std::move(element));
}

// The count is taken in the base initialiser, before the vector is emptied into the held list.
AddElements::AddElements(Document* document, urdf::Element* parent, int index,
                         std::vector<std::unique_ptr<urdf::Element>> elements)
    : AddRemoveElements(document, parent, index, static_cast<int>(elements.size()))
{
    setText(commandText("Command", "Add URDF Element"));
    *held_ = std::move(elements);
}

AddElements::AddElements(Document* document, urdf::Element* parent, int index, const RemoveElements& removal)
    : AddRemoveElements(document, parent, index, removal.count_)
{
    setText(commandText("Command", "Add URDF Element"));
    // Replaces the base's own empty list, so both commands work on one. The removal fills it and
    // the addition empties it; undoing the addition fills it again, and undoing the removal
    // empties it. The removal must therefore run first.
    held_ = removal.held_;
}

void AddElements::redo()
{
    insert();
}

void AddElements::undo()
{
    remove();
}

RemoveElements::RemoveElements(Document* document, urdf::Element* parent, int index, int count)
    : AddRemoveElements(document, parent, index, count)
{
    setText(commandText("Command", "Remove URDF Element"));
}

void RemoveElements::redo()
{
    remove();
}

void RemoveElements::undo()
{
    // They come back as they went, names and all.
    if (urdf::World* world = parent_->world()) {
        std::vector<urdf::Element*> returning;
        for (const auto& element : *held_)
            returning.push_back(element.get());
        // Has to come before the insertion, which empties the held list and brings the names into
        // the world.
        world->keepNamesOf(returning);
    }
    insert();
}

MoveElement::MoveElement(Document* document, urdf::Element* element, urdf::Element* target, int row)
    : document_(document), element_(element), target_(target), row_(row)
{
    setText(commandText("Command", "Move URDF Element"));
}

void MoveElement::redo()
{
    swap();
}

void MoveElement::undo()
{
    swap();
}

void MoveElement::swap()
{
    urdf::Element* oldParent = element_->parent();
    // Rows count with the element still in its old place. Moving from row 3 to row 1 of the same
    // parent stores 4: taken from row 1 and put before row 4, the element ends at row 3 again.
    // That reverse run stores 1 for the next redo.
    const int oldRow = element_->indexInParent();
    // The row that, counted from where the move leaves the element, brings it back.
    const int back = target_ == oldParent && row_ < oldRow ? oldRow + 1 : oldRow;
    // Parent and row had to be read above, since this call changes both.
    document_->worldModel()->moveElement(target_, row_, element_);
    target_ = oldParent;
    row_ = back;
}

SwapCommand::SwapCommand(Document* document, const char* context, const char* text) : document_(document)
{
    setText(commandText(context, text));
}

MutableUrdfModel& SwapCommand::model() const
{
    return *document_->worldModel();
}

SetLinkDisabledCollisions::SetLinkDisabledCollisions(Document* document, urdf::Link* link,
                                                     std::vector<urdf::Link*> links)
    : SwapCommand(document, "Commands", "Set disabled collisions"), link_(link), links_(std::move(links))
{}

void SetLinkDisabledCollisions::swap()
{
    // The current list is copied first because the setter overwrites it; the other value swaps
    // follow the same order.
    std::vector<urdf::Link*> current = link_->disabledCollisions();
    model().setDisabledCollisions(link_, links_);
    links_ = std::move(current);
}

SetJointAxis::SetJointAxis(Document* document, urdf::Joint* joint, const Eigen::Vector3d& axis)
    : SwapCommand(document, "Command", "Set Joint Axis"), joint_(joint), axis_(axis)
{}

void SetJointAxis::swap()
{
    const Eigen::Vector3d current = joint_->axis();
    model().setJointAxis(joint_, axis_);
    axis_ = current;
}

SetJointLimits::SetJointLimits(Document* document, urdf::Joint* joint, const urdf::JointLimits& limits)
    : SwapCommand(document, "Command", "Set Joint Limits"), joint_(joint), limits_(limits)
{}

// Keeps a joint inside its changed limits and gives its position back on undo. With the joint at
// 1.5 and the upper limit cut to 1.0, the first run stores before 1.5 and after 1.0. The undo
// finds it at 1.0 and returns it to 1.5, storing the pair the other way round for the redo. A
// joint moved in the meantime is only clamped to the limits then in force.
void JointPositionKeeper::follow(Document& document, const urdf::Joint& joint)
{
    rm::State& state = document.stateOfStep();
    const rm::Joint* modelJoint = joint.modelJoint();
    // Detached, without a variable, or in a structure the state has not caught up with yet.
    if (!modelJoint || modelJoint->variableCount() != 1 || modelJoint->lowerLimits.size() < 1
        || modelJoint->upperLimits.size() < 1 || !state.isCurrent()) {
        // Forgets the stored pair, so that the next run clamps instead of restoring an outdated
        // position.
        kept_ = false;
        return;
    }
    const double now = state.jointPositions(modelJoint)[0];
    double target = now;
    // The joint is where the swap before left it: this one takes that back.
    if (kept_ && std::abs(now - after_) <= 1e-12 * std::max(1.0, std::abs(after_))) {
        target = before_;
    } else {
        const auto [lower, upper] = modelJoint->limits(0);
        // Limits in reverse order leave the position alone, as std::clamp needs the lower bound
        // not to exceed the upper.
        if (lower <= upper)
            target = std::clamp(now, lower, upper);
    }
    kept_ = true;
    // Stored even when nothing moves, so that the next run can tell whether the joint was moved in
    // between.
    before_ = now;
    after_ = target;
    if (target != now)
        state.setJointPositions(modelJoint, Eigen::VectorXd::Constant(1, target));
}

void SetJointLimits::swap()
{
    const urdf::JointLimits current = joint_->limits();
    model().setJointLimits(joint_, limits_);
    limits_ = current;
    // Comes last, so that the position is measured against the limits just set.
    position_.follow(*document_, *joint_);
}

SetJointOrigin::SetJointOrigin(Document* document, urdf::Joint* joint, const Eigen::Isometry3d& origin)
    : SwapCommand(document, "Command", "Set Joint Origin"), joint_(joint), origin_(origin)
{}

void SetJointOrigin::swap()
{
    const Eigen::Isometry3d current = joint_->origin();
    model().setJointOrigin(joint_, origin_);
    origin_ = current;
}

SetJointType::SetJointType(Document* document, urdf::Joint* joint, std::int32_t type)
    : SwapCommand(document, "Commands", "Set Joint Type"), joint_(joint), type_(type)
{}

void SetJointType::swap()
{
    // Only the type is exchanged here; joint values lost with it are kept by PoseHistory.
    const std::int32_t current = joint_->jointType();
    model().setJointType(joint_, type_);
    type_ = current;
}

SetBodyMaterial::SetBodyMaterial(Document* document, urdf::Body* body, const BodyMaterial& material)
    : SwapCommand(document, "Commands", "Change Body Colour"), body_(body), material_(material)
{}

void SetBodyMaterial::swap()
{
    const BodyMaterial current = materialOf(body_);
    document_->bodiesModel()->setMaterial(body_, material_);
    material_ = current;
}

SetBodyShape::SetBodyShape(Document* document, urdf::Body* body, std::unique_ptr<rm::Shape> shape)
    : SwapCommand(document, "Commands", "Change Body Shape"), body_(body), shape_(std::move(shape))
{}

// Defined here, where rm::Shape is a complete type, as deleting it through the unique_ptr
// requires.
SetBodyShape::~SetBodyShape() = default;

void SetBodyShape::swap()
{
    // The shape is moved, not copied: the record is empty until the next line fills it, and each
    // shape has one owner throughout.
    std::unique_ptr<rm::Shape> current = std::move(body_->record()->shape);
    document_->bodiesModel()->setShape(body_, std::move(shape_));
    shape_ = std::move(current);
}

SetBodyTransform::SetBodyTransform(Document* document, urdf::Body* body, const Eigen::Isometry3d& origin)
    : SwapCommand(document, "Commands", "Move Body"), body_(body), origin_(origin)
{}

void SetBodyTransform::swap()
{
    const Eigen::Isometry3d current = body_->origin();
    document_->bodiesModel()->setOrigin(body_, origin_);
    origin_ = current;
}

SetBodyType::SetBodyType(Document* document, urdf::Body* body, std::int32_t kind)
    : SwapCommand(document, "Commands", "Set Body Type"), body_(body), kind_(kind)
{}

void SetBodyType::swap()
{
    const std::int32_t current = body_->kind();
    document_->bodiesModel()->setKind(body_, kind_);
    kind_ = current;
}

SetGroupElements::SetGroupElements(Document* document, urdf::Group* group, std::vector<urdf::Element*> elements)
    : SwapCommand(document, "Commands", "Change elements in group"), group_(group), elements_(std::move(elements))
{}

void SetGroupElements::swap()
{
    std::vector<urdf::Element*> current = group_->elements();
    model().setGroupElements(group_, elements_);
    elements_ = std::move(current);
}

SetGroupStateValue::SetGroupStateValue(Document* document, urdf::GroupState* state, const urdf::Joint* joint,
                                       double value, bool present)
    : model_(document->worldModel()), state_(state), joint_(joint), value_(value), present_(present)
{
    setText(commandText("commands", "Set Group State Joint Value"));
}

bool SetGroupStateValue::mergeWith(const QUndoCommand* other)
{
    // The id has to match before the cast below is valid.
    if (other->id() != commandId)
        return false;
    // Nothing needs copying from the newer command. For changes 0 to 1 to 2 this one holds 0 and
    // the newer one 1; with the newer one dropped, undo goes straight from 2 to 0 and keeps 2 for
    // redo.
    const auto* newer = static_cast<const SetGroupStateValue*>(other);
    // This command keeps the value from before the first change of the run.
    return newer->state_ == state_ && newer->joint_ == joint_;
}

void SetGroupStateValue::swap()
{
    const double current = state_->value(joint_);
    // Tells a missing entry from a stored value, which the number alone cannot do. After a first
    // value of 0.5 the command holds "not present", so undo takes the entry out again and redo
    // brings 0.5 back.
    const bool held = state_->values().count(joint_) != 0;
    model_->setGroupStateValue(state_, joint_, value_);
    // Clearing comes after setting, so the entry is gone at the end whatever number was written.
    if (!present_)
        model_->clearGroupStateValue(state_, joint_);
    value_ = current;
    present_ = held;
}

RenameElement::RenameElement(Document* document, urdf::Element* element, std::string name)
    : SwapCommand(document, "commands", "Rename Element"), element_(element), name_(std::move(name))
{}

void RenameElement::swap()
{
    std::string current = element_->name();
    model().setName(element_, name_);
    name_ = std::move(current);
}

SetModelPreviewImage::SetModelPreviewImage(Document* document, urdf::PreviewImage preview)
    : SwapCommand(document, "Commands", "Change Model Preview Image"), preview_(std::move(preview))
{}

void SetModelPreviewImage::swap()
{
    // Exchanged directly in the project's record, without a change signal from here.
    document_->project()->model()->preview.swap(preview_);
}

SetModelProperties::SetModelProperties(Document* document, tamsor::ModelProperties properties)
    : SwapCommand(document, "Commands", "Change Model Configuration"), properties_(std::move(properties))
{}

void SetModelProperties::swap()
{
    urdf::Project* project = document_->project();
    urdf::Model& record = *project->model();
    // The groups bound to a robot, tool or station before or after the change.
    std::set<urdf::Group*> bound;
    // Must run before the exchange: a group that loses its binding is found only here, one that
    // gains it only in the second pass, and both have to be reported.
    for (const auto& [group, props] : urdf::childGroupProps(record, *project->world()))
        bound.insert(group);
    std::swap(record.properties, properties_);
    for (const auto& [group, props] : urdf::childGroupProps(record, *project->world()))
        bound.insert(group);
    // In child order, so that the report does not depend on addresses.
    for (urdf::Group* group : urdf::childGroups(project->world())) {
        if (bound.count(group))
            emit model().itemChanged(group);
    }
}

SetMimicExpression::SetMimicExpression(Document* document, urdf::Mimic* mimic, std::string expression)
    : SwapCommand(document, "Commands", "Change mimic expression"), mimic_(mimic), expression_(std::move(expression))
{}

void SetMimicExpression::swap()
{
    std::string current = mimic_->expression();
    model().setMimicExpression(mimic_, expression_);
    expression_ = std::move(current);
}

SetMimicVariables::SetMimicVariables(Document* document, urdf::Mimic* mimic,
                                     std::map<const urdf::Element*, std::string> variables)
    : SwapCommand(document, "Commands", "Change mimic variables"), mimic_(mimic), variables_(std::move(variables))
{}

void SetMimicVariables::swap()
{
    std::map<const urdf::Element*, std::string> current;
    // Copied before the setter replaces the variables; should an element come twice, emplace keeps
    // its first name.
    for (const auto& [joint, name] : mimic_->variables())
        current.emplace(joint, name);
    model().setMimicVariables(mimic_, variables_);
    variables_ = std::move(current);
}

SetStateValidators::SetStateValidators(Document* document, std::vector<urdf::StateValidator> validators)
    : SwapCommand(document, "Commands", "Set world state validators"), validators_(std::move(validators))
{}

void SetStateValidators::swap()
{
    urdf::World* world = document_->project()->world();
    std::swap(world->stateValidators, validators_);
    // Has to follow the exchange, since it takes no argument and works from the validators the
    // world holds by then, on undo as on redo.
    world->applyStateValidators();
}

} // namespace editor
