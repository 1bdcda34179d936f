/*
 * Translates between a tool pose in six spin boxes and the joint positions of a robot. setState
 * goes one way: it copies the state, shows the pose in the chosen frame and lists the
 * inverse-kinematics solutions. jog goes the other way: it reads the fields, turns the pose into a
 * solver target, picks a solution and emits the changed state. Both need a joint group, bound
 * beforehand by setWorkcell or setRobot, and the list of frames runs parallel to the rows of its
 * combo box.
 */
#include "widgets/robot_tool_widget.h"

#include "ui_robot_tool_widget.h"

#include "units/units.h"
#include "workcell/workcell.h"

#include "rm/model/inverse_kinematics.h"
#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/util/pose.h"

#include <Eigen/Geometry>

#include <QLocale>
#include <QStringList>

#include <limits>

namespace tamsor {

RobotToolWidget::RobotToolWidget(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::RobotToolWidget>())
{
    // setupUi also connects the on_..._activated slots by name, so renaming such a slot or its
    // combo box breaks the link without a compile error.
    ui->setupUi(this);
    ui->led->hide();
    for (QDoubleSpinBox* field :
         {ui->translationX, ui->translationY, ui->translationZ, ui->rotationR, ui->rotationP, ui->rotationY})
        connect(field, &QDoubleSpinBox::valueChanged, this, &RobotToolWidget::jog);
    // May alter field values while they are already connected; jog ignores that here because no
    // state is held yet.
    changeUnits();
}

RobotToolWidget::~RobotToolWidget() = default;

void RobotToolWidget::changeUnits()
{
    constexpr double largest = std::numeric_limits<double>::max();
    for (QDoubleSpinBox* field : {ui->translationX, ui->translationY, ui->translationZ})
        configureSpinBox(field, Quantity::Length, -largest, largest);
    for (QDoubleSpinBox* field : {ui->rotationR, ui->rotationP, ui->rotationY})
        configureSpinBox(field, Quantity::Angle, -largest, largest);
}

void RobotToolWidget::setWorkcell(const Workcell* cell)
{
    updating = true;
    ui->led->hide();
    // These pointers and the state belong to the previous cell, so they are dropped before the new
    // one is bound.
    group = nullptr;
    tcpLink = nullptr;
    relativeTo = nullptr;
    frames.clear();
    solutions.clear();
    state.reset();
    ui->relative->clear();
    for (QDoubleSpinBox* field :
         {ui->translationX, ui->translationY, ui->translationZ, ui->rotationR, ui->rotationP, ui->rotationY})
        field->setValue(0);

    setEnabled(cell != nullptr);
    if (cell) {
        if (const WorkcellRobot* robot = cell->activeRobot()) {
            group = robot->manipulator;
            if (const WorkcellTool* tool = robot->activeTool())
                tcpLink = tool->tcp;
        }
        // Row and frame index must agree. With two stations and one reference link, the world is
        // row 0, the stations are 1 and 2, and the link is 3. The world's null link means that no
        // frame is applied.
        addFrame(tr("World"), nullptr);
        for (const WorkcellStation& station : cell->stations)
            addFrame(QString::fromStdString(station.record ? station.record->name : std::string()), station.tcp);
        for (const WorkcellReferenceLink& reference : cell->referenceLinks)
            addFrame(QString::fromStdString(reference.name), reference.link);
        ui->relative->setCurrentIndex(0);
    }
    updating = false;
}

void RobotToolWidget::setRobot(const WorkcellRobot* robot, const WorkcellTool* tool)
{
    // Changes only the binding; the fields and the stored state stay as they are until the next
    // setState.
    group = robot ? robot->manipulator : nullptr;
    tcpLink = tool ? tool->tcp : nullptr;
    setEnabled(group && tcpLink);
}

void RobotToolWidget::setState(const rm::State& s)
{
    // Done before the early return, so any new state clears the light of a failed jog.
    ui->led->hide();
    if (!group)
        return;
    updating = true;
    state = s;

    const Eigen::Isometry3d world = tcpLink ? s.linkTransform(tcpLink) : Eigen::Isometry3d::Identity();
    // The inverse of the frame brings the world pose into it: with an unrotated frame at x = 1 and
    // the tool at x = 1.5, the field gets 0.5. jog multiplies by the frame to undo this.
    showPose(relativeTo ? Eigen::Isometry3d(s.linkTransform(relativeTo).inverse(Eigen::Isometry) * world) : world);

    ui->configuration->clear();
    solutions.clear();
    if (group->kinematics && tcpLink) {
        const rm::InverseKinematics& solver = *group->kinematics;
        // Made from the world pose, not the displayed one, so the chosen frame has no influence on
        // the solutions.
        const Eigen::Isometry3d target = s.kinematicsTarget(group, tcpLink, world);
        const int current = solver.configuration(s);
        solutions = solver.allSolutions(target, s.groupPositions(group));
        for (const auto& [configuration, q] : solutions) {
            // The configuration number is stored with the row because numbers may be missing:
            // solutions 0, 3 and 5 sit in rows 0, 1 and 2.
            ui->configuration->addItem(configurationText(configuration, q), configuration);
            if (configuration == current)
                ui->configuration->setCurrentIndex(ui->configuration->count() - 1);
        }
        updating = false;
    }
    ui->configuration->setEnabled(ui->configuration->count() > 0);
}

void RobotToolWidget::on_relative_activated(int index)
{
    relativeTo =
        index >= 0 && index < static_cast<int>(frames.size()) ? frames[static_cast<std::size_t>(index)] : nullptr;
    // The fields still show the pose in the former frame; a setState call after this signal
    // redraws them.
    emit relativeToChanged();
}

void RobotToolWidget::on_configuration_activated(int index)
{
    const auto found = solutions.find(ui->configuration->itemData(index).toInt());
    // Only reports the joint positions; the stored state is left alone until the owner hands back
    // a new one.
    if (found != solutions.end())
        emit configurationChanged(found->second);
}

void RobotToolWidget::jog()
{
    if (updating || !state || !group || !group->kinematics || !tcpLink)
        return;
    const rm::InverseKinematics& solver = *group->kinematics;
    const std::array<QDoubleSpinBox*, 6> fields = poseFields();
    std::array<double, 6> v{};
    // Suppose an exact 0.1234567 m is shown as 123.46 mm: the untouched field yields 0.1234567,
    // not 0.12346. A field set back to its shown value counts as untouched too.
    for (std::size_t i = 0; i < fields.size(); ++i)
        v[i] = fields[i]->value() == shownField[i]
                   ? shownExact[i]
                   : fromDisplay(i < 3 ? Quantity::Length : Quantity::Angle, fields[i]->value());
    const Eigen::Isometry3d pose = rm::makePose(v[0], v[1], v[2], v[3], v[4], v[5]);
    const Eigen::Isometry3d world = relativeTo ? Eigen::Isometry3d(state->linkTransform(relativeTo) * pose) : pose;
    const Eigen::Isometry3d target = state->kinematicsTarget(group, tcpLink, world);
    const Eigen::VectorXd seed = state->groupPositions(group);
    const std::map<int, Eigen::VectorXd> found = solver.allSolutions(target, seed);
    const int current = solver.configuration(*state);
    // The pose cannot be reached: the state stays as it was, nothing is emitted, and the light
    // stays on until the next setState or setWorkcell.
    if (found.empty()) {
        ui->led->setState(LedWidget::Red);
        ui->led->show();
        return;
    }
    // Staying in the current configuration avoids a sudden change of arm posture. Only if it has
    // no solution here does the nearest one take over, and since the map is not empty, there is
    // one to find.
    const auto kept = found.find(current);
    const int chosen = kept != found.end() ? current : nearestConfiguration(*group, found, seed);
    state->setGroupPositions(group, found.at(chosen));
    // The fields are not refreshed here. Until setState is called, further edits are compared with
    // the pose last shown.
    emit jogged(*state);
}

void RobotToolWidget::addFrame(const QString& name, const rm::Link* link)
{
    ui->relative->addItem(name);
    frames.push_back(link);
}

void RobotToolWidget::showPose(const Eigen::Isometry3d& pose)
{
    // First angle in [0, pi], the others in [-pi, pi].
    const Eigen::Vector3d angles = pose.linear().eulerAngles(0, 1, 2);
    shownExact = {
        pose.translation().x(), pose.translation().y(), pose.translation().z(), angles[0], angles[1], angles[2]};
    const std::array<QDoubleSpinBox*, 6> fields = poseFields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // setValue rounds to the field's decimals, so the value is read back to learn what the
        // field really holds. It also emits valueChanged, so the caller must have set updating, or
        // jog would run on a half-written pose.
        fields[i]->setValue(toDisplay(i < 3 ? Quantity::Length : Quantity::Angle, shownExact[i]));
        shownField[i] = fields[i]->value();
    }
}

std::array<QDoubleSpinBox*, 6> RobotToolWidget::poseFields() const
{
    // The order is shared with shownExact, shownField and the arguments of makePose; indices below
    // 3 are lengths, the rest angles.
    return {ui->translationX, ui->translationY, ui->translationZ, ui->rotationR, ui->rotationP, ui->rotationY};
}

QString RobotToolWidget::configurationText(int configuration, const Eigen::VectorXd& q) const
{
    // Values follow the group's joints variable by variable; a fixed joint has none.
    QStringList values;
    Eigen::Index i = 0;
    for (const rm::Joint* joint : group->joints) {
        const Quantity quantity = jointQuantity(*joint);
        // The index into q runs on across joints: joints with 1, 0 and 1 variables take q[0],
        // nothing and q[1].
        for (std::size_t v = 0; v < joint->variableCount() && i < q.size(); ++v, ++i)
            values << QLocale().toString(toDisplay(quantity, q[i]), 'f', 2) + unitSuffix(quantity);
    }
    return tr("%1: %2").arg(configuration + 1).arg(values.join(QStringLiteral(", ")));
}

int nearestConfiguration(const rm::JointGroup& group, const std::map<int, Eigen::VectorXd>& solutions,
                         const Eigen::VectorXd& seed)
{
    int nearest = -1;
    double nearestDistance = std::numeric_limits<double>::infinity();
    for (const auto& [configuration, q] : solutions) {
        const double distance = group.distance(seed, q);
        // The first solution is taken whatever its distance. After that only a strictly smaller
        // one wins: distances 0.4, 0.3 and 0.3 for configurations 2, 5 and 6 give 5.
        if (nearest < 0 || distance < nearestDistance) {
            nearest = configuration;
            nearestDistance = distance;
        }
    }
    return nearest;
}

} // namespace tamsor

#include "moc_robot_tool_widget.cpp"
