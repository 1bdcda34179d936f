/*
 * Shows one joint's type, axis and limits and writes edits back through the document. load fills
 * the three editors from the joint; a change signal from an editor goes to propertySlot, and the
 * apply method registered for that editor passes its contents to the document. Elements that are
 * not joints are left alone by the apply methods.
 */
#include "properties/joint_widget.h"

#include "properties/joint_editors.h"

#include "document/document.h"

#include "cell/joint.h"

#include "icons/icons.h"

#include <QComboBox>
#include <QFormLayout>

namespace editor {

JointWidget::JointWidget(QWidget* parent)
    : NamedElementWidget(parent), typeBox_(new QComboBox(this)), axisEditor_(new JointAxisWidget(this)),
      limitsEditor_(new JointLimitsWidget(this))
{
    typeBox_->addItem(tamsor::icon(tamsor::Icon::Joint), tr("Fixed"), urdf::JointType::Fixed);
    typeBox_->addItem(tamsor::icon(tamsor::Icon::JointRevolute), tr("Revolute"), urdf::JointType::Revolute);
    typeBox_->addItem(tamsor::icon(tamsor::Icon::JointPrismatic), tr("Prismatic"), urdf::JointType::Prismatic);
    formLayout()->addRow(tr("Type"), typeBox_);
    formLayout()->addRow(tr("Axis"), axisEditor_);
    formLayout()->addRow(limitsEditor_);

    // Each editor needs both halves: the registration names what applies it, and the connection
    // below lets its signal reach the page.
    registerProperty(
        typeBox_, [this](urdf::Element* element) { applyType(element); }, tr("Set Joint Type"));
    registerProperty(
        axisEditor_, [this](urdf::Element* element) { applyAxis(element); }, tr("Set Joint Axis"));
    registerProperty(
        limitsEditor_, [this](urdf::Element* element) { applyLimits(element); }, tr("Modify Joint Limits"));
    connect(typeBox_, &QComboBox::currentIndexChanged, this, &JointWidget::propertySlot);
    connect(axisEditor_, &JointAxisWidget::axisChanged, this, &JointWidget::propertySlot);
    connect(limitsEditor_, &JointLimitsWidget::limitsChanged, this, &JointWidget::propertySlot);
}

void JointWidget::load(urdf::Element* element)
{
    NamedElementWidget::load(element);
    const auto* joint = static_cast<const urdf::Joint*>(element);
    const std::int32_t type = joint->jointType();
    // findData gives -1 for a type that has no entry, which leaves the box without a selection
    // rather than showing a wrong type.
    typeBox_->setCurrentIndex(typeBox_->findData(type));
    const bool moving = type != urdf::JointType::Fixed;
    axisEditor_->setVisible(moving);
    // The label is a widget of its own, so hiding the editor alone would leave "Axis" standing for
    // a fixed joint. The limits row was added without a label and needs no such step.
    if (QWidget* label = formLayout()->labelForField(axisEditor_))
        label->setVisible(moving);
    limitsEditor_->setVisible(moving);
    axisEditor_->setAxis(joint->axis());
    limitsEditor_->setLimitOnlyWithVelocity(urdf::limitWrittenOnlyWithVelocity(*joint));
    limitsEditor_->setLimits(joint->limits());
}

void JointWidget::applyType(urdf::Element* element)
{
    if (element->type() != urdf::ElementType::Joint)
        return;
    document()->setJointType(static_cast<urdf::Joint*>(element), typeBox_->currentData().toInt());
    // Shows the page's own element again, since the visibility of axis and limits depends on the
    // type just set.
    setElement(this->element());
}

void JointWidget::applyAxis(urdf::Element* element)
{
    if (element->type() == urdf::ElementType::Joint)
        document()->setJointAxis(static_cast<urdf::Joint*>(element), axisEditor_->axis());
}

void JointWidget::applyLimits(urdf::Element* element)
{
    // limits() starts from the limits last loaded, so changing only the velocity hands back lower
    // and upper exactly as they were, without unit rounding.
    if (element->type() == urdf::ElementType::Joint)
        document()->setJointLimits(static_cast<urdf::Joint*>(element), limitsEditor_->limits());
}

} // namespace editor

#include "moc_joint_widget.cpp"
