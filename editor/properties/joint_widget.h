/*
 * Adds type, axis and limits editors to the named element page, filled by load and written back by
 * one apply method for each editor.
 */
#pragma once

#include "properties/named_element_widget.h"

class QComboBox;

namespace editor {

class JointAxisWidget;
class JointLimitsWidget;

// The page of a joint: type, axis and limits below "Parent" and "Name".
class JointWidget : public NamedElementWidget
{
    Q_OBJECT

public:
    explicit JointWidget(QWidget* parent = nullptr);

    QComboBox* typeBox() const { return typeBox_; }
    JointAxisWidget* axisEditor() const { return axisEditor_; }
    JointLimitsWidget* limitsEditor() const { return limitsEditor_; }

protected:
    void load(urdf::Element* element) override;

private:
    // The three apply methods take the element to change as an argument, which need not be a
    // joint: each checks the type before its cast.
    void applyType(urdf::Element* element);
    void applyAxis(urdf::Element* element);
    void applyLimits(urdf::Element* element);

    QComboBox* typeBox_;
    JointAxisWidget* axisEditor_;
    JointLimitsWidget* limitsEditor_;
};

} // namespace editor
