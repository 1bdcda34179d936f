#pragma once

#include "modelconfig/model_form.h"

#include "model/tool_props.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

class JsonEditor;
class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;

namespace tamsor {
class NumericListEditor;
}

namespace editor {

class ElementSelector;
class HeldSpinValue;
class MultipleElementSelector;
class PlanningParametersWidget;

// One tool of a robot in the model record: its links and group, sensing
// equipment, padded links, planning parameters, discrete rotations and
// generator settings. Lengths show in the display length unit. A field the
// user has not touched reads back as it was loaded; a form never loaded reads
// back the default record.
class ModelToolWidget : public ModelForm
{
    Q_OBJECT

public:
    ModelToolWidget(urdf::World* world, QWidget* parent = nullptr);

    void setProps(const tamsor::ToolProps& props);
    tamsor::ToolProps props() const;

    QLineEdit* nameField() const { return toolName_; }
    ElementSelector* toolGroup() const { return toolGroup_; }
    ElementSelector* toolTcp() const { return toolTcp_; }
    ElementSelector* toolOutputTcp() const { return toolOutputTcp_; }
    ElementSelector* laserTcp() const { return laserTcp_; }
    QCheckBox* createWireLink() const { return createWireLink_; }
    QGroupBox* laserAvailable() const { return laserAvailable_; }
    QGroupBox* senseState() const { return senseState_; }
    QGroupBox* touchNozzleAvailable() const { return touchNozzleAvailable_; }
    QDoubleSpinBox* laserDistance() const;
    QDoubleSpinBox* laser2dFov() const;
    QTabWidget* tabs() const { return tabs_; }
    JsonEditor* generator() const { return generator_; }
    QLabel* generatorWarning() const { return generatorWarn_; }

public slots:
    void validateGenerator();

private:
    ElementSelector* selector(const char* name, std::int32_t type);
    // The loaded name while the selector shows what the load put there,
    // otherwise the element its text names (empty when none).
    std::string keptName(const ElementSelector* selector, const std::string& loaded) const;
    std::optional<std::string> keptOptionalName(const ElementSelector* selector,
                                                const std::optional<std::string>& loaded) const;

    QTabWidget* tabs_;
    QLineEdit* toolName_;
    QLabel* uuid_;
    ElementSelector* toolGroup_;
    ElementSelector* toolTcp_;
    QCheckBox* toolPointingIn_;
    ElementSelector* toolOutputTcp_;
    ElementSelector* toolNozzle_;
    QCheckBox* createWireLink_;
    QCheckBox* touchAvailable_;
    QCheckBox* opticalTrackingAvailable_;
    QGroupBox* laserAvailable_;
    ElementSelector* laserTcp_;
    ElementSelector* laserOcclusion_;
    HeldSpinValue* laserSensingRange_;
    HeldSpinValue* laserDistance_;
    QGroupBox* laser2dAvailable_;
    HeldSpinValue* laserXOffset_;
    HeldSpinValue* laser2dFov_;
    QGroupBox* senseState_;
    ElementSelector* senseStateGroup_;
    ElementSelector* offState_;
    ElementSelector* onState_;
    QGroupBox* touchNozzleAvailable_;
    HeldSpinValue* nozzleTipRadius_;
    HeldSpinValue* nozzleCtwd_;
    HeldSpinValue* nozzleTipDistance_;
    MultipleElementSelector* additionallyPadded_;
    PlanningParametersWidget* planningParameters_;
    tamsor::NumericListEditor* rotations_;
    JsonEditor* generator_;
    QLabel* generatorWarn_;
    tamsor::ToolProps loaded_;
    // What the last load showed in each selector, the padded list and the generator.
    std::map<const ElementSelector*, QString> shownNames_;
    std::vector<std::string> shownPadded_;
    QString shownGenerator_;
};

} // namespace editor
