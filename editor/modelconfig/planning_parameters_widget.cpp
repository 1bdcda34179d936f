/*
 * Shows optional planning parameters as rows of a check box and a spin box, and turns the rows
 * back into a record. Two constant tables drive it: one ties each row to a record field, the other
 * cuts the rows into titled boxes. The constructor builds the widgets from both and stores one
 * HeldSpinValue per row in values_. setProps and props then walk the row table alone and find the
 * check boxes by object name, so the row index is what links the tables and values_.
 */
#include "modelconfig/planning_parameters_widget.h"

#include "modelconfig/held_spin_value.h"
#include "model/tool_props.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <optional>

namespace editor {

namespace {

using PlanningField = std::optional<double> tamsor::PlanningParameters::*;

// One parameter. Its position in planningRows is also its index in values_ and the number that the
// ranges of PlanningGroup refer to, so inserting a row shifts both.
struct PlanningRow
{
    // A pointer to member lets one loop read and write the fields without naming them.
    PlanningField field;
    // Must be unique in the table, since setProps and props look the check box up by it. The last
    // character is swapped for the spin box's name: tpRbPadding_k goes with tpRbPadding_v.
    const char* checkName;
    const char* label;
    // Shown while the parameter is unset; it stays out of the record as long as the row is
    // unchecked.
    double defaultValue;
};

// In record order.
const std::array<PlanningRow, PlanningParametersWidget::rowCount> planningRows{{
    {&tamsor::PlanningParameters::toolpathRobotPadding, "tpRbPadding_k",
     QT_TRANSLATE_NOOP("editor::PlanningParametersWidget", "Robot Padding"), 5},
    {&tamsor::PlanningParameters::toolpathTorchPadding, "tpTorchPadding_k",
     QT_TRANSLATE_NOOP("editor::PlanningParametersWidget", "Torch Padding"), 5},
    {&tamsor::PlanningParameters::toolpathNozzlePadding, "tpNzlPadding_k",
     QT_TRANSLATE_NOOP("editor::PlanningParametersWidget", "Nozzle Padding"), 1},
    {&tamsor::PlanningParameters::toolpathWirePadding, "tpWirePadding_k",
     QT_TRANSLATE_NOOP("editor::PlanningParametersWidget", "Wire Padding"), 0.5},
    {&tamsor::PlanningParameters::touchSenseRobotPadding, "tsRbPadding_k",
     QT_TRANSLATE_NOOP("editor::PlanningParametersWidget", "Robot Padding"), 5},
    {&tamsor::PlanningParameters::touchSenseTorchPadding, "tsTorchPadding_k",
     QT_TRANSLATE_NOOP("editor::PlanningParametersWidget", "Torch Padding"), 5},
    {&tamsor::PlanningParameters::touchSenseNozzlePadding, "tsNzlPadding_k",
     QT_TRANSLATE_NOOP("editor::PlanningParametersWidget", "Nozzle Padding"), 3},
    {&tamsor::PlanningParameters::touchSenseWirePadding, "tsWirePadding_k",
     QT_TRANSLATE_NOOP("editor::PlanningParametersWidget", "Wire Padding"), 0.5},
    {&tamsor::PlanningParameters::laser2dSenseRobotPadding, "l2dRbPadding_k",
     QT_TRANSLATE_NOOP("editor::PlanningParametersWidget", "Robot Padding"), 5},
    {&tamsor::PlanningParameters::laser2dSenseTorchPadding, "l2dTorchPadding_k",
     QT_TRANSLATE_NOOP("editor::PlanningParametersWidget", "Torch Padding"), 10},
    {&tamsor::PlanningParameters::laser2dSenseNozzlePadding, "l2dNzlPadding_k",
     QT_TRANSLATE_NOOP("editor::PlanningParametersWidget", "Nozzle Padding"), 10},
    {&tamsor::PlanningParameters::laser2dSenseWirePadding, "l2dWirePadding_k",
     QT_TRANSLATE_NOOP("editor::PlanningParametersWidget", "Wire Padding"), 2},
    {&tamsor::PlanningParameters::senseSmallError, "senseSmallError_k",
     QT_TRANSLATE_NOOP("editor::PlanningParametersWidget", "Small Error"), 2.5},
    {&tamsor::PlanningParameters::motionMinimumPadding, "mMinPad_k",
     QT_TRANSLATE_NOOP("editor::PlanningParametersWidget", "Minimum Padding"), 20},
    {&tamsor::PlanningParameters::motionMaximumPadding, "mMaxPad_k",
     QT_TRANSLATE_NOOP("editor::PlanningParametersWidget", "Maximum Padding"), 100},
}};

// A titled box over a run of rows. Together the groups must cover each row exactly once: a row
// left out would keep a null entry in values_, which setProps dereferences. Display order is free,
// so row 12 can stand above row 4.
struct PlanningGroup
{
    const char* name;
    const char* title;
    int first;
    // Inclusive: 8 to 11 is four rows, 12 to 12 is one.
    int last;
};

// Top to bottom.
const std::array<PlanningGroup, 5> planningGroups{{
    {"groupBox_7", QT_TRANSLATE_NOOP("editor::PlanningParametersWidget", "Toolpath Parameters"), 0, 3},
    {"groupBox_2", QT_TRANSLATE_NOOP("editor::PlanningParametersWidget", "Sensing Parameters"), 12, 12},
    {"groupBox_8", QT_TRANSLATE_NOOP("editor::PlanningParametersWidget", "Touch Sense Parameters"), 4, 7},
    {"groupBox", QT_TRANSLATE_NOOP("editor::PlanningParametersWidget", "Laser 2D Sense Parameters"), 8, 11},
    {"groupBox_9", QT_TRANSLATE_NOOP("editor::PlanningParametersWidget", "Motion Parameters"), 13, 14},
}};

} // namespace

PlanningParametersWidget::PlanningParametersWidget(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    for (const PlanningGroup& group : planningGroups) {
        auto* box = new QGroupBox(tr(group.title), this);
        box->setObjectName(QString::fromLatin1(group.name));
        auto* grid = new QGridLayout(box);
        // Restarts in each box while row runs on through the table, so row 4 lands in grid row 0
        // of its box.
        int gridRow = 0;
        for (int row = group.first; row <= group.last; ++row, ++gridRow) {
            const PlanningRow& spec = planningRows[static_cast<std::size_t>(row)];
            auto* check = new QCheckBox(tr(spec.label), box);
            check->setObjectName(QString::fromLatin1(spec.checkName));
            auto* spin = new QDoubleSpinBox(box);
            QString spinName = check->objectName();
            spinName.chop(1);
            spin->setObjectName(spinName + QLatin1Char('v'));
            // Wide enough for every default (the maximum padding's 100) and usual stored values.
            spin->setRange(0.0, 1000.0);
            spin->setDecimals(2);
            // Matches the unchecked box. toggled fires only on a change, so without this line an
            // unset row could be edited until its box was first switched.
            spin->setEnabled(false);
            connect(check, &QCheckBox::toggled, spin, &QWidget::setEnabled);
            grid->addWidget(check, gridRow, 0);
            grid->addWidget(spin, gridRow, 1);
            // Indexed by table row and not by place on screen, because setProps and props count in
            // table order.
            values_[static_cast<std::size_t>(row)] = new HeldSpinValue(spin);
        }
        // After the loop gridRow is one past the last row, so the spacer sits below the rows and
        // takes the spare height.
        grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), gridRow, 0, 1, 2);
        layout->addWidget(box);
    }
    // Puts each row into its unset state with the default showing. It has to follow the loops, as
    // setProps uses the check boxes and the entries of values_.
    setProps(tamsor::PlanningParameters());
}

void PlanningParametersWidget::setProps(const tamsor::PlanningParameters& parameters)
{
    for (std::size_t row = 0; row < planningRows.size(); ++row) {
        const std::optional<double>& value = parameters.*planningRows[row].field;
        HeldSpinValue* held = values_[row];
        // findChild searches nested children too, which is needed because the check boxes belong
        // to the group boxes and not directly to this widget.
        auto* check = findChild<QCheckBox*>(QString::fromLatin1(planningRows[row].checkName));
        check->setChecked(value.has_value());
        // A stored value is loaded, so that it can be handed back unedited; a default is only
        // shown, since the record holds nothing for it.
        if (value)
            held->load(*value);
        else
            held->show(planningRows[row].defaultValue);
    }
}

tamsor::PlanningParameters PlanningParametersWidget::props() const
{
    // Starts with the parameters as the record's own defaults leave them; unchecked rows are not
    // written.
    tamsor::PlanningParameters parameters;
    for (std::size_t row = 0; row < planningRows.size(); ++row) {
        const auto* check = findChild<QCheckBox*>(QString::fromLatin1(planningRows[row].checkName));
        if (check->isChecked())
            parameters.*planningRows[row].field = values_[row]->value();
    }
    return parameters;
}

} // namespace editor

#include "moc_planning_parameters_widget.cpp"
