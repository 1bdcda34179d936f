#pragma once

#include "modelconfig/model_form.h"
#include "modelconfig/record_choice.h"

#include "model/model_properties.h"

#include <optional>
#include <vector>

class JsonEditor;
class QComboBox;
class QLabel;
class QLineEdit;

namespace editor {

class ElementSelector;

// Item data of the entries that choose no robot or no station; never stored.
inline constexpr tamsor::Uuid taskNoRobotUuid = tamsor::parseUuid("9e0dc8be-15ba-4df0-beb1-e4e0bf5a754d");
inline constexpr tamsor::Uuid taskNoStationUuid = tamsor::parseUuid("fae797fa-e8ae-41da-9281-34143e712884");

// One task of the model record: its robot and station, default generator, the
// joint groups its program does and does not control, and its generator
// settings. A field the user has not touched reads back as it was loaded.
class ModelTaskWidget : public ModelForm
{
    Q_OBJECT

public:
    ModelTaskWidget(urdf::World* world, QWidget* parent = nullptr);

    void setRobots(const std::vector<tamsor::RobotProps>& robots);
    void setStations(const std::vector<tamsor::WorkStationProps>& stations);
    void setProps(const tamsor::TaskProps& props);
    tamsor::TaskProps props() const;

    QLineEdit* nameField() const { return name_; }
    QComboBox* defaultGenerator() const { return defaultGenerator_; }
    QComboBox* robot() const { return robot_; }
    QComboBox* station() const { return station_; }
    ElementSelector* controlledJointsGroup() const { return controlled_; }
    ElementSelector* uncontrolledJointsGroup() const { return uncontrolled_; }
    JsonEditor* generator() const { return generator_; }
    QLabel* generatorWarning() const { return generatorWarn_; }

public slots:
    void validateGenerator();

private:
    // What a load showed, to tell untouched fields from edited ones.
    struct Shown
    {
        QString defaultGenerator;
        int robot = -1;
        int station = -1;
        QString controlled;
        QString uncontrolled;
        QString generator;
    };

    QLineEdit* name_;
    QLabel* uuid_;
    QComboBox* defaultGenerator_;
    QComboBox* robot_;
    QComboBox* station_;
    ElementSelector* controlled_;
    ElementSelector* uncontrolled_;
    JsonEditor* generator_;
    QLabel* generatorWarn_;
    std::optional<tamsor::TaskProps> loaded_;
    std::optional<Shown> shown_;
};

} // namespace editor
