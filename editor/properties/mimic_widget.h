#pragma once

#include "properties/urdf_element_widget.h"

namespace tamsor {
class ExpressionEditor;
}

namespace editor {

class ElementValueEditor;

// The page of a joint mimic: its variables (a joint with a name each) and the
// expression over those names. The expression is applied only while it
// compiles over the names and no two rows share a non-empty name.
class MimicWidget : public UrdfElementWidget
{
    Q_OBJECT

public:
    explicit MimicWidget(QWidget* parent = nullptr);

    ElementValueEditor* variablesEditor() const { return variables_; }
    tamsor::ExpressionEditor* expressionEditor() const { return expression_; }
    // Whether a non-empty name stands in more than one row.
    bool hasDuplicateNames() const;

public slots:
    void variablesChanged(urdf::Element* element);
    void expressionChanged(urdf::Element* element);
    void updateExpressionVariables();

protected:
    void load(urdf::Element* element) override;

private:
    ElementValueEditor* variables_;
    tamsor::ExpressionEditor* expression_;
};

} // namespace editor
