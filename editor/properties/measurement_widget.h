#pragma once

#include "properties/named_element_widget.h"

namespace editor {

class ElementValueEditor;

// The page of a calibration measurement: the joint values recorded with it.
// Showing a measurement, and every edit of its values, moves the document's
// robot state to them.
class MeasurementWidget : public NamedElementWidget
{
    Q_OBJECT

public:
    explicit MeasurementWidget(QWidget* parent = nullptr);

    ElementValueEditor* valueEditor() const { return valueEditor_; }

public slots:
    void jointValuesChanged(urdf::Element* element);
    void updateDocumentState();

protected:
    void load(urdf::Element* element) override;

private:
    ElementValueEditor* valueEditor_;
};

} // namespace editor
