/*
 * Edits one robot record across four tabs and returns it with as little change as possible. The
 * list of robots goes in first through setRobots(), which fills the positioning combo and records
 * who positions whom; setProps() then shows a record and, as its last step, notes what each
 * control displays. props() compares the controls with those notes and takes over a value only
 * where the display differs, so data the controls cannot represent survives an untouched form.
 * Slots keep the free joint, home state, threshold defaults and generator warning in step with the
 * fields they depend on.
 */
#include "modelconfig/model_robot_widget.h"

#include "modelconfig/held_spin_value.h"
#include "modelconfig/json_text.h"
#include "modelconfig/record_choice.h"
#include "widgets/element_selector.h"
#include "widgets/multiple_element_selector.h"

#include "cell/group.h"
#include "cell/joint.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "constants/generator_keys.h"

#include "domain/model_enums.h"
#include "icons/icons.h"
#include "json/json_utils.h"
#include "units/units.h"
#include "widgets/json_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QVBoxLayout>

#include <limits>

namespace editor {

namespace {

// Hands the widget back, so the constructor's initialiser list can create, name and store a
// control in one expression.
template <typename W>
W* robotNamed(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

ElementSelector* robotSelector(const char* name, std::int32_t type)
{
    auto* field = robotNamed(new ElementSelector, name);
    WorldFilter filter;
    filter.types = type;
    field->setFilter(filter);
    return field;
}

using ThresholdField = std::optional<double> tamsor::SingularityThresholds::*;
// Index 0, 1 and 2 select the same threshold here, in thresholdChecks_ and in thresholds_. The
// rows built in the constructor must keep this order, or values would land in the wrong field.
constexpr ThresholdField robotThresholdFields[] = {&tamsor::SingularityThresholds::j1Distance,
                                                   &tamsor::SingularityThresholds::j23Angle,
                                                   &tamsor::SingularityThresholds::j5Angle};

// Gives 0.0 both for a kinematics type without an entry and for an entry that leaves this
// threshold unset. The index must be 0 to 2; it is not checked.
double defaultThreshold(int kinematicsType, int index)
{
    const auto found = tamsor::defaultSingularityThresholds.find(static_cast<tamsor::KinematicsType>(kinematicsType));
    if (found == tamsor::defaultSingularityThresholds.end())
        return 0.0;
    return (found->second.*robotThresholdFields[index]).value_or(0.0);
}

} // namespace

// Counts the fewest single-character insertions, deletions and replacements that turn a into b,
// keeping only two rows of the table. For "ab" and "b" the first row is {0, 1}; the letter 'a'
// gives {1, 1}; the letter 'b' matches and gives {2, 1}, so the result is 1.
std::size_t editDistance(const std::string& a, const std::string& b)
{
    if (a.empty())
        return b.size();
    if (b.empty())
        return a.size();
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    // Building the first j characters of b from nothing takes j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            // The three candidates are dropping a's character, inserting b's character, and
            // replacing one by the other, which is free when they match.
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        // After the swap the finished row is in previous, which is why the result is read from
        // there; current is overwritten in the next round.
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// The world pointer is stored again because the base class keeps its own private, and
// updateFreeJointFilter() needs it. The controls are created without a parent and get one when
// their layouts are attached, which fixes the order of the body: layouts first, then setup(), then
// filters and signals.
ModelRobotWidget::ModelRobotWidget(urdf::World* world, QWidget* parent)
    : ModelForm(parent), world_(world), name_(robotNamed(new QLineEdit, "name")), uuid_(robotNamed(new QLabel, "uuid")),
      robotManipulator_(robotSelector("robotManipulator", urdf::ElementType::Group)),
      robotFlange_(robotSelector("robotFlange", urdf::ElementType::Link)),
      robotPositioner_(robotSelector("robotPositioner", urdf::ElementType::Group)),
      positioningRobot_(robotNamed(new QComboBox, "positioningRobot")),
      robotMake_(robotNamed(new QComboBox, "robotMake")),
      robotKinematics_(robotNamed(new QComboBox, "robotKinematics")),
      robotFreeJoint_(robotSelector("robotFreeJoint", urdf::ElementType::Joint)),
      homeStateGroup_(robotSelector("homeStateGroup", urdf::ElementType::Group)),
      homeStateState_(robotSelector("homeStateState", urdf::ElementType::GroupState)),
      additionallyPadded_(robotNamed(new MultipleElementSelector, "additionallyPadded")),
      generator_(robotNamed(new JsonEditor, "generator")),
      generatorWarnIcon_(robotNamed(new QLabel, "generatorWarnIcon")),
      generatorWarn_(robotNamed(new QLabel, "generatorWarn"))
{
    setObjectName(QStringLiteral("editor__ModelRobotWidget"));
    auto* layout = new QVBoxLayout(this);
    auto* tabs = robotNamed(new QTabWidget, "tabWidget");
    layout->addWidget(tabs);

    auto* general = new QWidget;
    auto* generalLayout = new QVBoxLayout(general);
    auto* robot = new QGroupBox(tr("Robot"));
    auto* robotForm = new QFormLayout(robot);
    robotForm->addRow(tr("Name"), name_);
    robotForm->addRow(tr("Manipulator"), robotManipulator_);
    robotForm->addRow(tr("Flange"), robotFlange_);
    robotForm->addRow(tr("Positioner"), robotPositioner_);
    robotForm->addRow(tr("Positioning Robot"), positioningRobot_);
    robotForm->addRow(tr("Make"), robotMake_);
    robotForm->addRow(tr("Kinematics Type"), robotKinematics_);
    robotForm->addRow(tr("Free Joint"), robotFreeJoint_);
    generalLayout->addWidget(robot);
    auto* home = new QGroupBox(tr("Home State"));
    auto* homeForm = new QFormLayout(home);
    homeForm->addRow(tr("Robot"), homeStateGroup_);
    homeForm->addRow(tr("State"), homeStateState_);
    generalLayout->addWidget(home);
    generalLayout->addStretch();
    tabs->addTab(general, tr("General"));

    auto* kinematics = new QWidget;
    auto* kinematicsLayout = new QVBoxLayout(kinematics);
    auto* thresholdsBox = new QGroupBox(tr("Custom singularity thresholds"));
    auto* thresholdsGrid = new QGridLayout(thresholdsBox);
    auto* thresholdsText =
        new QLabel(tr("In the inverse kinematics solver, results are rejected when they are considered <i>close to "
                      "singularity</i>. The threshold for this can be modified here."));
    thresholdsText->setWordWrap(true);
    thresholdsGrid->addWidget(thresholdsText, 0, 0, 1, 2);
    const struct
    {
        const char* check;
        const char* box;
        QString text;
        QString tip;
        tamsor::Quantity quantity;
    } thresholdRows[] = {
        {"stJ1Enable", "stJ1Distance", tr("Shoulder singularity (?)"),
         tr("Minimum distance of the wrist to J1 in its projection onto J1"), tamsor::Quantity::Length},
        {"stJ23Enable", "stJ23Angle", tr("Elbow singularity (?)"),
         tr("Minimum angle allowed between joint 2 and 3 before we consider the solution to be in singularity."),
         tamsor::Quantity::Angle},
        {"stJ5Enable", "stJ5Angle", tr("Wrist singularity (?)"),
         tr("Minimum angle of joint 5 to prevent a wrist singularity."), tamsor::Quantity::Angle}};
    int gridRow = 1;
    for (const auto& row : thresholdRows) {
        auto* check = robotNamed(new QCheckBox(row.text), row.check);
        check->setToolTip(row.tip);
        auto* box = robotNamed(new QDoubleSpinBox, row.box);
        const double huge = std::numeric_limits<double>::max();
        // The range is that of a double, so the box itself does not cut off a threshold that comes
        // from a record.
        tamsor::configureSpinBox(box, row.quantity, -huge, huge);
        box->setEnabled(false);
        // toggled fires only on a change, so the box starts disabled to match the unticked check
        // and follows it from then on.
        connect(check, &QCheckBox::toggled, box, &QWidget::setEnabled);
        // Copied because the lambdas below outlive thresholdRows, which is local to the
        // constructor.
        const tamsor::Quantity quantity = row.quantity;
        thresholdChecks_.push_back(check);
        // The two functions convert between the record's unit and the displayed one, so callers of
        // load(), show() and value() work in the record's unit.
        thresholds_.push_back(new HeldSpinValue(
            box, [quantity](double value) { return tamsor::toDisplay(quantity, value); },
            [quantity](double shown) { return tamsor::fromDisplay(quantity, shown); }));
        thresholdsGrid->addWidget(check, gridRow, 0);
        thresholdsGrid->addWidget(box, gridRow, 1);
        ++gridRow;
    }
    kinematicsLayout->addWidget(thresholdsBox);
    kinematicsLayout->addStretch();
    tabs->addTab(kinematics, tr("Kinematics"));

    auto* links = new QWidget;
    auto* linksLayout = new QVBoxLayout(links);
    auto* padded = new QGroupBox(tr("Additionally Padded Links"));
    auto* paddedLayout = new QVBoxLayout(padded);
    auto* paddedText = new QLabel(tr("When planning, certain links can have a calculated amount of <b>additional "
                                     "padding</b> to their collision model, preventing some planning errors. Often, "
                                     "this additional padding is added to <b>nozzle links</b>."));
    paddedText->setWordWrap(true);
    paddedLayout->addWidget(paddedText);
    paddedLayout->addWidget(additionallyPadded_);
    linksLayout->addWidget(padded);
    auto* invalid = new QGroupBox(tr("Invalid Configurations"));
    auto* invalidGrid = new QGridLayout(invalid);
    auto* invalidText = new QLabel(
        tr("When planning in certain environments, often it is convenient and/or required to assume that certain "
           "configurations of the robot will (in the average case) result in a collision. Setting a particular "
           "configuration to <b>invalid</b> prevents the Robot from being in this configuration during toolpath and "
           "calibration planning."));
    invalidText->setWordWrap(true);
    invalidGrid->addWidget(invalidText, 0, 0, 1, 2);
    const QString configurations[] = {tr("1 - forward down left"),  tr("2 - forward down right"),
                                      tr("3 - forward up left"),    tr("4 - forward up right"),
                                      tr("5 - backward down left"), tr("6 - backward down right"),
                                      tr("7 - backward up left"),   tr("8 - backward up right")};
    // Captions and object names count from 1, positions in invalid_ from 0. Two checks share a
    // row: number 5 goes to row 1 + 4 / 2 = 3, column 0, and number 6 to the same row, column 1.
    for (int number = 1; number <= 8; ++number) {
        auto* check = new QCheckBox(configurations[number - 1]);
        check->setObjectName(QStringLiteral("invalid%1").arg(number));
        invalid_.push_back(check);
        invalidGrid->addWidget(check, 1 + (number - 1) / 2, (number - 1) % 2);
    }
    linksLayout->addWidget(invalid);
    tabs->addTab(links, tr("Link Configuration"));

    auto* generatorTab = new QWidget;
    auto* generatorLayout = new QVBoxLayout(generatorTab);
    generator_->setAcceptRichText(false);
    generatorLayout->addWidget(generator_);
    auto* warnRow = new QHBoxLayout();
    generatorWarnIcon_->setPixmap(tamsor::icon(tamsor::Icon::Warning).pixmap(16, 16));
    generatorWarnIcon_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    generatorWarn_->setWordWrap(true);
    generatorWarn_->setText(
        tr("<span style='color:#ef2929;'>JSON Failed to validate. Changes will not be saved</span>"));
    generatorWarnIcon_->hide();
    generatorWarn_->hide();
    warnRow->addWidget(generatorWarnIcon_);
    warnRow->addWidget(generatorWarn_);
    generatorLayout->addLayout(warnRow);
    tabs->addTab(generatorTab, tr("Generator"));
    tabs->setCurrentIndex(0);

    auto* uuidRow = new QHBoxLayout();
    uuid_->setEnabled(false);
    uuid_->setAlignment(Qt::AlignCenter);
    auto* regenerate =
        robotNamed(new QLabel(tr("<html><head/><body><p><a href=\"#\"><span style=\" text-decoration: "
                                 "underline; color:#0057ae;\">Regenerate (?)</span></a></p></body></html>")),
                   "regenerate");
    // The link's target is only "#": a click has to reach linkActivated, which draws the new UUID,
    // and must not be opened as an address.
    regenerate->setOpenExternalLinks(false);
    uuidRow->addWidget(uuid_);
    uuidRow->addWidget(regenerate);
    uuidRow->addStretch();
    layout->addLayout(uuidRow);
    auto* uuidWarn = robotNamed(new QLabel, "uuidWarn");
    uuidWarn->setWordWrap(true);
    uuidWarn->hide();
    layout->addWidget(uuidWarn);

    // Has to follow the layout code: the selectors were created parentless, and setup() finds only
    // those that are by now descendants of this form.
    setup(this, name_, uuid_, world);
    setWarningLabel(uuidWarn);
    robotManipulator_->setRequired(true);
    robotFlange_->setRequired(true);
    connect(robotManipulator_, &QLineEdit::textChanged, this, &ModelRobotWidget::updateFreeJointFilter);
    // No text has changed yet, so the first filter is set by a direct call.
    updateFreeJointFilter();
    // The states offered are those of the home group chosen now, not of the one the form opened with.
    connect(homeStateGroup_, &QLineEdit::textChanged, this, &ModelRobotWidget::updateHomeStateFilter);
    WorldFilter linkFilter;
    linkFilter.types = urdf::ElementType::Link;
    additionallyPadded_->setFilter(linkFilter);

    // The number beside each name is the RobotMake value, kept as item data because the rows are
    // ordered for reading: the third row, index 2, carries 13. Code must therefore go through
    // findData() and currentData() and never use the row as the make.
    const std::pair<const char*, int> makes[] = {{QT_TR_NOOP("Other"), 0},
                                                 {"ABB", 1},
                                                 {"CRobotP", 13},
                                                 {"Doosan", 9},
                                                 {"Elite Robots", 11},
                                                 {"FANUC", 2},
                                                 {"Kawasaki", 6},
                                                 {"KUKA", 3},
                                                 {"OTC", 8},
                                                 {"Panasonic", 10},
                                                 {"QJAR", 12},
                                                 {"Reis", 7},
                                                 {"Universal Robots", 4},
                                                 {"Yaskawa Motoman", 5}};
    for (const auto& [text, value] : makes)
        robotMake_->addItem(tr(text), value);
    const std::pair<const char*, int> families[] = {{QT_TR_NOOP("6 DOF, Spherical Wrist"), 0},
                                                    {QT_TR_NOOP("7 DOF, Upper Arm"), 1},
                                                    {QT_TR_NOOP("Universal Robot"), 2},
                                                    {QT_TR_NOOP("6 DOF, Offset Wrist"), 3},
                                                    {QT_TR_NOOP("5 DOF, Linear Positioner"), 4}};
    // Connected before the rows are added, since the first addItem() moves the current index from
    // -1 to 0 and so runs the slot that sets up the free joint field and the default thresholds.
    connect(robotKinematics_, &QComboBox::currentIndexChanged, this,
            &ModelRobotWidget::on_robotKinematics_currentIndexChanged);
    for (const auto& [text, value] : families)
        robotKinematics_->addItem(tr(text), value);
    // Sets up the positioning combo for an empty list, so it is usable before the real robots are
    // known.
    setRobots({});

    connect(generator_, &QTextEdit::textChanged, this, &ModelRobotWidget::checkGenerator);
    connect(regenerate, &QLabel::linkActivated, this, &ModelRobotWidget::regenerateUuid);
    // Gives a form that has loaded no record a UUID of its own; setProps() replaces it with the
    // record's.
    regenerateUuid();
}

// The index follows the threshold order, 0 to 2, and is not checked.
QDoubleSpinBox* ModelRobotWidget::thresholdBox(int index) const
{
    return thresholds_[static_cast<std::size_t>(index)]->box();
}

// Stores for each robot the set of robots reached by following positionerRobot. If A is positioned
// by B and B by C, the sets are {B, C} for A, {C} for B and an empty one for C. Call it before
// setProps(), which selects a row in this combo and reads these sets to find loops.
void ModelRobotWidget::setRobots(const std::vector<tamsor::RobotProps>& robots)
{
    positioning_.clear();
    fillRecordChoice(positioningRobot_, tr("(None)"), robotNoPositionerUuid, robots, tr("Robot %1"));
    for (const tamsor::RobotProps& start : robots) {
        std::set<tamsor::Uuid> chain;
        const tamsor::RobotProps* current = &start;
        while (current->positionerRobot) {
            const auto next = std::find_if(robots.begin(), robots.end(), [current](const tamsor::RobotProps& robot) {
                return robot.uuid == *current->positionerRobot;
            });
            // The walk ends at a UUID that is not in the list, on return to the start, or at a
            // robot already visited. The last test is what stops it when the loop leaves out the
            // start, as in A to B to C and back to B.
            if (next == robots.end() || next->uuid == start.uuid || chain.count(next->uuid))
                break;
            chain.insert(next->uuid);
            current = &*next;
        }
        positioning_[start.uuid] = chain;
    }
}

void ModelRobotWidget::setProps(const tamsor::RobotProps& props)
{
    // The whole record is kept, because props() starts from it and members without a control must
    // come back unchanged.
    loaded_ = props;
    showUuid(props.uuid);
    name_->setText(QString::fromStdString(props.name));
    robotManipulator_->setCurrentName(props.manipulatorGroup);
    robotFlange_->setCurrentName(props.flangeLink);
    robotPositioner_->setCurrentOptionalName(props.positionerGroup);
    robotFreeJoint_->setCurrentOptionalName(props.freeJoint);

    // Entries that would close a positioning loop are offered disabled.
    auto* model = qobject_cast<QStandardItemModel*>(positioningRobot_->model());
    for (int row = 0; row < positioningRobot_->count(); ++row) {
        const QVariant data = positioningRobot_->itemData(row);
        // A row is barred when it is this robot itself or when its chain already leads to this
        // robot. With A positioned by B and B by C, editing C disables A, B and C, since C
        // positioned by A would run C, A, B and back to C.
        bool loop = data == uuidData(props.uuid);
        for (const auto& [robot, chain] : positioning_)
            if (data == uuidData(robot) && chain.count(props.uuid))
                loop = true;
        // The cast gives null if the combo uses another kind of model; the rows then simply stay
        // enabled.
        if (model && model->item(row))
            model->item(row)->setEnabled(!loop);
    }
    selectRecord(positioningRobot_, props.positionerRobot);
    // findData() gives -1 for a make that is not listed, which leaves the combo without a
    // selection. props() still returns the loaded make, because the index equals the one noted
    // below. The make is also set before the generator text, whose check looks up the keys of the
    // current make.
    robotMake_->setCurrentIndex(robotMake_->findData(static_cast<int>(props.make)));
    robotKinematics_->setCurrentIndex(robotKinematics_->findData(static_cast<int>(props.kinematics.type)));
    const int type = static_cast<int>(props.kinematics.type);
    // Follows the kinematics combo, whose slot may just have written defaults into unticked rows.
    // A threshold of the record replaces them and ticks its check; an absent one shows the default
    // for the record's type behind an unticked check, and props() reports it as absent.
    for (int index = 0; index < 3; ++index) {
        const std::optional<double>& value = props.kinematics.singularityThresholds.*robotThresholdFields[index];
        thresholdChecks_[static_cast<std::size_t>(index)]->setChecked(value.has_value());
        if (value)
            thresholds_[static_cast<std::size_t>(index)]->load(*value);
        else
            thresholds_[static_cast<std::size_t>(index)]->show(defaultThreshold(type, index));
    }
    homeStateGroup_->setCurrentName(props.homeGroup);
    homeStateState_->setCurrentName(props.homeGroupState);
    // Called directly because the group field's signal does not fire when the new record names the
    // same group as the last one.
    updateHomeStateFilter();
    additionallyPadded_->setNames(props.additionallyPaddedLinks);
    for (QCheckBox* check : invalid_)
        check->setChecked(false);
    // The record counts from 0, so 2 ticks the check numbered 3. An index outside 0 to 7 has no
    // check but stays in the record while the checks are untouched: {2, 9} comes back as {2, 9},
    // and only a changed check makes props() rebuild the list from the eight checks.
    for (int index : props.invalidConfigurations)
        if (index >= 0 && index < 8)
            invalid_[static_cast<std::size_t>(index)]->setChecked(true);
    if (props.generator) {
        generator_->setPlainText(QString::fromStdString(tamsor::toPrettyJson(*props.generator)));
    } else {
        // Blocked so that clearing the text does not run checkGenerator(), which would judge a
        // generator the record does not have. The warning left by an earlier record is therefore
        // hidden by hand.
        generator_->blockSignals(true);
        generator_->clear();
        generator_->blockSignals(false);
        generatorWarn_->hide();
        generatorWarnIcon_->hide();
    }

    // Taken last, once every field has its final display. The notes hold what the controls show,
    // not what the record says, so a value that a control displays differently does not count as
    // an edit.
    shownNames_.clear();
    for (const ElementSelector* field : findChildren<ElementSelector*>())
        shownNames_[field] = field->text();
    shownPadded_ = additionallyPadded_->names();
    shownInvalid_.clear();
    for (const QCheckBox* check : invalid_)
        shownInvalid_.push_back(check->isChecked());
    shownPositioningRobot_ = positioningRobot_->currentIndex();
    shownMake_ = robotMake_->currentIndex();
    shownKinematics_ = robotKinematics_->currentIndex();
    shownGenerator_ = generator_->toPlainText();
    emit changed();
}

// Returns the record's own name while the field shows the same text as after loading, and asks the
// selector only once the text differs. Typing something and then restoring the old text counts as
// no edit.
std::string ModelRobotWidget::keptName(const ElementSelector* field, const std::string& loaded) const
{
    const auto shown = shownNames_.find(field);
    if (loaded_ && shown != shownNames_.end() && shown->second == field->text())
        return loaded;
    return field->currentName();
}

// Works like keptName(), and also preserves whether the loaded name was absent or present but
// empty, which the text alone cannot tell apart.
std::optional<std::string> ModelRobotWidget::keptOptionalName(const ElementSelector* field,
                                                              const std::optional<std::string>& loaded) const
{
    const auto shown = shownNames_.find(field);
    if (loaded_ && shown != shownNames_.end() && shown->second == field->text())
        return loaded;
    return field->currentOptionalName();
}

// Starts from the loaded record, or from a default one if none was loaded, and overwrites it field
// by field. Without a loaded record there is nothing to compare with, so fromLoad being false
// makes each control count as edited.
tamsor::RobotProps ModelRobotWidget::props() const
{
    const tamsor::RobotProps before = loaded_.value_or(tamsor::RobotProps());
    tamsor::RobotProps props = before;
    const bool fromLoad = loaded_.has_value();
    props.uuid = uuid();
    props.name = name_->text().toStdString();
    props.manipulatorGroup = keptName(robotManipulator_, before.manipulatorGroup);
    props.flangeLink = keptName(robotFlange_, before.flangeLink);
    props.homeGroup = keptName(homeStateGroup_, before.homeGroup);
    props.homeGroupState = keptName(homeStateState_, before.homeGroupState);
    props.positionerGroup = keptOptionalName(robotPositioner_, before.positionerGroup);
    props.freeJoint = keptOptionalName(robotFreeJoint_, before.freeJoint);
    // Compares row numbers, which is meaningful only while the combo has the rows it had in
    // setProps(). After a new setRobots() the record must be loaded again.
    if (!fromLoad || positioningRobot_->currentIndex() != shownPositioningRobot_)
        props.positionerRobot = chosenRecord(positioningRobot_, robotNoPositionerUuid);
    if (!fromLoad || robotMake_->currentIndex() != shownMake_)
        props.make = static_cast<tamsor::RobotMake>(robotMake_->currentData().toInt());
    if (!fromLoad || robotKinematics_->currentIndex() != shownKinematics_)
        props.kinematics.type = static_cast<tamsor::KinematicsType>(robotKinematics_->currentData().toInt());
    for (std::size_t index = 0; index < 3; ++index) {
        std::optional<double>& value = props.kinematics.singularityThresholds.*robotThresholdFields[index];
        // Not compared with a note: the check alone decides, and unticking it removes the
        // threshold from the record even though the box still shows a number.
        value =
            thresholdChecks_[index]->isChecked() ? std::optional<double>(thresholds_[index]->value()) : std::nullopt;
    }
    if (!fromLoad || additionallyPadded_->names() != shownPadded_)
        props.additionallyPaddedLinks = additionallyPadded_->names();
    std::vector<bool> invalidNow;
    for (const QCheckBox* check : invalid_)
        invalidNow.push_back(check->isChecked());
    // Rebuilding yields ascending indices without duplicates, so an unedited list is left alone to
    // keep its own order and contents.
    if (!fromLoad || invalidNow != shownInvalid_) {
        props.invalidConfigurations.clear();
        for (int index = 0; index < 8; ++index)
            if (invalidNow[static_cast<std::size_t>(index)])
                props.invalidConfigurations.push_back(index);
    }
    if (!fromLoad || generator_->toPlainText() != shownGenerator_) {
        // Text that is not a JSON object leaves the loaded generator in place, which is what the
        // warning below the editor announces.
        if (std::optional<boost::json::object> parsed = parseJsonObject(generator_->toPlainText()))
            props.generator = std::move(*parsed);
    }
    return props;
}

// Adapts the form to the kinematics type, both for a user's choice and when setProps() moves the
// combo. An index of -1, meaning no selection, is treated as type 0.
void ModelRobotWidget::on_robotKinematics_currentIndexChanged(int index)
{
    const int type = index >= 0 ? robotKinematics_->itemData(index).toInt() : 0;
    // The seven-axis solver leaves one joint free: it has nothing to work with until one is chosen.
    // The record is saved without it all the same, like every field but the manipulator and the
    // flange, so the field is not marked required: it says what needs it, and the cell's problems
    // say it while the robot has no inverse kinematics.
    robotFreeJoint_->setEnabled(type == 1);
    robotFreeJoint_->setRequired(false);
    if (type == 1)
        robotFreeJoint_->setPlaceholderText(tr("Needed for inverse kinematics"));
    robotFreeJoint_->setToolTip(type == 1 ? tr("The joint that the 7 DOF, Upper Arm solver leaves free. Without it "
                                               "the robot has no inverse kinematics.")
                                          : QString());
    // Only unticked rows get the new type's defaults; a ticked row holds a chosen value that a
    // change of type must not overwrite.
    for (std::size_t row = 0; row < thresholds_.size(); ++row)
        if (!thresholdChecks_[row]->isChecked())
            thresholds_[row]->show(defaultThreshold(type, static_cast<int>(row)));
}

// Runs on each change of the text and warns at two levels: in red when the text is no JSON object
// and will not be taken over, in brown when it is valid but has keys the chosen make does not
// know. The second is only a hint, and props() still accepts the object.
void ModelRobotWidget::checkGenerator()
{
    QString error;
    const std::optional<boost::json::object> object = parseJsonObject(generator_->toPlainText(), &error);
    if (!object) {
        generatorWarn_->setText(
            tr("<span style='color:#cc0000;'>Changes will not be saved: %1</span>").arg(error.toHtmlEscaped()));
        generatorWarn_->show();
        generatorWarnIcon_->show();
        return;
    }
    // The lists are kept by make identifier, as "model.json" names the makes.
    const auto make = tamsor::robotMakeNames.find(static_cast<tamsor::RobotMake>(robotMake_->currentData().toInt()));
    // A make without an identifier, or an identifier without a key list, ends up as end(), and the
    // keys then go unchecked.
    const auto list =
        make == tamsor::robotMakeNames.end() ? knownGeneratorKeys.end() : knownGeneratorKeys.find(make->second);
    QStringList unknown;
    QStringList suggestions;
    if (list != knownGeneratorKeys.end()) {
        std::vector<std::string> known;
        for (const QString& name : list->second)
            known.push_back(name.toStdString());
        for (const auto& member : *object) {
            const std::string key(member.key());
            if (std::find(known.begin(), known.end(), key) != known.end())
                continue;
            // Taking the first entry as the starting best requires each key list to hold at least
            // one name.
            const std::string* best = &known.front();
            for (const std::string& name : known)
                if (editDistance(key, name) < editDistance(key, *best))
                    best = &name;
            // Keys typed by the user go into rich text, so they are escaped. Both lists grow
            // together, which keeps the n-th suggestion matched to the n-th unknown key.
            unknown << QString::fromStdString(key).toHtmlEscaped();
            suggestions << QString::fromStdString(*best);
        }
    }
    // Also clears a parse error that an earlier state of the text had put up.
    if (unknown.isEmpty()) {
        generatorWarn_->hide();
        generatorWarnIcon_->hide();
        return;
    }
    // Both lists go into one arg() call, which fills the places in a single pass, so a key that
    // itself contains "%2" is not mistaken for a placeholder.
    generatorWarn_->setText(tr("<span style='color:#753d00;'>Instead of %1<br />Did you mean %2?</span>")
                                .arg(unknown.join(QStringLiteral(", ")), suggestions.join(QStringLiteral(", "))));
    generatorWarn_->show();
    generatorWarnIcon_->show();
}

void ModelRobotWidget::updateFreeJointFilter()
{
    // The solver leaves one of the arm's active joints free: one that moves and follows no other.
    WorldFilter filter;
    filter.types = urdf::ElementType::Joint;
    filter.jointTypes = urdf::JointType::Revolute | urdf::JointType::Prismatic;
    // While the text names no group, onlyElements is not assigned and the filter goes by element
    // and joint type alone. With a group, an arm of seven revolute joints, one fixed joint and one
    // mimic joint offers just the seven.
    if (const urdf::Group* group = urdf::findGroupByName(world_, robotManipulator_->text().toStdString())) {
        QSet<const urdf::Element*> active;
        for (const urdf::Joint* joint : group->getJoints())
            if (joint->jointType() != urdf::JointType::Fixed && !joint->hasMimic())
                active.insert(joint);
        filter.onlyElements = active;
    }
    // The manipulator field calls this on each keystroke; most texts in between give the same
    // filter, and stopping here spares the field a new filter and validator.
    if (filter == robotFreeJoint_->filter())
        return;
    robotFreeJoint_->setFilter(filter);
    robotFreeJoint_->updateValidator();
}

// Slot for the home group's text, also called by setProps(); the base class does the filtering and
// skips it when nothing changed.
void ModelRobotWidget::updateHomeStateFilter()
{
    restrictStates(homeStateGroup_, homeStateState_);
}

} // namespace editor

#include "moc_model_robot_widget.cpp"
