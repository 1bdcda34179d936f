#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

#include <set>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;

// Complete types: the signals carry joint and group pointers as meta types.
#include "rm/model/joint.h"
#include "rm/model/joint_group.h"

namespace rm {
class GroupState;
class State;
class World;
} // namespace rm

namespace tamsor {

class HintedScrollArea;
class SliderSpinSync;

// Jogs a cell's robots joint by joint: one row (name or alias, value field,
// slider) per movable single-variable joint, a robot filter, Home and Zero,
// and renaming in place by double-click. A view: it reports chosen values with
// jointValueChanged and its owner pushes the resulting state back with
// setState. Fields show display units; signals carry internal units.
class RobotJointsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit RobotJointsWidget(QWidget* parent = nullptr);
    ~RobotJointsWidget() override;

    // Rebuilds every row and the robot selector; null empties the widget.
    void setWorld(const rm::World* world);
    // Values and limits into the fields; emits nothing.
    void setState(const rm::State& state);
    void selectRobot(const rm::JointGroup* robot);
    void setHomeState(const rm::GroupState* state);
    void setRobotHomeState(const rm::JointGroup* robot, const rm::GroupState* state);
    void setJointAlias(const rm::Joint* joint, const QString& alias);
    void setRobotAlias(const rm::JointGroup* robot, const QString& alias);
    void setJointVisible(const rm::Joint* joint, bool visible);
    void setRobotVisible(const rm::JointGroup* robot, bool visible);

    const rm::JointGroup* selectedRobot() const { return selectedRobot_; }
    const std::vector<const rm::Joint*>& rowJoints() const { return rowJoints_; }
    QLabel* jointLabel(const rm::Joint* joint) const { return labels_.value(joint); }
    QDoubleSpinBox* jointField(const rm::Joint* joint) const { return fields_.value(joint); }
    QSlider* jointSlider(const rm::Joint* joint) const { return sliders_.value(joint); }
    QComboBox* robotSelector() const { return robotSelector_; }
    QToolButton* homeButton() const { return homeButton_; }
    QToolButton* zeroButton() const { return zeroButton_; }
    QLineEdit* nameEditor() const { return nameEditor_; }

signals:
    void jointValueChanged(const rm::Joint* joint, double value);
    void selectedRobotChanged(const rm::JointGroup* robot);
    void jointAliasChanged(const rm::Joint* joint, const QString& name);

public slots:
    void changeUnits();
    void home();
    void zero();
    void changeRobot(int index);
    void finishEditingName();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void rebuildRobotSelector();
    void updateRowVisibility();
    void updateHomeButton();
    void emitHomeValues(const rm::GroupState* state);
    void onFieldChanged(const rm::Joint* joint, double value);
    int rowOf(const rm::Joint* joint) const;

    QGridLayout* grid_;
    QComboBox* robotSelector_;
    HintedScrollArea* scrollArea_;
    QWidget* content_;
    const rm::World* world_ = nullptr;
    const rm::JointGroup* selectedRobot_ = nullptr;
    QMap<const rm::Joint*, QString> jointAliases_;
    QMap<const rm::JointGroup*, QString> robotAliases_;
    const rm::GroupState* homeState_ = nullptr;
    QMap<const rm::JointGroup*, const rm::GroupState*> robotHomeStates_;
    std::vector<const rm::Joint*> rowJoints_;
    std::set<const rm::Joint*> hiddenJoints_;
    std::set<const rm::JointGroup*> hiddenRobots_;
    QMap<const rm::Joint*, QLabel*> labels_;
    QMap<const rm::Joint*, QDoubleSpinBox*> fields_;
    QMap<const rm::Joint*, QSlider*> sliders_;
    QMap<const rm::Joint*, SliderSpinSync*> links_;
    bool updating_ = false;
    QLineEdit* nameEditor_;
    const rm::Joint* editedJoint_ = nullptr;
    bool editing_ = false;
    QToolButton* homeButton_;
    QToolButton* zeroButton_;
};

} // namespace tamsor
