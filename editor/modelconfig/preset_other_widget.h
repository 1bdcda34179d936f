#pragma once

#include "modelconfig/model_form.h"

#include "cell/component_props.h"

class QLabel;
class QLineEdit;

namespace editor {

class ElementSelector;

// The configuration page of an "other" preset component: a name, the group of
// the cell it stands for and its UUID. A new page starts with a random UUID.
class PresetOtherWidget : public ModelForm
{
    Q_OBJECT

public:
    PresetOtherWidget(urdf::World* world, QWidget* parent = nullptr);

    void setProps(const OtherProps& props);
    // The group is empty while the selector names no group of the cell.
    OtherProps props() const;
    // A fresh random UUID, as "Regenerate" gives.
    using ModelForm::regenerateUuid;

    QLineEdit* nameField() const { return name_; }
    ElementSelector* groupSelector() const { return group_; }
    QLabel* uuidLabel() const { return uuid_; }
    QLabel* regenerateLink() const { return regenerate_; }

private:
    QLineEdit* name_;
    ElementSelector* group_;
    QLabel* uuid_;
    QLabel* regenerate_;
};

} // namespace editor
