/*
 * Edits the joint values of a group state, with a check box and a value field for each movable
 * joint. Loading an element rebuilds the rows from the group's joints and the state's values. A
 * value edit goes through valueEdited and a pin toggle through the handler registered with the
 * base page, and both end in applyJointValue, which writes to the document and then shows the
 * result on the robot. The three row containers are filled together in load and emptied together
 * in clearRows.
 */
#include "properties/group_state_widget.h"

#include "properties/joint_editors.h"

#include "document/document.h"
#include "models/view_state.h"

#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/joint.h"

#include "icons/icons.h"

#include "rm/model/state.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QUndoStack>

namespace editor {

GroupStateWidget::GroupStateWidget(QWidget* parent) : NamedElementWidget(parent)
{
    copyButton_ = new QPushButton(tamsor::icon(tamsor::Icon::PageCopy), tr("Copy from simulation"), this);
    auto* box = new QGroupBox(tr("Joint Values"), this);
    grid_ = new QGridLayout(box);
    grid_->setVerticalSpacing(0);
    formLayout()->addRow(copyButton_);
    formLayout()->addRow(box);
    connect(copyButton_, &QPushButton::clicked, this, &GroupStateWidget::copyFromSimulation);
}

// Searches linearly because the map is keyed by widget. A joint without a row, such as a fixed
// one, gives null.
JointValueWidget* GroupStateWidget::valueWidget(const urdf::Joint* joint) const
{
    for (const auto& [widget, rowJoint] : joints_)
        if (rowJoint == joint)
            return widget;
    return nullptr;
}

QAbstractButton* GroupStateWidget::pinBox(const urdf::Joint* joint) const
{
    const auto found = pins_.find(joint);
    return found != pins_.end() ? found->second : nullptr;
}

// Deletes the row widgets at once, so it must not run while one of them is still emitting a
// signal. Each is unregistered first, so that the base page is not asked about a deleted widget.
void GroupStateWidget::clearRows()
{
    for (const auto& [widget, joint] : joints_) {
        unregisterProperty(widget);
        delete widget;
    }
    for (const auto& [joint, pin] : pins_) {
        unregisterProperty(pin);
        delete pin;
    }
    joints_.clear();
    pins_.clear();
    rows_.clear();
}

void GroupStateWidget::load(urdf::Element* element)
{
    NamedElementWidget::load(element);
    clearRows();
    const auto* state = static_cast<const urdf::GroupState*>(element);
    const urdf::Group* group = state->group();
    const std::map<const urdf::Joint*, double> values = state->values();
    // A state without a group gets no rows.
    const std::vector<urdf::Joint*> joints = group ? group->getJoints() : std::vector<urdf::Joint*>();
    for (std::size_t i = 0; i < joints.size(); ++i) {
        const urdf::Joint* joint = joints[i];
        if (joint->jointType() != urdf::JointType::Revolute && joint->jointType() != urdf::JointType::Prismatic)
            continue;
        auto* widget = new JointValueWidget(this);
        widget->setLimits(joint->limits());
        auto* pin = new QCheckBox(QString::fromStdString(joint->name()), this);
        const auto held = values.find(joint);
        // A joint the state holds no value for is unchecked, disabled and shown as 0. The fields
        // are filled before their signals are connected, so loading does not run the edit
        // handlers.
        pin->setChecked(held != values.end());
        widget->setEnabled(held != values.end());
        widget->setValue(held != values.end() ? held->second : 0.0);
        // The grid row is the joint's index in the group, so skipped joints leave gaps: for
        // revolute, fixed, prismatic the rows used are 0 and 2.
        const int row = static_cast<int>(i);
        grid_->addWidget(pin, row, 0);
        grid_->addWidget(widget, row, 1);
        registerProperty(
            pin, [this, widget](urdf::Element* target) { applyJointValue(widget, target); }, tr("Pin/Unpin Joint"));
        connect(widget, &JointValueWidget::changed, this, &GroupStateWidget::valueEdited);
        connect(pin, &QCheckBox::toggled, this, &GroupStateWidget::propertySlot);
        connect(pin, &QCheckBox::toggled, widget, &QWidget::setEnabled);
        joints_[widget] = joint;
        pins_[joint] = pin;
        rows_.push_back(widget);
    }
    showState(state);
}

void GroupStateWidget::unload()
{
    clearRows();
    NamedElementWidget::unload();
}

// Finds the edited row through sender(), so it works only as a slot of a value widget. The edit
// also goes to the other selected group states; the page's own element is put in first and skipped
// in the loop, so it is not written twice.
void GroupStateWidget::valueEdited()
{
    auto* widget = qobject_cast<JointValueWidget*>(sender());
    if (!widget || isUpdating() || !element() || !document())
        return;
    QList<urdf::Element*> targets{element()};
    for (urdf::Element* selected : document()->viewState().selection())
        if (selected != element() && selected->type() == urdf::ElementType::GroupState)
            targets << selected;
    runUpdating([&] {
        if (targets.size() == 1) {
            // On its own so that a run of edits of the joint merges into one step.
            applyJointValue(widget, targets.front());
            return;
        }
        QUndoStack* stack = document()->undoStack();
        // The macro turns the writes to several states into a single undo step.
        stack->beginMacro(tr("Set Group State Joint Value"));
        for (urdf::Element* target : std::as_const(targets))
            applyJointValue(widget, target);
        stack->endMacro();
    });
}

// Serves value edits and pin toggles alike, so it reads both the number and the check box afresh.
// Elements of other types are ignored, which makes the cast below valid.
void GroupStateWidget::applyJointValue(JointValueWidget* widget, urdf::Element* element)
{
    if (element->type() != urdf::ElementType::GroupState)
        return;
    const auto row = joints_.find(widget);
    if (row == joints_.end())
        return;
    const urdf::Joint* joint = row->second;
    const bool pinned = pins_.at(joint)->isChecked();
    auto* state = static_cast<urdf::GroupState*>(element);
    document()->setGroupStateValue(state, joint, widget->value(), pinned);
    showState(state);
}

void GroupStateWidget::showState(const urdf::GroupState* state)
{
    if (!document())
        return;
    // Works on a copy of the current robot state, so whatever applyTo leaves alone keeps its
    // present position.
    rm::State copy = document()->state();
    state->applyTo(copy);
    document()->setState(copy);
}

void GroupStateWidget::copyFromSimulation()
{
    if (!document())
        return;
    // Taken once before the loop, because each applied value runs showState, which replaces the
    // document's state while later rows are still to be read.
    const rm::State state = document()->state();
    // Rows stay in place throughout: the page's own edits do not reload it.
    const std::vector<JointValueWidget*> rows = rows_;
    for (JointValueWidget* widget : rows) {
        const urdf::Joint* joint = joints_.at(widget);
        // Revolute and prismatic joints have a single position, so the first entry is the whole
        // value.
        const double value = state.jointPositions(joint->modelJoint())[0];
        // The value is set before the pin, because a toggle runs applyJointValue, which reads the
        // field. A position of 0.5 pins the joint, and exactly 0 unpins it.
        widget->setValue(value);
        pins_.at(joint)->setChecked(value != 0.0);
    }
}

} // namespace editor

#include "moc_group_state_widget.cpp"
