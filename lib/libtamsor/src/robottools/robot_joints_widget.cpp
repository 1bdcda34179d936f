/*
 * Shows a label, a number field and a slider for each joint with a row, and reports wanted joint
 * values instead of applying them. setWorld() comes first: it builds the rows and drops aliases,
 * hidden entries and home states, so these are set after it. setState() fills in limits and
 * values. home() and zero() only emit jointValueChanged, in the state's units; the fields follow
 * at the next setState(). While updating_ is set, onFieldChanged() and changeRobot() do not pass
 * changes on. Joints, groups and home states are held as plain pointers and must stay alive while
 * in use.
 */
#include "robottools/robot_joints_widget.h"

#include "icons/icons.h"
#include "units/units.h"
#include "widgets/hinted_scroll_area.h"
#include "widgets/slider_spin_sync.h"

#include "rm/model/group_state.h"
#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/state.h"
#include "rm/model/world.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace tamsor {

namespace {

// Rows work with variable 0 alone, so inactive joints and those with no or several variables get
// none.
bool jointHasRow(const rm::Joint& joint)
{
    return joint.isActive() && joint.variableCount() == 1;
}

} // namespace

RobotJointsWidget::RobotJointsWidget(QWidget* parent)
    : QWidget(parent), robotSelector_(new QComboBox(this)), scrollArea_(new HintedScrollArea(this)),
      content_(new QWidget), nameEditor_(new QLineEdit(this)), homeButton_(new QToolButton(this)),
      zeroButton_(new QToolButton(this))
{
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->addWidget(robotSelector_);
    homeButton_->setIcon(icon(Icon::House));
    homeButton_->setToolTip(tr("Home"));
    homeButton_->setEnabled(false);
    zeroButton_->setText(tr("Zero"));
    zeroButton_->setIcon(icon(Icon::ZeroExact));
    bar->addWidget(homeButton_);
    bar->addWidget(zeroButton_);
    top->addLayout(bar);
    grid_ = new QGridLayout(content_);
    grid_->setSizeConstraint(QLayout::SetMinAndMaxSize);
    // The sliders take the width the names and fields leave.
    grid_->setColumnStretch(2, 1);
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area becomes the owner of content_, which was made without a parent.
    scrollArea_->setWidget(content_);
    top->addWidget(scrollArea_);
    nameEditor_->hide();

    connect(homeButton_, &QToolButton::clicked, this, &RobotJointsWidget::home);
    connect(zeroButton_, &QToolButton::clicked, this, &RobotJointsWidget::zero);
    connect(nameEditor_, &QLineEdit::returnPressed, this, &RobotJointsWidget::finishEditingName);
    connect(robotSelector_, &QComboBox::currentIndexChanged, this, &RobotJointsWidget::changeRobot);
}

RobotJointsWidget::~RobotJointsWidget() = default;

void RobotJointsWidget::setWorld(const rm::World* world)
{
    updating_ = true;
    const int previousIndex = robotSelector_->currentIndex();
    // An open edit is dropped without storing or reporting its text, since its joint belongs to
    // the old world. The editor itself is kept for later edits.
    if (editing_) {
        editing_ = false;
        editedJoint_ = nullptr;
        grid_->removeWidget(nameEditor_);
        nameEditor_->hide();
    }
    world_ = world;
    selectedRobot_ = nullptr;

    for (QLabel* label : labels_)
        delete label;
    // The links go before the fields and sliders they tie together.
    for (SliderSpinSync* link : links_)
        delete link;
    for (QDoubleSpinBox* field : fields_)
        delete field;
    for (QSlider* slider : sliders_)
        delete slider;
    jointAliases_.clear();
    robotAliases_.clear();
    rowJoints_.clear();
    labels_.clear();
    fields_.clear();
    sliders_.clear();
    links_.clear();
    hiddenJoints_.clear();
    hiddenRobots_.clear();
    robotHomeStates_.clear();
    homeState_ = nullptr;

    rebuildRobotSelector();
    if (!world_) {
        updateHomeButton();
        updating_ = false;
        return;
    }

    for (const auto& owned : world_->joints) {
        const rm::Joint* joint = owned.get();
        if (!jointHasRow(*joint))
            continue;
        // The grid row equals the index in rowJoints_; rowOf() relies on that when a label is put
        // back.
        const int row = static_cast<int>(rowJoints_.size());
        auto* label = new QLabel(QString::fromStdString(joint->name), content_);
        auto* field = new QDoubleSpinBox(content_);
        auto* slider = new QSlider(Qt::Horizontal, content_);
        slider->setMinimumWidth(120);
        auto* link = new SliderSpinSync(slider, field, this);
        link->sync();
        connect(field, &QDoubleSpinBox::valueChanged, this,
                [this, joint](double value) { onFieldChanged(joint, value); });
        labels_.insert(joint, label);
        fields_.insert(joint, field);
        sliders_.insert(joint, slider);
        links_.insert(joint, link);
        rowJoints_.push_back(joint);
        grid_->addWidget(label, row, 0);
        grid_->addWidget(field, row, 1);
        grid_->addWidget(slider, row, 2);
    }
    changeUnits();

    const rm::JointGroup* robot = nullptr;
    // Entry 0 is "All", so only later ones are restored, and by position: index 2 selects the
    // second group of the new world, whatever its name.
    if (previousIndex >= 1 && previousIndex < robotSelector_->count()) {
        const QString name = robotSelector_->itemData(previousIndex).toString();
        robot = world_->groupByName(name.toStdString());
        robotSelector_->setCurrentIndex(previousIndex);
    }
    // The index change above reaches changeRobot(), which returns while updating_ is set, so the
    // selection is made here.
    selectRobot(robot);
    content_->updateGeometry();
    scrollArea_->updateGeometry();
    updating_ = false;
}

void RobotJointsWidget::rebuildRobotSelector()
{
    robotSelector_->clear();
    if (!world_)
        return;
    // This entry carries no item data, which changeRobot() reads as no robot. The others carry the
    // group's real name, so an alias changes only the text shown.
    robotSelector_->addItem(tr("All"));
    for (const auto& owned : world_->groups) {
        const rm::JointGroup* group = owned.get();
        if (hiddenRobots_.contains(group))
            continue;
        const QString name = QString::fromStdString(group->name);
        robotSelector_->addItem(robotAliases_.value(group, name), name);
    }
    int index = 0;
    if (selectedRobot_) {
        const int found = robotSelector_->findData(QString::fromStdString(selectedRobot_->name), Qt::UserRole,
                                                   Qt::MatchExactly | Qt::MatchCaseSensitive);
        // findData gives -1 when the robot is not listed, for instance because it is hidden; the
        // box then shows entry 0.
        index = std::max(found, 0);
    }
    robotSelector_->setCurrentIndex(index);
}

void RobotJointsWidget::setState(const rm::State& state)
{
    updating_ = true;
    for (const rm::Joint* joint : rowJoints_) {
        QDoubleSpinBox* field = fields_.value(joint);
        const Quantity quantity = jointQuantity(*joint);
        const auto [lower, upper] = joint->limits(0);
        // A new range can clamp the old value and emit valueChanged; updating_ keeps that from
        // going out as a user's change.
        field->setRange(toDisplay(quantity, lower), toDisplay(quantity, upper));
        links_.value(joint)->sync();
        const double value = toDisplay(quantity, state.jointPosition(joint, 0));
        // Compared as shown: with two decimals, 1.001 and 1.004 both read 1.00, and the field is
        // left alone.
        if (field->textFromValue(value) != field->textFromValue(field->value()))
            field->setValue(value);
    }
    updating_ = false;
}

void RobotJointsWidget::changeUnits()
{
    const double largest = std::numeric_limits<double>::max();
    // setWorld() calls this with updating_ already set, so the earlier value is put back
    // afterwards. Clearing it would let the rest of setWorld() act through changeRobot().
    const bool wasUpdating = updating_;
    updating_ = true;
    for (const rm::Joint* joint : rowJoints_)
        configureSpinBox(fields_.value(joint), jointQuantity(*joint), -largest, largest);
    updating_ = wasUpdating;
}

void RobotJointsWidget::onFieldChanged(const rm::Joint* joint, double value)
{
    if (updating_)
        return;
    emit jointValueChanged(joint, fromDisplay(jointQuantity(*joint), value));
}

void RobotJointsWidget::changeRobot(int index)
{
    // Comes before the rows are filtered, because ending an edit shows its label again, which
    // updateRowVisibility() may then have to hide.
    finishEditingName();
    if (!world_ || updating_)
        return;
    const QVariant data = robotSelector_->itemData(index);
    if (!data.isValid()) {
        selectRobot(nullptr);
        return;
    }
    selectRobot(world_->groupByName(data.toString().toStdString()));
}

void RobotJointsWidget::selectRobot(const rm::JointGroup* robot)
{
    selectedRobot_ = robot;
    updateHomeButton();
    emit selectedRobotChanged(robot);
    updateRowVisibility();
}

void RobotJointsWidget::updateRowVisibility()
{
    for (const rm::Joint* joint : rowJoints_) {
        // The two filters add up: a joint hidden by setJointVisible() stays hidden even when its
        // robot is selected.
        const bool shown = !hiddenJoints_.contains(joint)
                           && (!selectedRobot_
                               || std::find(selectedRobot_->joints.begin(), selectedRobot_->joints.end(), joint)
                                      != selectedRobot_->joints.end());
        labels_.value(joint)->setVisible(shown);
        fields_.value(joint)->setVisible(shown);
        sliders_.value(joint)->setVisible(shown);
    }
    scrollArea_->updateGeometry();
}

void RobotJointsWidget::updateHomeButton()
{
    bool enabled = false;
    // Takes the same order as home(): the common home state first, then all robots' states when
    // none is selected, else the selected robot's. Change both together.
    if (homeState_)
        enabled = true;
    else if (!selectedRobot_)
        enabled = !robotHomeStates_.isEmpty();
    else
        enabled = robotHomeStates_.value(selectedRobot_) != nullptr;
    homeButton_->setEnabled(enabled);
}

void RobotJointsWidget::emitHomeValues(const rm::GroupState* state)
{
    if (!state)
        return;
    // Walks the rows, not the state, so joints of the state that have no row are left out.
    for (const rm::Joint* joint : rowJoints_) {
        if (hiddenJoints_.contains(joint) || !state->hasJointValues(joint))
            continue;
        const Eigen::VectorXd values = state->jointValues(joint);
        if (values.size() > 0)
            emit jointValueChanged(joint, values[0]);
    }
}

void RobotJointsWidget::home()
{
    if (homeState_) {
        emitHomeValues(homeState_);
    } else if (!selectedRobot_) {
        for (const rm::GroupState* state : robotHomeStates_)
            emitHomeValues(state);
    } else {
        // A robot without a home state gives null here, which emitHomeValues() ignores.
        emitHomeValues(robotHomeStates_.value(selectedRobot_));
    }
}

void RobotJointsWidget::zero()
{
    for (const rm::Joint* joint : rowJoints_) {
        if (hiddenJoints_.contains(joint) || (selectedRobot_ && !selectedRobot_->containsJoint(joint)))
            continue;
        // Zero, or the nearest value inside the limits.
        const auto [lower, upper] = joint->limits(0);
        // With limits -3 and -1 the inner max gives 0 and the min gives -1; with 0.5 and 2 the
        // result is 0.5.
        emit jointValueChanged(joint, std::min(std::max(0.0, lower), upper));
    }
}

void RobotJointsWidget::setHomeState(const rm::GroupState* state)
{
    // Only the pointer is kept; it is used until it is replaced or setWorld() clears it.
    homeState_ = state;
    updateHomeButton();
}

void RobotJointsWidget::setRobotHomeState(const rm::JointGroup* robot, const rm::GroupState* state)
{
    robotHomeStates_.insert(robot, state);
    updateHomeButton();
}

void RobotJointsWidget::setJointAlias(const rm::Joint* joint, const QString& alias)
{
    jointAliases_.insert(joint, alias);
    // A joint without a row has no label; its alias is stored all the same.
    if (QLabel* label = labels_.value(joint)) {
        label->setText(alias);
        label->setToolTip(QString::fromStdString(joint->name));
    }
}

void RobotJointsWidget::setRobotAlias(const rm::JointGroup* robot, const QString& alias)
{
    robotAliases_.insert(robot, alias);
    const bool wasUpdating = updating_;
    // Clearing and refilling the box changes its index. Without the flag, changeRobot() would take
    // that for a choice of the user and drop selectedRobot_.
    updating_ = true;
    rebuildRobotSelector();
    updating_ = wasUpdating;
}

void RobotJointsWidget::setJointVisible(const rm::Joint* joint, bool visible)
{
    if (visible)
        hiddenJoints_.erase(joint);
    else
        hiddenJoints_.insert(joint);
    updateRowVisibility();
}

void RobotJointsWidget::setRobotVisible(const rm::JointGroup* robot, bool visible)
{
    if (visible)
        hiddenRobots_.erase(robot);
    else
        hiddenRobots_.insert(robot);
    rebuildRobotSelector();
}

int RobotJointsWidget::rowOf(const rm::Joint* joint) const
{
    const auto it = std::find(rowJoints_.begin(), rowJoints_.end(), joint);
    return it == rowJoints_.end() ? -1 : static_cast<int>(it - rowJoints_.begin());
}

// Presses that no child widget takes arrive here, so a click beside the editor ends the edit and
// keeps its text.
void RobotJointsWidget::mousePressEvent(QMouseEvent* event)
{
    Q_UNUSED(event);
    finishEditingName();
}

void RobotJointsWidget::leaveEvent(QEvent* event)
{
    Q_UNUSED(event);
    finishEditingName();
}

void RobotJointsWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint global = event->globalPosition().toPoint();
    // The labels sit inside the scrolled content_, not directly in this widget, so the point is
    // converted to each label's coordinates from the global position. Labels of hidden rows are
    // passed over.
    for (auto it = labels_.cbegin(); it != labels_.cend(); ++it) {
        QLabel* label = it.value();
        if (!label->isVisible() || !label->rect().contains(label->mapFromGlobal(global)))
            continue;
        // There is one editor for all rows, so an earlier edit ends first and gets its label back.
        finishEditingName();
        const int row = rowOf(it.key());
        label->hide();
        nameEditor_->setText(label->text());
        grid_->removeWidget(label);
        // setParent hides a widget, so show() has to come after it.
        nameEditor_->setParent(content_);
        grid_->addWidget(nameEditor_, row, 0);
        nameEditor_->show();
        nameEditor_->setFocus(Qt::ShortcutFocusReason);
        nameEditor_->selectAll();
        editedJoint_ = it.key();
        editing_ = true;
        return;
    }
}

void RobotJointsWidget::finishEditingName()
{
    if (!editing_)
        return;
    // Cleared first, so that a slot or event that leads back here during the steps below finds no
    // edit to finish a second time.
    editing_ = false;
    const rm::Joint* joint = editedJoint_;
    editedJoint_ = nullptr;
    const QString text = nameEditor_->text();
    setJointAlias(joint, text);
    grid_->removeWidget(nameEditor_);
    nameEditor_->hide();
    if (QLabel* label = labels_.value(joint)) {
        // The label left the grid when the edit began, so it goes back into its old cell.
        grid_->addWidget(label, rowOf(joint), 0);
        label->show();
    }
    emit jointAliasChanged(joint, text);
}

} // namespace tamsor

#include "moc_robot_joints_widget.cpp"
