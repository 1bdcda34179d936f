/*
 * Builds the tabbed form for one tool record and converts between the record and its widgets.
 * setProps keeps the record, fills the fields and then remembers the names, padded links and
 * generator text they show; props starts from the kept record and compares with those memories, so
 * untouched entries come back as stored. Optional parts, such as the laser sensor and nozzle touch
 * sense, are present exactly when their group box is ticked. Lengths and the field of view pass
 * through HeldSpinValue, which is given the conversions between stored and displayed units. The
 * constructor lays out the fields before its first setProps, which finds the selectors through the
 * widget tree.
 */
#include "modelconfig/model_tool_widget.h"

#include "modelconfig/held_spin_value.h"
#include "modelconfig/json_text.h"
#include "modelconfig/planning_parameters_widget.h"
#include "widgets/element_selector.h"
#include "widgets/multiple_element_selector.h"

#include "json/json_utils.h"
#include "units/units.h"
#include "widgets/json_editor.h"
#include "widgets/numeric_list_editor.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <numbers>

namespace editor {

namespace {

// Returns the widget with its own type, so that it can be created and named in one expression
// inside the constructor's initializer list.
template <typename W>
W* toolNamed(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* toolLabel(const char* name, const QString& text)
{
    return toolNamed(new QLabel(text), name);
}

// An unticked group box also disables the fields inside it, so the tick both stands for the stored
// state and controls whether the contents can be edited.
QGroupBox* checkableBox(const char* name, const QString& title)
{
    auto* box = toolNamed(new QGroupBox(title), name);
    box->setCheckable(true);
    box->setChecked(false);
    return box;
}

// Enough decimals to show a hundredth of a millimetre in the display unit.
int lengthDecimals()
{
    // A hundredth of a millimetre is 0.00001 m, hence five decimals for metres. In inches it is
    // about 0.0004, which five decimals also cover.
    switch (tamsor::lengthUnit()) {
    case tamsor::LengthUnit::Metre:
    case tamsor::LengthUnit::Inch:
        return 5;
    default:
        return 2;
    }
}

// The limits go straight to the spin box and so count in the display unit: a maximum of 9999 means
// 9999 mm or 9999 m, depending on the setting. The record side of the two conversions is in
// millimetres. Decimals and suffix are taken from the unit in force when the box is built.
HeldSpinValue* lengthBox(const char* name, double minimum, double maximum)
{
    auto* box = toolNamed(new QDoubleSpinBox, name);
    box->setRange(minimum, maximum);
    box->setDecimals(lengthDecimals());
    box->setSingleStep(1.0);
    box->setSuffix(tamsor::unitSuffix(tamsor::Quantity::Length));
    return new HeldSpinValue(
        box, [](double mm) { return tamsor::toDisplay(tamsor::Quantity::Length, mm); },
        [](double shown) { return tamsor::fromDisplay(tamsor::Quantity::Length, shown); });
}

} // namespace

// Runs from the constructor's initializer list, when some members are not yet set, so it must not
// use any of them.
ElementSelector* ModelToolWidget::selector(const char* name, std::int32_t type)
{
    auto* field = toolNamed(new ElementSelector, name);
    WorldFilter filter;
    filter.types = type;
    field->setFilter(filter);
    return field;
}

// The widgets are created without a parent and join the form as the layouts and tabs take them.
// laser2dFov_ starts as null because its spin box is first set up in the body; it must be assigned
// before the layout code and setProps use it.
ModelToolWidget::ModelToolWidget(urdf::World* world, QWidget* parent)
    : ModelForm(parent), tabs_(toolNamed(new QTabWidget, "tabWidget")), toolName_(toolNamed(new QLineEdit, "toolName")),
      uuid_(toolNamed(new QLabel, "uuid")), toolGroup_(selector("toolGroup", urdf::ElementType::Group)),
      toolTcp_(selector("toolTcp", urdf::ElementType::Link)),
      toolPointingIn_(toolNamed(new QCheckBox(tr("⚠ Tool Pointing In")), "toolPointingIn")),
      toolOutputTcp_(selector("toolOutputTcp", urdf::ElementType::Link)),
      toolNozzle_(selector("toolNozzle", urdf::ElementType::Link)),
      createWireLink_(toolNamed(new QCheckBox(tr("Automatically create a wire link?")), "createWireLink")),
      touchAvailable_(toolNamed(new QCheckBox(tr("Touch sense available?")), "touchAvailable")),
      opticalTrackingAvailable_(
          toolNamed(new QCheckBox(tr("Optical tracking available?")), "opticalTrackingAvailable")),
      laserAvailable_(checkableBox("laserAvailable", tr("Laser sense available?"))),
      laserTcp_(selector("laserTCP", urdf::ElementType::Link)),
      laserOcclusion_(selector("laserOcclusion", urdf::ElementType::Link)),
      laserSensingRange_(lengthBox("laserSensingRange", 0, 9999)), laserDistance_(lengthBox("laserDistance", 0, 9999)),
      laser2dAvailable_(checkableBox("laser2dAvailable", tr("2D Laser sense available?"))),
      laserXOffset_(lengthBox("laserXOffset", -9999, 9999)), laser2dFov_(nullptr),
      senseState_(checkableBox("senseState", tr("Use a specific state for sensing?"))),
      senseStateGroup_(selector("senseStateGroup", urdf::ElementType::Group)),
      offState_(selector("offState", urdf::ElementType::GroupState)),
      onState_(selector("onState", urdf::ElementType::GroupState)),
      touchNozzleAvailable_(checkableBox("touchNozzleAvailable", tr("Nozzle Touch sense available?"))),
      nozzleTipRadius_(lengthBox("nozzleTipRadius", 0, 99.99)), nozzleCtwd_(lengthBox("nozzleCtwd", -9999, 9999)),
      nozzleTipDistance_(lengthBox("nozzleTipDistance", 0, 9999)),
      additionallyPadded_(toolNamed(new MultipleElementSelector, "additionallyPadded")),
      planningParameters_(toolNamed(new PlanningParametersWidget, "planningParameters")),
      rotations_(toolNamed(new tamsor::NumericListEditor, "rotations")),
      generator_(toolNamed(new JsonEditor, "generator")), generatorWarn_(toolNamed(new QLabel, "generatorWarn"))
{
    setObjectName(QStringLiteral("editor__ModelToolWidget"));
    // The range is half a turn, given in radians. The record holds degrees while the unit
    // conversion works in radians, so both directions need the extra factor: a stored 90 becomes
    // 90 * pi / 180 = 1.5708 before toDisplay, and the way back multiplies by 180 / pi.
    auto* fov = toolNamed(new QDoubleSpinBox, "laser2dFov");
    tamsor::configureSpinBox(fov, tamsor::Quantity::Angle, 0.0, std::numbers::pi);
    // Stored in degrees.
    laser2dFov_ = new HeldSpinValue(
        fov,
        [](double degrees) { return tamsor::toDisplay(tamsor::Quantity::Angle, degrees * std::numbers::pi / 180); },
        [](double shown) { return tamsor::fromDisplay(tamsor::Quantity::Angle, shown) * 180 / std::numbers::pi; });

    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->addWidget(tabs_);

    // General
    auto* generalTab = toolNamed(new QWidget, "tab_3");
    auto* generalLayout = new QVBoxLayout(generalTab);
    auto* tool = toolNamed(new QGroupBox(tr("Tool")), "groupBox");
    auto* toolGrid = new QGridLayout(tool);
    toolGrid->addWidget(toolLabel("label_28", tr("Name")), 0, 0);
    toolGrid->addWidget(toolName_, 0, 1);
    toolGrid->addWidget(toolLabel("label_27", tr("Tool Group")), 1, 0);
    toolGrid->addWidget(toolGroup_, 1, 1);
    toolGrid->addWidget(toolLabel("label", tr("TCP")), 2, 0);
    toolGrid->addWidget(toolTcp_, 2, 1);
    // Although deprecated, the option is still loaded and written back, so records that use it
    // keep their setting.
    toolPointingIn_->setToolTip(tr("The 'Tool Pointing In' option is deprecated and will be removed in future versions "
                                   "of Kestrune Tamsor. Consider using the 'Output TCP' option instead and making a "
                                   "new link pointing in the correct direction."));
    toolGrid->addWidget(toolPointingIn_, 3, 1);
    toolGrid->addWidget(toolLabel("label_4", tr("Output TCP")), 4, 0);
    toolGrid->addWidget(toolOutputTcp_, 4, 1);
    toolGrid->addWidget(toolLabel("nozzleLinkLabel", tr("Nozzle Link")), 5, 0);
    toolGrid->addWidget(toolNozzle_, 5, 1);
    toolGrid->addWidget(createWireLink_, 6, 1);
    generalLayout->addWidget(tool);
    generalLayout->addStretch();
    tabs_->addTab(generalTab, tr("General"));

    // Sensing
    auto* sensingTab = toolNamed(new QWidget, "tab");
    auto* sensingGrid = new QGridLayout(sensingTab);
    sensingGrid->addWidget(touchAvailable_, 0, 0, 1, 2);
    sensingGrid->addWidget(opticalTrackingAvailable_, 1, 0);
    auto* line = toolNamed(new QFrame, "line");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    sensingGrid->addWidget(line, 2, 0, 1, 2);
    // The layout sits on the laser box itself, and the 2D and sensing state boxes are nested in
    // it. Unticking the laser box therefore disables them too, which matches props, where they are
    // read only for a ticked laser box.
    auto* laserGrid = new QGridLayout(laserAvailable_);
    laserGrid->addWidget(toolLabel("label_29", tr("Laser TCP")), 0, 0);
    laserGrid->addWidget(laserTcp_, 0, 1);
    laserGrid->addWidget(toolLabel("label_30", tr("Laser occlusion")), 1, 0);
    laserGrid->addWidget(laserOcclusion_, 1, 1);
    laserGrid->addWidget(toolLabel("label_31", tr("Sensing range")), 2, 0);
    laserGrid->addWidget(laserSensingRange_->box(), 2, 1);
    laserGrid->addWidget(toolLabel("label_32", tr("Laser distance")), 3, 0);
    laserGrid->addWidget(laserDistance_->box(), 3, 1);
    auto* laser2dForm = new QFormLayout(laser2dAvailable_);
    laser2dForm->addRow(toolLabel("label_3", tr("Laser X Offset")), laserXOffset_->box());
    laser2dForm->addRow(toolLabel("label_5", tr("Field of View")), fov);
    laserGrid->addWidget(laser2dAvailable_, 4, 0, 1, 2);
    auto* senseForm = new QFormLayout(senseState_);
    senseForm->addRow(toolLabel("groupLabel", tr("Group")), senseStateGroup_);
    senseForm->addRow(toolLabel("offStateLabel", tr("Off State")), offState_);
    senseForm->addRow(toolLabel("onStateLabel", tr("On State")), onState_);
    laserGrid->addWidget(senseState_, 5, 0, 1, 2);
    sensingGrid->addWidget(laserAvailable_, 3, 0, 1, 2);
    auto* nozzleForm = new QFormLayout(touchNozzleAvailable_);
    nozzleForm->addRow(toolLabel("radiusLabel", tr("Radius")), nozzleTipRadius_->box());
    QLabel* ctwd = toolLabel("cTWDLabel", tr("CTWD (?)"));
    ctwd->setToolTip(tr("<html><head/><body><p>Distance from the contact tip to the workpiece that is used during a "
                        "nozzle sensing operation</p></body></html>"));
    nozzleForm->addRow(ctwd, nozzleCtwd_->box());
    nozzleForm->addRow(toolLabel("nozzleToTipDistanceLabel", tr("Tip distance")), nozzleTipDistance_->box());
    sensingGrid->addWidget(touchNozzleAvailable_, 5, 0, 1, 2);
    // Row 7 is empty and takes the spare height, which keeps the boxes together at the top of the
    // tab.
    sensingGrid->setRowStretch(7, 1);
    tabs_->addTab(sensingTab, tr("Sensing"));

    // Padding
    auto* paddingTab = toolNamed(new QWidget, "tab_6");
    auto* paddingLayout = new QVBoxLayout(paddingTab);
    auto* padded = toolNamed(new QGroupBox(tr("Additionally Padded Links")), "groupBox_6");
    auto* paddedLayout = new QVBoxLayout(padded);
    QLabel* paddedLabel = toolLabel(
        "additionallyPaddedLabel",
        tr("<html><head/><body><p>Adds additional collision padding based on the distance between the <span "
           "style=\" font-weight:700;\">TCP Link </span>and the start or goal. The minimum and maximum padding "
           "applied can be modified in <a href=\"#\"><span style=\" text-decoration: underline; "
           "color:#27bf73;\">Planning Parameters</span></a>.</p></body></html>"));
    paddedLabel->setWordWrap(true);
    // The text may not grow beyond its preferred height, so the spare room goes to the list of
    // links below it.
    paddedLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    paddedLayout->addWidget(paddedLabel);
    additionallyPadded_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    paddedLayout->addWidget(additionallyPadded_);
    paddingLayout->addWidget(padded);
    tabs_->addTab(paddingTab, tr("Padding"));

    // Planning parameters
    auto* planningTab = toolNamed(new QWidget, "planningParametersTab");
    auto* planningLayout = new QVBoxLayout(planningTab);
    auto* scroll = toolNamed(new QScrollArea, "scrollArea");
    // Lets the parameters widget follow the width of the scroll area instead of keeping a size of
    // its own. setWidget also hands its ownership to the scroll area.
    scroll->setWidgetResizable(true);
    scroll->setWidget(planningParameters_);
    planningLayout->addWidget(scroll);
    tabs_->addTab(planningTab, tr("Planning Parameters"));

    // Discrete rotation
    auto* rotationTab = toolNamed(new QWidget, "tab_4");
    auto* rotationGrid = new QGridLayout(rotationTab);
    QLabel* rotationText = toolLabel("label_2", tr("Some tools only allow discrete Rz values (e.g. tandem torches). "
                                                   "The specific rotation values of the tool can be configured here."));
    rotationText->setWordWrap(true);
    rotationGrid->addWidget(rotationText, 0, 0);
    rotationGrid->addWidget(rotations_, 1, 0);
    // Set before the setProps call further down, so the list already knows it holds angles when
    // its first values arrive.
    rotations_->setQuantity(tamsor::Quantity::Angle);
    tabs_->addTab(rotationTab, tr("Discrete Rotation"));

    // Generator
    auto* generatorTab = toolNamed(new QWidget, "tab_5");
    auto* generatorLayout = new QVBoxLayout(generatorTab);
    generator_->setAcceptRichText(false);
    generatorWarn_->setText(tr("JSON failed to validate. Changes will not be saved."));
    generatorWarn_->setStyleSheet(QStringLiteral("color: rgba(255, 0, 0, 127)"));
    generatorWarn_->hide();
    generatorLayout->addWidget(generator_);
    generatorLayout->addWidget(generatorWarn_);
    tabs_->addTab(generatorTab, tr("Generator"));
    tabs_->setCurrentIndex(0);

    auto* uuidRow = new QHBoxLayout();
    uuidRow->setObjectName(QStringLiteral("horizontalLayout"));
    uuid_->setEnabled(false);
    auto* regenerate = toolLabel("regenerate", tr("<html><head/><body><p><a href=\"#\"><span style=\" "
                                                  "text-decoration: underline; color:#0057ae;\">Regenerate "
                                                  "(?)</span></a></p></body></html>"));
    // With this off, a click on the link arrives as linkActivated and can be connected to
    // regenerateUuid.
    regenerate->setOpenExternalLinks(false);
    uuidRow->addWidget(uuid_);
    uuidRow->addWidget(regenerate);
    uuidRow->addStretch();
    layout->addLayout(uuidRow);
    auto* uuidWarn = toolNamed(new QLabel, "uuidWarn");
    uuidWarn->setWordWrap(true);
    uuidWarn->hide();
    layout->addWidget(uuidWarn);

    setup(this, toolName_, uuid_, world);
    setWarningLabel(uuidWarn);
    // The TCP link is the one tool link held as a plain name and not as an optional, so the record
    // has no way to say that it is absent.
    toolTcp_->setRequired(true);
    // Both state selectors are tied to the same group selector, which is why setProps sets the
    // group before the two states.
    offerStatesOfGroup(senseStateGroup_, onState_);
    offerStatesOfGroup(senseStateGroup_, offState_);
    WorldFilter links;
    links.types = urdf::ElementType::Link;
    additionallyPadded_->setFilter(links);

    // The "#" link in the padding text leads to no page; a click switches to the tab where the
    // padding limits are edited.
    connect(paddedLabel, &QLabel::linkActivated, this, [this, planningTab] { tabs_->setCurrentWidget(planningTab); });
    // Connected before the form is first loaded, so the initial generator text is validated too.
    connect(generator_, &QTextEdit::textChanged, this, &ModelToolWidget::validateGenerator);
    connect(regenerate, &QLabel::linkActivated, this, &ModelToolWidget::regenerateUuid);

    // A form that was never loaded stands for the default record.
    setProps(tamsor::ToolProps());
    // Must follow setProps, which shows the UUID of the default record and would replace one
    // generated earlier.
    regenerateUuid();
}

// The box holds the number in display units. Code that needs the stored unit should read props,
// which goes through the HeldSpinValue.
QDoubleSpinBox* ModelToolWidget::laserDistance() const
{
    return laserDistance_->box();
}

QDoubleSpinBox* ModelToolWidget::laser2dFov() const
{
    return laser2dFov_->box();
}

// Fills the form first, takes the snapshots next and emits changed last. A listener that calls
// props from the signal thus compares against this load and not the one before it.
void ModelToolWidget::setProps(const tamsor::ToolProps& props)
{
    loaded_ = props;
    toolName_->setText(QString::fromStdString(props.name));
    showUuid(props.uuid);
    toolGroup_->setCurrentOptionalName(props.group);
    toolTcp_->setCurrentName(props.tcpLink);
    toolOutputTcp_->setCurrentOptionalName(props.outputTcpLink);
    toolNozzle_->setCurrentOptionalName(props.nozzleLink);
    createWireLink_->setChecked(props.createWireLink);
    toolPointingIn_->setChecked(props.zPointingIn);
    additionallyPadded_->setNames(props.additionallyPaddedLinks);
    touchAvailable_->setChecked(props.touchSenseAvailable);
    opticalTrackingAvailable_->setChecked(props.opticalTrackingAvailable);
    // The ticks mirror whether the optional parts exist, and props turns them back into present or
    // absent parts.
    laserAvailable_->setChecked(props.laserSensor.has_value());
    touchNozzleAvailable_->setChecked(props.nozzleTouchSense.has_value());
    // Stored numbers go in through load. Without a laser there is none to pass on, so the distance
    // and range are merely shown as 0 and the link names are emptied.
    if (const std::optional<tamsor::LaserSensorProps>& laser = props.laserSensor) {
        laserOcclusion_->setCurrentName(laser->occlusionLink);
        laserTcp_->setCurrentName(laser->tcpLink);
        laserDistance_->load(laser->laserDistance);
        laserSensingRange_->load(laser->sensingRange);
        laserXOffset_->load(laser->laserCameraXOffset);
        laser2dAvailable_->setChecked(laser->laser2d);
        laser2dFov_->load(laser->laser2dFov);
        senseState_->setChecked(laser->senseState.has_value());
        // The group comes before its states because the state selectors depend on it. The record's
        // robot member is what the group selector shows.
        if (laser->senseState) {
            senseStateGroup_->setCurrentName(laser->senseState->robot);
            onState_->setCurrentName(laser->senseState->onState);
            offState_->setCurrentName(laser->senseState->offState);
        }
    } else {
        laserOcclusion_->setCurrentName({});
        laserTcp_->setCurrentName({});
        laserDistance_->show(0);
        laserSensingRange_->show(0);
        senseState_->setChecked(false);
        laser2dAvailable_->setChecked(false);
    }
    if (const std::optional<tamsor::NozzleTouchProps>& nozzle = props.nozzleTouchSense) {
        nozzleCtwd_->load(nozzle->touchCtwd);
        nozzleTipDistance_->load(nozzle->nozzleTipTcpDistance);
        nozzleTipRadius_->load(nozzle->nozzleTipRadius);
    }
    planningParameters_->setProps(props.planningParameters);
    rotations_->setValues(QList<double>(props.discreteRz.begin(), props.discreteRz.end()));
    // Absent settings appear as an empty object; the text remembered below keeps that from being
    // written back as an edit.
    generator_->setPlainText(
        QString::fromStdString(tamsor::toPrettyJson(props.generator.value_or(boost::json::object()))));

    // Entries of the previous load must go, or a field could be compared with a text from another
    // record.
    shownNames_.clear();
    // The search goes through all descendants, so a selector is remembered only if it is already
    // part of this form. One left out of the layouts would have no entry and would count as
    // edited.
    for (const ElementSelector* field : findChildren<ElementSelector*>())
        shownNames_[field] = field->text();
    // Sensing-state fields a load left as they were count as typed.
    if (!props.laserSensor || !props.laserSensor->senseState)
        for (const ElementSelector* field : {senseStateGroup_, onState_, offState_})
            shownNames_.erase(field);
    // Taken from the widgets and not from the record, so that any difference in how they present a
    // value does not look like an edit.
    shownPadded_ = additionallyPadded_->names();
    shownGenerator_ = generator_->toPlainText();
    emit changed();
}

// Returns the loaded name while the field still shows the text of the load, and the field's own
// name otherwise. If a load of "tcp_a" left the field empty, props still yields "tcp_a" until the
// text changes. A text that was edited and then typed back counts as untouched, and a field
// without an entry counts as edited.
std::string ModelToolWidget::keptName(const ElementSelector* field, const std::string& loaded) const
{
    const auto shown = shownNames_.find(field);
    if (shown != shownNames_.end() && shown->second == field->text())
        return loaded;
    return field->currentName();
}

// Follows the same rule as keptName, but an absent name that was not touched stays absent and does
// not turn into an empty string.
std::optional<std::string> ModelToolWidget::keptOptionalName(const ElementSelector* field,
                                                             const std::optional<std::string>& loaded) const
{
    const auto shown = shownNames_.find(field);
    if (shown != shownNames_.end() && shown->second == field->text())
        return loaded;
    return field->currentOptionalName();
}

// Starting from the loaded record carries along whatever is not set below. The method changes no
// member, so it can be called repeatedly between loads with the same outcome.
tamsor::ToolProps ModelToolWidget::props() const
{
    tamsor::ToolProps props = loaded_;
    props.uuid = uuid();
    props.name = toolName_->text().toStdString();
    props.zPointingIn = toolPointingIn_->isChecked();
    props.outputTcpLink = keptOptionalName(toolOutputTcp_, loaded_.outputTcpLink);
    // Written even when empty, as the file reader expects of a tool edited here.
    const auto shownGroup = shownNames_.find(toolGroup_);
    // An untouched group is left alone, so one that was absent stays absent. Once edited it is
    // written through currentName, which is why keptOptionalName is not used here.
    if (shownGroup == shownNames_.end() || shownGroup->second != toolGroup_->text())
        props.group = toolGroup_->currentName();
    props.tcpLink = keptName(toolTcp_, loaded_.tcpLink);
    props.nozzleLink = keptOptionalName(toolNozzle_, loaded_.nozzleLink);
    props.createWireLink = createWireLink_->isChecked();
    // The record's own list is kept unless the names differ from those shown after the load.
    if (additionallyPadded_->names() != shownPadded_)
        props.additionallyPaddedLinks = additionallyPadded_->names();
    props.touchSenseAvailable = touchAvailable_->isChecked();
    props.opticalTrackingAvailable = opticalTrackingAvailable_->isChecked();

    if (laserAvailable_->isChecked()) {
        // A record that had no laser supplies default names here, so keptName has something to
        // return for fields left as they were.
        const tamsor::LaserSensorProps before = loaded_.laserSensor.value_or(tamsor::LaserSensorProps());
        // Unlike props, this starts from defaults and not from the loaded sensor, so a member that
        // is not set below loses its stored value.
        tamsor::LaserSensorProps laser;
        laser.tcpLink = keptName(laserTcp_, before.tcpLink);
        laser.occlusionLink = keptName(laserOcclusion_, before.occlusionLink);
        laser.laserDistance = laserDistance_->value();
        laser.sensingRange = laserSensingRange_->value();
        laser.laserCameraXOffset = laserXOffset_->value();
        laser.laser2d = laser2dAvailable_->isChecked();
        laser.laser2dFov = laser2dFov_->value();
        if (senseState_->isChecked()) {
            // After a load without a sensing state, the three selectors have no remembered text.
            // If the group field still reads "torch" from an earlier load and the user ticks the
            // box, keptName returns "torch" and not the empty name of this default state.
            const tamsor::SenseStateProps state = before.senseState.value_or(tamsor::SenseStateProps());
            // The values are positional: group, on state, off state. The form lists the off state
            // first, so the two orders must not be mixed up.
            laser.senseState =
                tamsor::SenseStateProps{keptName(senseStateGroup_, state.robot), keptName(onState_, state.onState),
                                        keptName(offState_, state.offState)};
        }
        props.laserSensor = laser;
    } else {
        // Removes the sensor from the returned record only. loaded_ and the fields keep their
        // contents, so ticking the box again before another load brings the values back.
        props.laserSensor.reset();
    }
    // The three numbers are positional and share one type, so a wrong order would compile
    // unnoticed. The order is radius, tip distance, CTWD, whereas the form shows CTWD second.
    if (touchNozzleAvailable_->isChecked())
        props.nozzleTouchSense =
            tamsor::NozzleTouchProps{nozzleTipRadius_->value(), nozzleTipDistance_->value(), nozzleCtwd_->value()};
    else
        props.nozzleTouchSense.reset();
    props.planningParameters = planningParameters_->props();
    // Kept in a local so that begin and end belong to the same list; two calls to values could
    // return two separate ones.
    const QList<double> rotations = rotations_->values();
    props.discreteRz.assign(rotations.begin(), rotations.end());
    // Compared as text, so settings that were only displayed are not parsed and written again, and
    // absent ones remain absent.
    if (generator_->toPlainText() != shownGenerator_) {
        readGeneratorText(generator_->toPlainText(), props.generator);
    }
    return props;
}

// Shows the warning whenever the text does not parse into a JSON object. It only informs the user:
// the text is read separately when props is called.
void ModelToolWidget::validateGenerator()
{
    generatorWarn_->setVisible(!parseJsonObject(generator_->toPlainText()).has_value());
}

} // namespace editor

#include "moc_model_tool_widget.cpp"
