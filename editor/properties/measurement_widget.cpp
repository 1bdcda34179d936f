/*
 * Edits the joint positions kept in a measurement and brings the document's state to them. load
 * turns the stored values into rows, and an edit makes jointValuesChanged rebuild the whole map
 * from the rows and push it as an undoable command. Both end in updateDocumentState, so showing a
 * measurement already changes the state. Rows hold internal units; display units appear only in
 * the row text and in the spin box.
 */
#include "properties/measurement_widget.h"

#include "properties/element_value_editor.h"

#include "document/document.h"
#include "document/toggle_command.h"

#include "cell/calibration.h"
#include "cell/joint.h"

#include "units/units.h"

#include "rm/model/state.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QUndoStack>

namespace editor {

namespace {

// The cast is unchecked, so the element must be a joint. The filter and the rows set in load keep
// to joints.
tamsor::Quantity measuredJointQuantity(const urdf::Element* element)
{
    const auto* joint = static_cast<const urdf::Joint*>(element);
    return tamsor::jointQuantity(*joint->modelJoint());
}

} // namespace

MeasurementWidget::MeasurementWidget(QWidget* parent)
    : NamedElementWidget(parent), valueEditor_(new ElementValueEditor(this))
{
    valueEditor_->valueType = QMetaType::Double;
    valueEditor_->defaultValue = 0.0;
    valueEditor_->displayFunction = [](const urdf::Element* element, const QVariant& value) {
        return QVariant(tamsor::formatQuantity(measuredJointQuantity(element), value.toDouble(), 'g', 6));
    };
    // Inverse of editFunction below. Where angles show in degrees, 90 in the box is stored as
    // about 1.5708, and editing that row again shows 90.
    valueEditor_->storeFunction = [](const urdf::Element* element, const QVariant& value) {
        return QVariant(tamsor::fromDisplay(measuredJointQuantity(element), value.toDouble()));
    };
    valueEditor_->editFunction = [](const urdf::Element* element, const QVariant& value) {
        return QVariant(tamsor::toDisplay(measuredJointQuantity(element), value.toDouble()));
    };
    valueEditor_->initialValueFunction = [this](const urdf::Element* element, const QVariant&) {
        const auto* joint = static_cast<const urdf::Joint*>(element);
        // Joint types are tested as bits. Revolute and prismatic joints have a single position, so
        // index 0 below is the whole of it; anything else starts at zero.
        if ((joint->jointType() & (urdf::JointType::Revolute | urdf::JointType::Prismatic)) == 0 || !document())
            return QVariant(0.0);
        return QVariant(document()->state().jointPositions(joint->modelJoint())[0]);
    };
    valueEditor_->configureEditorFunction = [](const urdf::Element* element, QWidget* widget) {
        auto* box = qobject_cast<QDoubleSpinBox*>(widget);
        // An editor widget of another kind is left as it came.
        if (!box)
            return;
        const urdf::JointLimits limits = static_cast<const urdf::Joint*>(element)->limits();
        tamsor::configureSpinBox(box, measuredJointQuantity(element), limits.lower, limits.upper);
    };
    registerProperty(
        valueEditor_, [this](urdf::Element* element) { jointValuesChanged(element); },
        tr("Set Measurement Joint Values"));
    connect(valueEditor_, &ElementValueEditor::itemValuesChanged, this, &MeasurementWidget::propertySlot);
    formLayout()->addRow(new QLabel(tr("Measurement State"), this));
    formLayout()->addRow(valueEditor_);
}

void MeasurementWidget::load(urdf::Element* element)
{
    NamedElementWidget::load(element);
    // Rows of the measurement shown before would otherwise remain beside the new ones.
    valueEditor_->clearValues();
    WorldFilter filter;
    filter.showContents = false;
    filter.types = urdf::ElementType::Joint;
    filter.jointTypes = urdf::JointType::Revolute | urdf::JointType::Prismatic;
    filter.bodyTypes = 3;
    valueEditor_->setFilter(filter);
    const auto* measurement = static_cast<const urdf::Measurement*>(element);
    for (const auto& [reference, value] : measurement->jointValues) {
        // A reference that leads to no joint gets no row. As an edit rebuilds the map from the
        // rows, the next one stores the measurement without it.
        if (const urdf::Joint* joint = urdf::ref::followJoint(measurement, reference))
            valueEditor_->setValue(joint, value);
    }
    updateDocumentState();
}

void MeasurementWidget::jointValuesChanged(urdf::Element* element)
{
    if (element->type() != urdf::ElementType::Measurement)
        return;
    urdf::Measurement::JointValues values;
    const QMap<const urdf::Element*, QVariant> rows = valueEditor_->values();
    // A row without a valid value is stored as 0.0, so each row ends up in the map.
    for (auto it = rows.begin(); it != rows.end(); ++it)
        values.emplace(urdf::ref::Base(it.key()), it.value().isValid() ? it.value().toDouble() : 0.0);
    // push runs the command at once, so the measurement already has the new values when
    // updateDocumentState reads it.
    document()->undoStack()->push(new ToggleCommand<urdf::Measurement, urdf::Measurement::JointValues>(
        document(), static_cast<urdf::Measurement*>(element), &urdf::Measurement::jointValues, std::move(values)));
    updateDocumentState();
}

void MeasurementWidget::updateDocumentState()
{
    if (!document() || !this->element() || this->element()->type() != urdf::ElementType::Measurement)
        return;
    // The values are applied to a local state first, and the document receives the finished result
    // in one call. The element used is the one shown on the page, even if another was just edited.
    rm::State state = document()->state();
    static_cast<const urdf::Measurement*>(this->element())->applyTo(state);
    document()->setState(state);
}

} // namespace editor

#include "moc_measurement_widget.cpp"
