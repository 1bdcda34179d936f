#pragma once

#include "modelconfig/model_form.h"

#include "model/model_properties.h"

#include <optional>
#include <utility>
#include <vector>

class JsonEditor;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace editor {

class ElementSelector;

// Item data of the positioning robot's "(None)" entry; never stored.
inline constexpr tamsor::Uuid stationNoRobotUuid = tamsor::parseUuid("a15780f2-fb4e-44cc-bb9f-d5f472d75820");

// One work station of the model record: its workpiece link, positioner and
// positioning robot, the group state that activates it, the positioner
// settings it shares and its generator settings. A field the user has not
// touched reads back as it was loaded.
class ModelStationWidget : public ModelForm
{
    Q_OBJECT

public:
    ModelStationWidget(urdf::World* world, QWidget* parent = nullptr);

    void setRobots(const std::vector<tamsor::RobotProps>& robots);
    void setStations(const std::vector<tamsor::WorkStationProps>& stations);
    void setProps(const tamsor::WorkStationProps& props);
    tamsor::WorkStationProps props() const;

    QLineEdit* nameField() const { return name_; }
    ElementSelector* tcp() const { return tcp_; }
    ElementSelector* group() const { return group_; }
    QComboBox* positionerRobot() const { return positionerRobot_; }
    QCheckBox* custom() const { return custom_; }
    ElementSelector* activeGroup() const { return activeGroup_; }
    ElementSelector* activeStateGroup() const { return activeStateGroup_; }
    ElementSelector* activeStateState() const { return activeStateState_; }
    QLineEdit* settingsName() const { return settingsName_; }
    QComboBox* sameStation() const { return sameStation_; }
    JsonEditor* generator() const { return generator_; }
    QLabel* generatorWarning() const { return generatorWarn_; }

public slots:
    void validateGenerator();

private:
    // What a load showed, to tell untouched fields from edited ones.
    struct Shown
    {
        QString tcp;
        QString group;
        int positionerRobot = -1;
        QString activeGroup;
        QString activeStateGroup;
        QString activeStateState;
        QString settingsName;
        int sameStation = -1;
        QString generator;
    };

    QLineEdit* name_;
    QLabel* uuid_;
    ElementSelector* group_;
    QComboBox* positionerRobot_;
    ElementSelector* tcp_;
    QCheckBox* custom_;
    ElementSelector* activeGroup_;
    ElementSelector* activeStateGroup_;
    ElementSelector* activeStateState_;
    QLabel* settingsNameLabel_;
    QLineEdit* settingsName_;
    QComboBox* sameStation_;
    JsonEditor* generator_;
    QLabel* generatorWarn_;
    std::optional<tamsor::WorkStationProps> loaded_;
    std::optional<Shown> shown_;
    std::vector<std::pair<std::string, tamsor::Uuid>> stations_;
};

} // namespace editor
