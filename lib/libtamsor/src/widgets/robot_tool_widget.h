#pragma once

#include "rm/model/state.h"

#include <Eigen/Core>

#include <QWidget>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace rm {
class JointGroup;
class Link;
} // namespace rm

class QDoubleSpinBox;

namespace tamsor {

class Workcell;
struct WorkcellRobot;
struct WorkcellTool;

namespace Ui {
class RobotToolWidget;
}

// Shows where a robot's tool centre point is, in the world or relative to a
// station or reference frame of the cell, with the inverse-kinematics
// configurations for that pose, and jogs the robot when the user edits the
// pose. Jogs change the widget's own copy of the state, which it emits; it
// never writes into a document. The owner hands every new state back through
// setState. A typed number jogs once the edit is finished, not at every
// keystroke: the robot would jump through the partial numbers, and the state
// handed back would overwrite the text being typed.
class RobotToolWidget : public QWidget
{
    Q_OBJECT

public:
    explicit RobotToolWidget(QWidget* parent = nullptr);
    ~RobotToolWidget() override;

    // Binds the cell's active robot and its active tool and lists the frames:
    // the world, the stations, then the reference links. Null disables the widget.
    void setWorkcell(const Workcell* cell);
    // Enabled exactly when both are given.
    void setRobot(const WorkcellRobot* robot, const WorkcellTool* tool);
    // Shows the state's TCP pose and its configurations; reports nothing.
    void setState(const rm::State& state);

signals:
    void configurationChanged(Eigen::VectorXd q);
    void relativeToChanged();
    void jogged(rm::State state);

public slots:
    void changeUnits();

private slots:
    void on_relative_activated(int index);
    void on_configuration_activated(int index);
    void jog();

private:
    void addFrame(const QString& name, const rm::Link* link);
    void showPose(const Eigen::Isometry3d& pose);
    std::array<QDoubleSpinBox*, 6> poseFields() const;
    QString configurationText(int configuration, const Eigen::VectorXd& q) const;

    std::unique_ptr<Ui::RobotToolWidget> ui;
    const rm::JointGroup* group = nullptr;
    const rm::Link* tcpLink = nullptr;
    const rm::Link* relativeTo = nullptr;
    std::vector<const rm::Link*> frames;
    std::map<int, Eigen::VectorXd> solutions;
    std::optional<rm::State> state;
    // Set while the widget fills its own fields, whose changes are no jogs.
    bool updating = false;
    // The pose last shown, exactly and as the fields hold it after rounding: a field the user did not
    // edit gives back its exact value, so jogging one coordinate never moves the others.
    std::array<double, 6> shownExact{};
    std::array<double, 6> shownField{};
};

// The configuration whose solution lies nearest to the seed by the group's
// joint distance, the lower index winning a tie; -1 for no solutions.
int nearestConfiguration(const rm::JointGroup& group, const std::map<int, Eigen::VectorXd>& solutions,
                         const Eigen::VectorXd& seed);

} // namespace tamsor
