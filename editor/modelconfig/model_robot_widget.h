#pragma once

#include "modelconfig/model_form.h"

#include "model/model_properties.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class JsonEditor;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;

namespace editor {

class ElementSelector;
class HeldSpinValue;
class MultipleElementSelector;

// Item data of the positioning robot's "(None)" entry; never stored.
inline constexpr tamsor::Uuid robotNoPositionerUuid = tamsor::parseUuid("0c4f7a3e-6b1d-4e58-9a2f-3d7e8b5c1a90");

// Single-byte insertions, deletions and substitutions that turn a into b.
std::size_t editDistance(const std::string& a, const std::string& b);

// One robot of the model record: the groups and links it is bound to, make,
// kinematic family and singularity thresholds, padded links, invalid arm
// configurations and checked generator settings. A field the user has not
// touched reads back as it was loaded.
class ModelRobotWidget : public ModelForm
{
    Q_OBJECT

public:
    ModelRobotWidget(urdf::World* world, QWidget* parent = nullptr);

    void setRobots(const std::vector<tamsor::RobotProps>& robots);
    void setProps(const tamsor::RobotProps& props);
    tamsor::RobotProps props() const;

    QComboBox* positioningRobot() const { return positioningRobot_; }
    QComboBox* robotMake() const { return robotMake_; }
    QComboBox* robotKinematics() const { return robotKinematics_; }
    ElementSelector* robotFreeJoint() const { return robotFreeJoint_; }
    ElementSelector* homeStateState() const { return homeStateState_; }
    QCheckBox* thresholdCheck(int index) const { return thresholdChecks_[index]; }
    QDoubleSpinBox* thresholdBox(int index) const;
    QCheckBox* invalidConfiguration(int number) const { return invalid_[number - 1]; }
    JsonEditor* generator() const { return generator_; }
    QLabel* generatorWarning() const { return generatorWarn_; }

public slots:
    void on_robotKinematics_currentIndexChanged(int index);

private:
    void checkGenerator();
    void updateHomeStateFilter();
    void updateFreeJointFilter();
    std::string keptName(const ElementSelector* field, const std::string& loaded) const;
    std::optional<std::string> keptOptionalName(const ElementSelector* field,
                                                const std::optional<std::string>& loaded) const;

    urdf::World* world_;
    QLineEdit* name_;
    QLabel* uuid_;
    ElementSelector* robotManipulator_;
    ElementSelector* robotFlange_;
    ElementSelector* robotPositioner_;
    QComboBox* positioningRobot_;
    QComboBox* robotMake_;
    QComboBox* robotKinematics_;
    ElementSelector* robotFreeJoint_;
    ElementSelector* homeStateGroup_;
    ElementSelector* homeStateState_;
    std::vector<QCheckBox*> thresholdChecks_;
    std::vector<HeldSpinValue*> thresholds_;
    MultipleElementSelector* additionallyPadded_;
    std::vector<QCheckBox*> invalid_;
    JsonEditor* generator_;
    QLabel* generatorWarnIcon_;
    QLabel* generatorWarn_;
    std::optional<tamsor::RobotProps> loaded_;
    std::map<tamsor::Uuid, std::set<tamsor::Uuid>> positioning_;
    // What the last load showed.
    std::map<const ElementSelector*, QString> shownNames_;
    std::vector<std::string> shownPadded_;
    std::vector<bool> shownInvalid_;
    int shownPositioningRobot_ = -1;
    int shownMake_ = -1;
    int shownKinematics_ = -1;
    QString shownGenerator_;
};

} // namespace editor
